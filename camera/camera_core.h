// What every camera object embeds (the filter's output pin, the TWAIN
// source's device, the camera library): the settings record, the settings
// lock, the image pipeline with its tables, exposure state and defect list,
// and the frame grabber; plus the module profile for the few things the
// modules do differently.
//
// CameraCore is the one place that knows how a camera is changed: every
// setter and getter of the camera object, parameter groups, the video size
// in use, and how a capture is started and stopped. The camera objects are
// thin adapters over these operations.
#pragma once

#include <windows.h>

#include <atomic>

#include "camera/camera_settings.h"
#include "camera/device_link.h"
#include "camera/frame_grabber.h"
#include "camera/module_profile.h"
#include "camera/sensor_timing.h"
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

  // ------------------------------------------------------------ capture
  // On the consuming thread (see FrameGrabber), except where noted.

  // Starts a capture in the video size in use (VideoSizeInUse). Returns the
  // open link, or null when the camera is missing or fails to start.
  DeviceLink* OpenCamera();
  BOOL StartStreaming() { return grabber_.StartStreaming(); }
  // One processed frame (see FrameGrabber::GrabFrame). After StopCapture it
  // gives 0: no frame, and the consuming thread should look at its commands.
  // rawCopy (W × H bytes, optional) receives the frame's Bayer bytes.
  int GrabFrame(BYTE* out, int W, int H, HANDLE wake, BYTE* rawCopy = nullptr) {
    return grabber_.GrabFrame(out, W, H, wake, rawCopy);
  }
  // Ends the capture; reads still in flight are cancelled first.
  void CloseCamera() { grabber_.CloseCamera(); }
  // Whether a capture runs (a link exists). Lock-free; meant for the
  // consuming thread, which alone starts and ends captures.
  bool CaptureRunning() const { return grabber_.Link() != nullptr; }
  // Frame size of the running capture (0 × 0 when none runs); any thread.
  INT CaptureWidth() const { return grabber_.CaptureWidth(); }
  INT CaptureHeight() const { return grabber_.CaptureHeight(); }
  // The sensor's frame period of the running capture in whole milliseconds,
  // with the speed and the exposure as they are now (automatic exposure
  // changes the exposure); 0 when no capture runs.
  LONG FramePeriodMs() const;

  // Any thread: the capture is being stopped. Reads in flight are cancelled
  // (a camera that stopped sending cannot hold up the stop, whether a reader
  // thread or the consuming thread itself is reading), and GrabFrame gives 0
  // from then on, after waiting for its wake handle (at most the module's
  // frame wait), until the consuming thread calls CloseCamera. Nothing when
  // no capture runs.
  void StopCapture() { grabber_.StopCapture(); }
  // Any thread: the running capture's reads fail as on a device failure
  // (GrabFrame gives -1). Nothing when no capture runs.
  void CancelReads() { grabber_.CancelReads(); }

  // Whether a capture has the device open; any thread.
  bool IsOpen();
  // Runs fn(DeviceLink&) under the settings lock when a capture has the
  // device open, so a sensor write never meets a half-started or half-closed
  // link. Returns whether it ran.
  template <typename Fn>
  bool WithOpenLink(Fn&& fn) {
    CriticalSectionHolder hold(settingsSection_.get());
    DeviceLink* link = grabber_.Link();
    if (link == nullptr || !link->IsOpen()) return false;
    fn(*link);
    return true;
  }

  // ------------------------------------------------------------ video size
  // Three sizes meet here. The user's choice (eVireoSize) is what the
  // getter reports, what SAVE stores and what a group load replaces. A size
  // held by a module (the filter's connected pin) is what the next capture
  // starts in while it is held; a group load never changes it. The running
  // capture keeps the size it started with until it ends.

  // The user's choice.
  ResolutionMode GetVideoSize() const { return settings_.eVireoSize.Load(); }
  // Stores the user's choice; FALSE (nothing stored) outside 0 … 2 (and the
  // region, where the profile offers it). Whether a size may change now
  // (the filter refuses while connected) is the module's to decide.
  BOOL SetVideoSize(ResolutionMode size);
  // A connection is made in `size`: it becomes the user's choice and is held
  // for every capture start until ReleaseVideoSize. FALSE as SetVideoSize.
  BOOL HoldVideoSize(ResolutionMode size);
  // The connection is gone: the next capture starts in the user's choice
  // (which a group load may have changed meanwhile).
  void ReleaseVideoSize();
  // The held size, or -1.
  ResolutionMode HeldVideoSize() const { return heldSize_.load(); }
  // The size the pipeline works in now or next: the running capture's, else
  // the held one, else the user's choice.
  ResolutionMode VideoSizeInUse() const;
  // Frame width and height of a size (the region's for kResolutionRegion;
  // 0 × 0 outside the sizes).
  INT WidthOf(ResolutionMode size);
  INT HeightOf(ResolutionMode size);

  // The region of the full frame that kResolutionRegion captures (where the
  // profile offers it). Stored limited (LimitRegion); applies at the next
  // capture start. The whole frame until one is set.
  void SetRegion(const vireo::camera::SensorWindow& region);
  vireo::camera::SensorWindow GetRegion();

  // ------------------------------------------------------------ settings
  // Any thread. Setters do not check ranges (callers keep to the ranges of
  // kSettingFields); getters report the stored values. Where a setter
  // touches the sensor it does so only while the camera is open; otherwise
  // the value applies at the next capture start.

  // One-push request and gains under the settings lock. With the request
  // set, the gains passed are stored too only where the module profile says
  // so (whiteBalanceRequestStoresGains); the request flag is stored last, so
  // the frame thread measures only once the gains it will replace are in
  // place.
  void GetWhiteBalance(BOOL* request, BYTE* red, BYTE* green, BYTE* blue);
  void SetWhiteBalance(BOOL request, BYTE red, BYTE green, BYTE blue);
  // The four values under the settings lock; with automatic exposure off
  // and the camera open, the exposure and then the gain go to the sensor.
  // The working exposure of automatic exposure is not changed.
  void GetExposure(BOOL* autoExposure, BYTE* target, WORD* exposureTime, WORD* analogGain);
  void SetExposure(BOOL autoExposure, BYTE target, WORD exposureTime, WORD analogGain);
  // A manual exposure of any length in rows, where the profile asks for
  // long exposures (otherwise limited to 65,535): stored in ExposureTime
  // when it fits, and as a long exposure that the sensor gets while
  // automatic exposure is off. Written at once to an open camera with
  // automatic exposure off. SetExposure ends a long exposure.
  void SetExposureRows(DWORD rows);
  // The exposure the sensor gets: the long one while it applies, else
  // ExposureTime.
  DWORD GetExposureRows() const;

  // Stored; on an open camera the pixel clock is written at once and, where
  // the profile says so (timingFollowsSetters), the exposure timing is
  // recomputed.
  BYTE GetSpeed() const { return settings_.Speed.Load(); }
  void SetSpeed(BYTE speed);
  // Stored with the tone table rebuilt, under the settings lock.
  BYTE GetGamma() const { return settings_.Gamma.Load(); }
  void SetGamma(BYTE gamma);
  BYTE GetContrast();
  void SetContrast(BYTE contrast);
  void GetSaturation(BOOL* enable, BYTE* saturation);
  void SetSaturation(BOOL enable, BYTE saturation);
  // Per-frame flags: one store each, applied from the next frame.
  BOOL GetMonoMode() const { return settings_.WhiteBlack.Load(); }
  void SetMonoMode(BOOL mono) { settings_.WhiteBlack = mono; }
  BOOL GetVFlip() const { return settings_.VFlip.Load(); }
  void SetVFlip(BOOL flip) { settings_.VFlip = flip; }
  BOOL GetHFlip() const { return settings_.HFlip.Load(); }
  void SetHFlip(BOOL flip) { settings_.HFlip = flip; }
  // Mains frequency (1 = 50 Hz, 0 = 60 Hz). Where the profile says so the
  // exposure timing is recomputed at once, whether or not the camera is
  // open; otherwise at the next capture start.
  BOOL GetPowerFrequency() const { return settings_.HZ.Load(); }
  void SetPowerFrequency(BOOL fiftyHertz);
  // The still transfers' channel order (the TWAIN module's "BGR").
  BOOL GetRgbBgrSwap() const { return settings_.RgbBgrSwap.Load(); }
  void SetRgbBgrSwap(BOOL swap) { settings_.RgbBgrSwap = swap; }
  // Row period in microseconds of the last exposure timing (0 before the
  // first one).
  DWORD GetRowTime();

  // The raw-to-RGB step (see ImagePipeline::SetRawToRgb): null is the fused
  // bilinear step; the camera library plugs in its other modes.
  void SetRawToRgb(RawToRgbFunction rawToRgb) { pipeline_.SetRawToRgb(rawToRgb); }
  RawToRgbFunction GetRawToRgb() const { return pipeline_.RawToRgb(); }

  // Every field of a group back to its default (the stored groups are not
  // touched), tables rebuilt; the sensor follows as with the setters. The
  // active group, the channel order and a held size stay.
  void SetDefaults();

  // ------------------------------------------------------------ groups

  BYTE GetParameterGroup() const { return settings_.ParaTeam.Load(); }
  // Switches to another group: stores its index, loads its values over the
  // record (unsaved changes are dropped) and rebuilds the tone and gain
  // tables under the settings lock. The same group does nothing. An index
  // above 3 is limited to 3 (group D), as a stored index is when it is
  // loaded, so the group in use is always the one the next start loads.
  // The size loaded with the group is the user's choice from now on; a
  // held size and the running capture's size do not change.
  void SetParameterGroup(BYTE group);
  // The active group index and the whole record into the registry.
  void SaveSettings() const;
  // Makes `group` (limited to 0 … 3) the active group without loading it,
  // and saves the record there: the settings in use become that group's.
  void SaveParameterGroup(BYTE group);

  const ModuleProfile& Profile() const { return profile_; }

  // ------------------------------------------------------------ inspection
  // For tests and measurements; camera objects use the operations above.
  CameraSettings& Settings() { return settings_; }
  const CameraSettings& Settings() const { return settings_; }
  ImagePipeline& Pipeline() { return pipeline_; }
  FrameGrabber& Grabber() { return grabber_; }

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

  // Exposure timing for the size in use; the caller holds the settings lock.
  void UpdateExposureTimingLocked();
  // An exposure write as the profile asks for it; lock held.
  void WriteExposureRows(DeviceLink& link, DWORD rows) const;
  bool ValidSize(ResolutionMode size) const;
  // The speed on an open camera, as SetSpeed applies it; lock held.
  void ApplySpeedLocked(BYTE speed);

  const ModuleProfile profile_;
  const SettingsStore store_;
  CriticalSection settingsSection_;
  CriticalSectionLock settingsLock_;
  CameraSettings settings_;
  std::atomic<ResolutionMode> heldSize_{-1};
  std::atomic<DWORD> longExposureRows_{0};  // 0: none
  vireo::camera::SensorWindow region_;      // guarded by the settings lock
  LinkExposureSink sink_;
  ImagePipeline pipeline_;
  FrameGrabber grabber_;
};
