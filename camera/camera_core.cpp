#include "camera/camera_core.h"

#include <windows.h>

#include "camera/sensor_control.h"

namespace {

// Defaults, then the active group's index, then that group: what a new camera
// object starts from, ready before the tables are built from it.
CameraSettings NewRecord(const SettingsStore& store) {
  CameraSettings settings;
  store.LoadNewRecord(settings);
  return settings;
}

ImagePipelineOptions AllProcessors() {
  ImagePipelineOptions options;
  options.threadCount = vireo::imaging::ProcessorCount();
  return options;
}

}  // namespace

CameraCore::CameraCore(const ModuleProfile& profile) : CameraCore(profile, AllProcessors()) {}

CameraCore::CameraCore(const ModuleProfile& profile, const ImagePipelineOptions& pipelineOptions)
    : profile_(profile),
      store_(profile),
      settingsLock_(settingsSection_.get()),
      settings_(NewRecord(store_)),
      sink_(*this),
      // Builds the tone table, then the gain tables, from the loaded record.
      pipeline_(settings_, settingsLock_, sink_, profile.aeAverageStart, pipelineOptions),
      grabber_(settings_, settingsSection_.get(), pipeline_, profile) {}

CameraCore::~CameraCore() {
  grabber_.CloseCamera();
  SaveSettings();
}

bool CameraCore::IsOpen() {
  CriticalSectionHolder hold(settingsSection_.get());
  const DeviceLink* link = grabber_.Link();
  return link != nullptr && link->IsOpen();
}

void CameraCore::RebuildToneTable() {
  CriticalSectionHolder hold(settingsSection_.get());
  pipeline_.BuildToneTable();
}

void CameraCore::RebuildGainTables() {
  CriticalSectionHolder hold(settingsSection_.get());
  pipeline_.BuildGainTables();
}

void CameraCore::SaveSettings() const {
  store_.SaveSettings(settings_);
}

void CameraCore::SetParameterGroup(BYTE group) {
  if (group == settings_.ParaTeam.Load()) return;
  settings_.ParaTeam = group;
  store_.LoadGroup(settings_);
  CriticalSectionHolder hold(settingsSection_.get());
  pipeline_.BuildToneTable();
  pipeline_.BuildGainTables();
}

void CameraCore::LinkExposureSink::WriteAnalogGain(WORD gainIndex) {
  core_.WithOpenLink([gainIndex](DeviceLink& link) { WriteGain(link, gainIndex); });
}

void CameraCore::LinkExposureSink::WriteExposure(WORD rows) {
  core_.WithOpenLink([rows](DeviceLink& link) { ::WriteExposure(link, rows); });
}
