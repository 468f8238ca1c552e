// Automatic exposure (brightness measure and control law), the exposure
// timing of a camera object, and the one-push white-balance measurement.
#pragma once

#include <windows.h>

#include "camera/camera_settings.h"

// The exposure state of a camera object. The frame thread runs the control
// law while user-interface threads read the timing, so every value is shared.
struct ExposureState {
  vireo::camera::SharedValue<BYTE> AEAverage{0};    // running average of the clipped measure
  vireo::camera::SharedValue<WORD> AEExposure{0};   // working exposure in rows, before quantisation
  vireo::camera::SharedValue<WORD> FlickerStep{0};  // rows in one light-flicker period
  vireo::camera::SharedValue<DWORD> RowTime{0};     // row period in microseconds
};

// Where the control law sends its results: the camera object writes them to
// the sensor when the camera is open (gain first, then exposure).
class ExposureSink {
 public:
  virtual void WriteAnalogGain(WORD gainIndex) = 0;
  virtual void WriteExposure(WORD rows) = 0;

 protected:
  ~ExposureSink() = default;
};

// Recomputes RowTime and FlickerStep for the size being captured and resets
// AEExposure to ExposureTime. A size index outside 0 … 2 counts as 1.
void UpdateExposureTiming(const CameraSettings& settings, ResolutionMode size,
                          ExposureState* state);

// Channel sums of a blue-green-red image, 32-bit unsigned (wrapping).
struct ChannelSums {
  DWORD blue = 0;
  DWORD green = 0;
  DWORD red = 0;
};

// The centre window of the brightness measure: rows H/4 … 3H/4 − 1 and
// columns W/4 … 3W/4 − 1.
struct MeasureWindow {
  int rowBegin, rowEnd, columnBegin, columnEnd;  // half-open
};
MeasureWindow LumaWindow(int W, int H);

// Centre-weighted brightness (16 … 234) from the sums over LumaWindow.
int LumaFromWindowSums(const ChannelSums& sums, int W, int H);
// The same measure taken straight from an image.
int MeasureLuma(const BYTE* image, int W, int H);

// One step of the control law for the measure `luma` of a frame of H rows:
// updates AEAverage, AEExposure, AnalogGain and ExposureTime and, outside the
// dead band, writes gain and exposure through the sink.
void RunExposureLaw(int luma, int H, CameraSettings& settings, ExposureState& state,
                    ExposureSink& sink);
// Measure and law on an image; nothing when AutoExposure is 0.
void RunAutoExposure(const BYTE* image, int W, int H, CameraSettings& settings,
                     ExposureState& state, ExposureSink& sink);

// Grey-world gains (64 = 1.0) from the whole-image sums. Returns FALSE, and
// leaves the gains alone, when a frame is too dark to measure.
BOOL WhiteBalanceFromSums(const ChannelSums& sums, BYTE* r, BYTE* g, BYTE* b);
// Sums the whole image (borders included) and stores the gains in r, g, b.
void MeasureWhiteBalance(const BYTE* image, int W, int H, CameraSettings& settings);
