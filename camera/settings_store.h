// The camera settings of the current Windows user in the registry: four
// parameter groups A to D under HKEY_CURRENT_USER, and the index of the
// active group. Both modules share the keys and value names.
#pragma once

#include <windows.h>

#include <string>

#include "camera/camera_settings.h"
#include "camera/module_profile.h"

// Every field is loaded and saved as its row of kSettingFields says.
class SettingsStore {
 public:
  // The keys lie under the profile's base key (settingsKey).
  explicit SettingsStore(const ModuleProfile& profile);

  // What constructing a camera object does with its record: every field to
  // its default, then the active group's index, then that group's values.
  void LoadNewRecord(CameraSettings& settings) const;

  // "ParaTeam" from the base key, limited to 0 … 3; left as it is when the
  // key or the value is missing or malformed. The key is not created.
  void ReadParaTeam(CameraSettings& settings) const;

  // Loads the group `ParaTeam` over the record, creating its key when absent.
  // Each value is limited to its field's range; a missing or malformed one
  // leaves the field as it was. Tables built from the fields are the
  // caller's to rebuild.
  void LoadGroup(CameraSettings& settings) const;

  // Writes "ParaTeam" into the base key and every value of the record into
  // the group key of `ParaTeam` (19 values; 20 with "BGR" in the TWAIN
  // module), in the table's order. Failures are silent.
  void SaveSettings(const CameraSettings& settings) const;

  // The one read rule: a REG_DWORD of exactly 4 bytes, limited to
  // minimum … maximum by unsigned comparison; anything else (missing, other
  // type or size) answers `current` unchanged.
  static DWORD ReadRegistryDword(HKEY key, LPCSTR name, DWORD minimum, DWORD maximum,
                                 DWORD current);

  // Key of a group index: 1 → B, 2 → C, 3 → D (the base key's name with the
  // letter appended), anything else → A (the base key).
  LPCSTR GroupKeyName(DWORD paraTeam) const;

 private:
  ModuleProfile profile_;
  std::string groupKeys_[4];
};
