/*
 * Keeps one camera's settings record, capture region and image pipeline, and connects them to the
 * frame grabber and the settings store. Most setters change the record under the settings critical
 * section, rebuild the pipeline's tone or gain tables when those depend on the change, and write
 * exposure, gain or speed to the sensor through WithOpenLink when a link is open. A held video
 * size overrides the stored one until it is released. The exposure sink routes the pipeline's
 * automatic exposure writes back through the same open-link path.
 */
#include "camera/camera_core.h"

#include <windows.h>

#include "camera/sensor_control.h"
#include "camera/sensor_timing.h"
#include "camera/settings_fields.h"

namespace {

// Defaults, then the active group's index, then that group: what a new camera
// object starts from, ready before the tables are built from it.
CameraSettings NewRecord(const SettingsStore& store) {
  CameraSettings settings;
  store.LoadNewRecord(settings);
  return settings;
}

// The default constructor uses this, so the pipeline splits frames over one thread per processor.
ImagePipelineOptions AllProcessors() {
  ImagePipelineOptions options;
  options.threadCount = vireo::imaging::ProcessorCount();
  return options;
}

using vireo::camera::kResolutionRegion;
using vireo::camera::SensorWindow;

// A group index as the registry load limits it (unsigned, to 0 … 3).
BYTE LimitedGroup(BYTE group) {
  return static_cast<BYTE>(vireo::camera::LimitToRange(vireo::camera::kSettingParaTeam, group));
}

}  // namespace

CameraCore::CameraCore(const ModuleProfile& profile) : CameraCore(profile, AllProcessors()) {}

// The region starts as the full 2048×1536 window passed through LimitRegion. The sink holds *this,
// so exposure writes the pipeline makes reach the sensor only through WithOpenLink.
CameraCore::CameraCore(const ModuleProfile& profile, const ImagePipelineOptions& pipelineOptions)
    : profile_(profile),
      store_(profile),
      settingsLock_(settingsSection_.get()),
      settings_(NewRecord(store_)),
      region_(vireo::camera::LimitRegion(
          {0, 0, ResolutionWidth(kResolution2048x1536), ResolutionHeight(kResolution2048x1536)})),
      sink_(*this),
      // Builds the tone table, then the gain tables, from the loaded record.
      pipeline_(settings_, settingsLock_, sink_, profile.aeAverageStart, pipelineOptions),
      grabber_(settings_, settingsSection_.get(), pipeline_, profile) {}

// Capture is closed first, then the current record is saved to the store.
CameraCore::~CameraCore() {
  grabber_.CloseCamera();
  SaveSettings();
}

// ------------------------------------------------------------ capture

DeviceLink* CameraCore::OpenCamera() {
  // The size is read once: the link and the sensor must agree on it even
  // when a group is loaded while the capture starts.
  vireo::camera::CaptureRequest request;
  // A held size of -1 means none is held, and the stored size is used instead. A size that fails
  // ValidSize, such as the region on a profile without one, falls back to 1024×768.
  const ResolutionMode held = heldSize_.load();
  request.size = held >= 0 ? held : settings_.eVireoSize.Load();
  if (!ValidSize(request.size)) request.size = kResolution1024x768;
  {
    // The region is copied under the lock because SetRegion may change it from another thread.
    CriticalSectionHolder hold(settingsSection_.get());
    request.region = region_;
  }
  // Only long-exposure profiles get the rows counter, which can hold values above 0xFFFF.
  if (profile_.longExposure) request.longExposureRows = &longExposureRows_;
  return grabber_.OpenCamera(request);
}

LONG CameraCore::FramePeriodMs() const {
  const INT width = grabber_.CaptureWidth();
  const INT height = grabber_.CaptureHeight();
  // Before a capture has given its dimensions, no frame period is computed and 0 is returned.
  if (width <= 0 || height <= 0) return 0;
  return vireo::camera::FramePeriodMs(width, height, settings_.Speed.Load(), GetExposureRows());
}

bool CameraCore::IsOpen() {
  CriticalSectionHolder hold(settingsSection_.get());
  const DeviceLink* link = grabber_.Link();
  return link != nullptr && link->IsOpen();
}

// ------------------------------------------------------------ video size

bool CameraCore::ValidSize(ResolutionMode size) const {
  return (size >= 0 && size < kResolutionModeCount) ||
         (size == kResolutionRegion && profile_.offersRegion);
}

BOOL CameraCore::SetVideoSize(ResolutionMode size) {
  if (!ValidSize(size)) return FALSE;
  settings_.eVireoSize = size;
  return TRUE;
}

BOOL CameraCore::HoldVideoSize(ResolutionMode size) {
  if (!ValidSize(size)) return FALSE;
  heldSize_.store(size);
  // The held size is stored in the record as well. ReleaseVideoSize clears only the hold and
  // leaves the stored size unchanged.
  settings_.eVireoSize = size;
  return TRUE;
}

void CameraCore::ReleaseVideoSize() {
  heldSize_.store(-1);
}

ResolutionMode CameraCore::VideoSizeInUse() const {
  // A running capture's size comes first, then a held size, then the stored one.
  const ResolutionMode capture = grabber_.CaptureSize();
  if (capture >= 0) return capture;
  const ResolutionMode held = heldSize_.load();
  return held >= 0 ? held : settings_.eVireoSize.Load();
}

INT CameraCore::WidthOf(ResolutionMode size) {
  if (size != kResolutionRegion) return ResolutionWidth(size);
  if (!profile_.offersRegion) return 0;
  CriticalSectionHolder hold(settingsSection_.get());
  return region_.width;
}

INT CameraCore::HeightOf(ResolutionMode size) {
  if (size != kResolutionRegion) return ResolutionHeight(size);
  if (!profile_.offersRegion) return 0;
  CriticalSectionHolder hold(settingsSection_.get());
  return region_.height;
}

void CameraCore::SetRegion(const SensorWindow& region) {
  CriticalSectionHolder hold(settingsSection_.get());
  region_ = vireo::camera::LimitRegion(region);
}

SensorWindow CameraCore::GetRegion() {
  CriticalSectionHolder hold(settingsSection_.get());
  return region_;
}

// ------------------------------------------------------------ settings

void CameraCore::GetWhiteBalance(BOOL* request, BYTE* red, BYTE* green, BYTE* blue) {
  CriticalSectionHolder hold(settingsSection_.get());
  *request = settings_.bAutoWB;
  *red = settings_.r;
  *green = settings_.g;
  *blue = settings_.b;
}

void CameraCore::SetWhiteBalance(BOOL request, BYTE red, BYTE green, BYTE blue) {
  CriticalSectionHolder hold(settingsSection_.get());
  // Gains are stored, and the gain tables rebuilt, only with automatic white balance off or on
  // profiles whose request stores gains. The automatic flag is stored in either case.
  if (request == 0 || profile_.whiteBalanceRequestStoresGains) {
    settings_.r = red;
    settings_.g = green;
    settings_.b = blue;
    pipeline_.BuildGainTables();
  }
  settings_.bAutoWB = request;
}

void CameraCore::GetExposure(BOOL* autoExposure, BYTE* target, WORD* exposureTime,
                             WORD* analogGain) {
  CriticalSectionHolder hold(settingsSection_.get());
  *autoExposure = settings_.AutoExposure;
  *target = settings_.AETarget;
  *exposureTime = settings_.ExposureTime;
  *analogGain = settings_.AnalogGain;
}

void CameraCore::SetExposure(BOOL autoExposure, BYTE target, WORD exposureTime, WORD analogGain) {
  CriticalSectionHolder hold(settingsSection_.get());
  settings_.AutoExposure = autoExposure;
  settings_.AETarget = target;
  settings_.ExposureTime = exposureTime;
  settings_.AnalogGain = analogGain;
  // Clearing the long count makes GetExposureRows fall back to ExposureTime.
  longExposureRows_.store(0);
  if (autoExposure == 0) {
    WithOpenLink([this, exposureTime, analogGain](DeviceLink& link) {
      WriteExposureRows(link, exposureTime);
      WriteGain(link, analogGain);
    });
  }
}

void CameraCore::SetExposureRows(DWORD rows) {
  // Zero rows becomes 1, and profiles without long exposure are limited to 0xFFFF. For example,
  // 100000 rows on a long-exposure profile store ExposureTime 0xFFFF and a long count of 100000,
  // while 500 rows store 500 and a long count of 0.
  if (rows == 0) rows = 1;
  if (!profile_.longExposure && rows > 0xFFFF) rows = 0xFFFF;
  CriticalSectionHolder hold(settingsSection_.get());
  settings_.ExposureTime = static_cast<WORD>(rows > 0xFFFF ? 0xFFFF : rows);
  longExposureRows_.store(rows > 0xFFFF ? rows : 0);
  if (settings_.AutoExposure.Load() == 0) {
    WithOpenLink([this, rows](DeviceLink& link) { WriteExposureRows(link, rows); });
  }
}

DWORD CameraCore::GetExposureRows() const {
  const DWORD longRows = longExposureRows_.load();
  // The long count is reported only when it exceeds a WORD and exposure is manual, since automatic
  // exposure drives ExposureTime.
  if (longRows > 0xFFFF && settings_.AutoExposure.Load() == 0) return longRows;
  return settings_.ExposureTime.Load();
}

void CameraCore::WriteExposureRows(DeviceLink& link, DWORD rows) const {
  if (profile_.longExposure) {
    WriteLongExposure(link, rows);
  } else {
    // Without long exposure, SetExposureRows has already limited rows to 0xFFFF, so the cast keeps
    // the value.
    WriteExposure(link, static_cast<WORD>(rows));
  }
}

void CameraCore::SetSpeed(BYTE speed) {
  settings_.Speed = speed;
  CriticalSectionHolder hold(settingsSection_.get());
  // ApplySpeedLocked expects the settings lock to be held.
  ApplySpeedLocked(speed);
}

void CameraCore::ApplySpeedLocked(BYTE speed) {
  const bool open = WithOpenLink([speed](DeviceLink& link) { ApplySpeed(link, speed); });
  // Timing is recomputed only when the speed actually reached an open link and the profile makes
  // timing follow setters.
  if (open && profile_.timingFollowsSetters) UpdateExposureTimingLocked();
}

void CameraCore::SetGamma(BYTE gamma) {
  CriticalSectionHolder hold(settingsSection_.get());
  settings_.Gamma = gamma;
  // Gamma and contrast feed the tone table, so it is rebuilt. Saturation in SetSaturation rebuilds
  // nothing.
  pipeline_.BuildToneTable();
}

BYTE CameraCore::GetContrast() {
  CriticalSectionHolder hold(settingsSection_.get());
  return settings_.Contrast;
}

void CameraCore::SetContrast(BYTE contrast) {
  CriticalSectionHolder hold(settingsSection_.get());
  settings_.Contrast = contrast;
  pipeline_.BuildToneTable();
}

void CameraCore::GetSaturation(BOOL* enable, BYTE* saturation) {
  CriticalSectionHolder hold(settingsSection_.get());
  *enable = settings_.EnableSaturation;
  *saturation = settings_.Saturation;
}

void CameraCore::SetSaturation(BOOL enable, BYTE saturation) {
  CriticalSectionHolder hold(settingsSection_.get());
  settings_.EnableSaturation = enable;
  settings_.Saturation = saturation;
}

void CameraCore::SetPowerFrequency(BOOL fiftyHertz) {
  settings_.HZ = fiftyHertz;
  // The frequency is stored on every profile, but the timing is recomputed only where it follows
  // setters, whether or not a link is open.
  if (!profile_.timingFollowsSetters) return;
  CriticalSectionHolder hold(settingsSection_.get());
  UpdateExposureTimingLocked();
}

DWORD CameraCore::GetRowTime() {
  CriticalSectionHolder hold(settingsSection_.get());
  return pipeline_.Exposure().RowTime;
}

void CameraCore::UpdateExposureTimingLocked() {
  // For the region mode, the timing size is chosen from the region's width. This reads region_, so
  // the lock must be held.
  const ResolutionMode size = VideoSizeInUse();
  pipeline_.UpdateExposureTiming(
      size == kResolutionRegion ? vireo::camera::TimingSizeForWidth(region_.width) : size);
}

void CameraCore::SetDefaults() {
  CriticalSectionHolder hold(settingsSection_.get());
  // The old speed and frequency are kept so that only values that change reach the sensor and the
  // timing. The group index, the RGB/BGR swap and any held size survive the reset.
  const BYTE oldSpeed = settings_.Speed;
  const BOOL oldFrequency = settings_.HZ;
  CameraSettings defaults;
  defaults.ParaTeam = settings_.ParaTeam.Load();
  defaults.RgbBgrSwap = settings_.RgbBgrSwap.Load();
  const ResolutionMode held = heldSize_.load();
  if (held >= 0) defaults.eVireoSize = held;
  settings_ = defaults;
  longExposureRows_.store(0);
  pipeline_.BuildToneTable();
  pipeline_.BuildGainTables();

  // The sensor and the timing follow as if each setter had been called with
  // the value that changed.
  const BYTE speed = settings_.Speed;
  // The speed is written only when it changed and a link is open. The timing follows when that
  // write happened or the frequency changed.
  const bool speedWritten =
      speed != oldSpeed && WithOpenLink([speed](DeviceLink& link) { ApplySpeed(link, speed); });
  if (profile_.timingFollowsSetters && (speedWritten || settings_.HZ.Load() != oldFrequency)) {
    UpdateExposureTimingLocked();
  }
  // In manual mode, the default exposure and gain are written to the sensor as SetExposure would
  // write them.
  if (settings_.AutoExposure.Load() == 0) {
    const WORD rows = settings_.ExposureTime;
    const WORD gain = settings_.AnalogGain;
    WithOpenLink([this, rows, gain](DeviceLink& link) {
      WriteExposureRows(link, rows);
      WriteGain(link, gain);
    });
  }
}

// ------------------------------------------------------------ groups

void CameraCore::SetParameterGroup(BYTE group) {
  group = LimitedGroup(group);
  // Selecting the active group again returns without reloading the record from the store.
  if (group == settings_.ParaTeam.Load()) return;
  settings_.ParaTeam = group;
  // The group is loaded outside the lock, and the tables are rebuilt under it from the loaded
  // values.
  store_.LoadGroup(settings_);
  CriticalSectionHolder hold(settingsSection_.get());
  pipeline_.BuildToneTable();
  pipeline_.BuildGainTables();
}

void CameraCore::SaveSettings() const {
  store_.SaveSettings(settings_);
}

void CameraCore::SaveParameterGroup(BYTE group) {
  // The whole current record is saved with its group index set to the limited group, and the
  // record in memory keeps that index.
  settings_.ParaTeam = LimitedGroup(group);
  store_.SaveSettings(settings_);
}

void CameraCore::LinkExposureSink::WriteAnalogGain(WORD gainIndex) {
  // Gains from automatic exposure reach the sensor only while a link is open; otherwise they are
  // dropped.
  core_.WithOpenLink([gainIndex](DeviceLink& link) { WriteGain(link, gainIndex); });
}

void CameraCore::LinkExposureSink::WriteExposure(WORD rows) {
  // Rows go through WriteExposureRows, so long-exposure profiles use the long register write.
  core_.WithOpenLink([this, rows](DeviceLink& link) { core_.WriteExposureRows(link, rows); });
}
