// The camera's settings as vireo-capture changes them through IVireo: what
// the command line asks for is applied before the stream starts and, unless
// it is to be stored, put back afterwards, so a run's options do not become
// the camera's stored settings (the filter saves its settings when it goes).
#pragma once

#include <string>

#include "dshow/ivireo.h"
#include "options.h"

namespace vireo::capture {

// Every value IVireo reads.
struct CameraState {
  INT size = 0;
  BOOL autoWhiteBalance = 0;
  BYTE red = 0, green = 0, blue = 0;
  BOOL autoExposure = 0;
  BYTE aeTarget = 0;
  WORD exposureRows = 0;
  WORD gain = 0;
  BYTE speed = 0;
  BYTE gamma = 0;
  BYTE contrast = 0;
  BOOL enhance = 0;
  BYTE saturation = 0;
  BOOL mono = 0;
  BOOL vflip = 0;
  BOOL hflip = 0;
  BOOL fiftyHertz = 0;
  BYTE group = 0;
  DWORD rowTime = 0;
};

CameraState ReadCameraState(IVireo* vireo);

class CameraSetup {
 public:
  CameraSetup(IVireo* vireo, const CameraRequest& request) : vireo_(vireo), request_(request) {}

  // Before the pin is connected. False with `error` naming the setting the
  // camera refused.
  bool Apply(std::string* error);
  // After the graph stopped and the pin was disconnected: puts back the
  // settings the request changed and the size `sizeChanged` says was chosen.
  void Restore(bool sizeChanged);

 private:
  IVireo* vireo_;
  const CameraRequest request_;
  CameraState before_;
};

// The sensor's frame rate for a size as the filter stamps its samples, with
// exposures up to the frame's own rows (longer exposures lower it).
double SensorFramesPerSecond(int width, int height, bool highSpeed);

}  // namespace vireo::capture
