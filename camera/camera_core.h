// What every camera object embeds (the filter's output pin, the TWAIN
// source's device): the settings record, the settings lock, the image
// pipeline with its tables, exposure state and defect list, and the frame
// grabber; plus the module profile for the few things the two modules do
// differently.
#pragma once

#include <windows.h>

#include "camera/camera_settings.h"
#include "camera/device_link.h"
#include "camera/frame_grabber.h"
#include "camera/module_profile.h"
#include "camera/settings_store.h"
#include "camera/win32_objects.h"
#include "imaging/exposure.h"
#include "imaging/image_pipeline.h"
#include "imaging/win32_adapters.h"

class CameraCore {
 public:
  // Builds the record as a new camera object does: every field at its
  // default, then the active group's index and that group's values from the
  // registry, then the tone and the gain tables. The pipeline splits each
  // frame over all processors.
  explicit CameraCore(const ModuleProfile& profile);
  CameraCore(const ModuleProfile& profile, const ImagePipelineOptions& pipelineOptions);
  // Closes the camera, then saves the settings.
  ~CameraCore();
  CameraCore(const CameraCore&) = delete;
  CameraCore& operator=(const CameraCore&) = delete;

  // Acquisition, on the consuming thread (see FrameGrabber).
  DeviceLink* OpenCamera() { return grabber_.OpenCamera(); }
  BOOL StartStreaming() { return grabber_.StartStreaming(); }
  int GrabFrame(BYTE* out, int W, int H, HANDLE wake, BYTE* rawCopy = nullptr) {
    return grabber_.GrabFrame(out, W, H, wake, rawCopy);
  }
  void CloseCamera() { grabber_.CloseCamera(); }
  // Any thread: the running capture's reads give up (see FrameGrabber).
  void CancelReads() { grabber_.CancelReads(); }

  // Whether a capture has the device open; any thread.
  bool IsOpen();
  // Runs fn(DeviceLink&) under the settings lock when a capture has the
  // device open, so a setter's sensor write never meets a half-started or
  // half-closed link. Returns whether it ran.
  template <typename Fn>
  bool WithOpenLink(Fn&& fn) {
    CriticalSectionHolder hold(settingsSection_.get());
    DeviceLink* link = grabber_.Link();
    if (link == nullptr || !link->IsOpen()) return false;
    fn(*link);
    return true;
  }

  CameraSettings& Settings() { return settings_; }
  const CameraSettings& Settings() const { return settings_; }
  // The settings lock (recursive for its owner).
  CRITICAL_SECTION* SettingsSection() { return settingsSection_.get(); }
  ImagePipeline& Pipeline() { return pipeline_; }
  FrameGrabber& Grabber() { return grabber_; }
  const ModuleProfile& Profile() const { return profile_; }

  // Table rebuilds from the stored values, under the settings lock.
  void RebuildToneTable();
  void RebuildGainTables();

  // The active group index and the whole record into the registry.
  void SaveSettings() const;
  // Switches to another group: stores its index, loads its values over the
  // record (unsaved changes are dropped) and rebuilds the tone and gain
  // tables under the settings lock, so the frame in progress never sees a
  // half-built table. The same group does nothing. A size loaded with the
  // group applies at the next capture start; the running capture keeps its
  // size.
  void SetParameterGroup(BYTE group);

 private:
  // Automatic exposure's sensor writes: gain, then exposure, on the open
  // link under the settings lock; nothing while the camera is closed.
  class LinkExposureSink final : public ExposureSink {
   public:
    explicit LinkExposureSink(CameraCore& core) : core_(core) {}
    void WriteAnalogGain(WORD gainIndex) override;
    void WriteExposure(WORD rows) override;

   private:
    CameraCore& core_;
  };

  const ModuleProfile profile_;
  const SettingsStore store_;
  CriticalSection settingsSection_;
  CriticalSectionLock settingsLock_;
  CameraSettings settings_;
  LinkExposureSink sink_;
  ImagePipeline pipeline_;
  FrameGrabber grabber_;
};
