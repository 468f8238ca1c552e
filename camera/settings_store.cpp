/*
 * Reads and writes a CameraSettings record in HKEY_CURRENT_USER, one registry value per row of
 * kSettingFields. The constructor derives four group key names from the profile's base key, and
 * GroupKeyName maps the record's ParaTeam to one of them. Loading reads ParaTeam from the base key
 * first and then that group's fields, each through ReadRegistryDword. Saving writes ParaTeam to
 * the base key and the other rows to the group key. RegistryKey closes every key it opened when
 * its scope ends, so no handle outlives a call.
 */
#include "camera/settings_store.h"

#include <windows.h>

#include <cstring>

#include "camera/settings_fields.h"

namespace {

using vireo::camera::kSettingFields;
using vireo::camera::SettingField;
using vireo::camera::SettingPlace;

// An open registry key, closed when it goes out of scope.
class RegistryKey {
 public:
  // key_ starts NULL, so a RegistryKey that was never opened closes nothing.
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_ != NULL) RegCloseKey(key_);
  }
  // Copying is forbidden because two owners of one HKEY would close it twice.
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Read access only, and the key is never created; ReadParaTeam relies on this so that a missing
  // base key stays missing.
  bool Open(LPCSTR name) {
    return RegOpenKeyExA(HKEY_CURRENT_USER, name, 0, KEY_READ, &key_) == ERROR_SUCCESS;
  }
  // Creates the key with full access when it is absent, as LoadGroup and SaveSettings both need;
  // the disposition is not looked at.
  bool OpenOrCreate(LPCSTR name) {
    DWORD disposition = 0;
    return RegCreateKeyExA(HKEY_CURRENT_USER, name, 0, NULL, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, NULL, &key_, &disposition) == ERROR_SUCCESS;
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = NULL;
};

// Loads one field through the read rule, with the field's range and its
// current value as the answer for a missing value.
void LoadField(HKEY key, const SettingField& field, CameraSettings& settings) {
  // The field's present value is the fallback, so a missing or malformed value keeps what was
  // there, for example the default set by LoadNewRecord.
  const DWORD current = field.get(settings);
  field.set(settings, SettingsStore::ReadRegistryDword(key, field.valueName, field.range.minimum,
                                                       field.range.maximum, current));
}

// Narrow fields are stored zero-extended, flags as their 32-bit value.
void SaveField(HKEY key, const SettingField& field, const CameraSettings& settings) {
  const DWORD value = field.get(settings);
  // Low byte first, the little-endian order of REG_DWORD and the order ReadRegistryDword
  // reassembles; 0x00000102 is written as 02 01 00 00.
  const BYTE data[sizeof(DWORD)] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                                    static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
  // The result is not checked, so a failed write goes unnoticed.
  RegSetValueExA(key, field.valueName, 0, REG_DWORD, data, sizeof(data));
}

}  // namespace

SettingsStore::SettingsStore(const ModuleProfile& profile) : profile_(profile) {
  // Group 0 is the base key itself; groups 1 to 3 append B, C and D, so group 2 is the base name
  // followed by 'C'.
  groupKeys_[0] = profile_.settingsKey;
  const char letters[] = {'B', 'C', 'D'};
  for (int group = 1; group < 4; ++group) {
    groupKeys_[group] = groupKeys_[0] + letters[group - 1];
  }
}

LPCSTR SettingsStore::GroupKeyName(DWORD paraTeam) const {
  // Any index outside 1 … 3 selects group 0. The returned pointer stays valid as long as this
  // store lives.
  return groupKeys_[paraTeam >= 1 && paraTeam <= 3 ? paraTeam : 0].c_str();
}

DWORD SettingsStore::ReadRegistryDword(HKEY key, LPCSTR name, DWORD minimum, DWORD maximum,
                                       DWORD current) {
  BYTE data[sizeof(DWORD)] = {};
  DWORD type = REG_NONE;
  DWORD size = sizeof(data);
  // Any query failure returns current, including a value longer than 4 bytes, which does not fit
  // the buffer.
  if (RegQueryValueExA(key, name, NULL, &type, data, &size) != ERROR_SUCCESS) return current;
  // A value of another type, or a REG_DWORD shorter than 4 bytes, is rejected in the same way.
  if (type != REG_DWORD || size != sizeof(DWORD)) return current;
  const DWORD value = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 |
                      static_cast<DWORD>(data[2]) << 16 | static_cast<DWORD>(data[3]) << 24;
  // The upper bound is checked first. With a range of 0 … 3, a stored 7 gives 3.
  if (value > maximum) return maximum;
  if (value < minimum) return minimum;
  return value;
}

void SettingsStore::LoadNewRecord(CameraSettings& settings) const {
  // Resetting first makes fields that are absent from the registry take their defaults, not the
  // previous record's values.
  settings = CameraSettings{};
  // ParaTeam must be read before LoadGroup, because it chooses the group key that LoadGroup opens.
  ReadParaTeam(settings);
  LoadGroup(settings);
}

void SettingsStore::ReadParaTeam(CameraSettings& settings) const {
  RegistryKey base;
  if (!base.Open(GroupKeyName(0))) return;
  LoadField(base.get(), kSettingFields[vireo::camera::kSettingParaTeam], settings);
}

void SettingsStore::LoadGroup(CameraSettings& settings) const {
  RegistryKey group;
  // Because the key is opened with creation, loading a group can leave a new, empty key behind.
  if (!group.OpenOrCreate(GroupKeyName(settings.ParaTeam))) return;
  for (const SettingField& field : kSettingFields) {
    switch (field.place) {
      case SettingPlace::kBaseKey:
        // Base-key rows such as ParaTeam are read by ReadParaTeam, not from the group.
        continue;
      case SettingPlace::kGainAlias:
        // Of the alias rows, only the one whose value name equals the profile's gainValueName is
        // read.
        if (std::strcmp(field.valueName, profile_.gainValueName) != 0) continue;
        break;
      case SettingPlace::kTwainGroup:
        // Rows kept in the TWAIN group are read only when the profile sets storesBgr.
        if (!profile_.storesBgr) continue;
        break;
      case SettingPlace::kGroup:
        break;
    }
    LoadField(group.get(), field, settings);
  }
}

void SettingsStore::SaveSettings(const CameraSettings& settings) const {
  {
    // The braces close the base key before the group key is opened, and the group is saved even
    // when the base key cannot be opened.
    RegistryKey base;
    if (base.OpenOrCreate(GroupKeyName(0))) {
      SaveField(base.get(), kSettingFields[vireo::camera::kSettingParaTeam], settings);
    }
  }

  RegistryKey group;
  if (!group.OpenOrCreate(GroupKeyName(settings.ParaTeam))) return;
  for (const SettingField& field : kSettingFields) {
    // Rows are written in table order. Base-key rows are skipped, and TWAIN rows need storesBgr.
    if (field.place == SettingPlace::kBaseKey) continue;
    if (field.place == SettingPlace::kTwainGroup && !profile_.storesBgr) continue;
    SaveField(group.get(), field, settings);
  }
}
