#include "camera/settings_store.h"

#include <windows.h>

namespace {

constexpr char kGroupKeyB[] = "Software\\Arvenza \\Vireo\\dshowB";
constexpr char kGroupKeyC[] = "Software\\Arvenza \\Vireo\\dshowC";
constexpr char kGroupKeyD[] = "Software\\Arvenza \\Vireo\\dshowD";
constexpr char kParaTeamValue[] = "ParaTeam";

// An open registry key, closed when it goes out of scope.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_ != NULL) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  bool Open(LPCSTR name) {
    return RegOpenKeyExA(HKEY_CURRENT_USER, name, 0, KEY_READ, &key_) == ERROR_SUCCESS;
  }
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
// current value as the answer for a missing value. Narrow fields come back
// within their range, so the cast keeps the value.
template <typename T>
void LoadField(HKEY key, LPCSTR name, SharedValue<T>& field, SettingRange range) {
  const DWORD current = static_cast<DWORD>(field.Load());
  field = static_cast<T>(
      SettingsStore::ReadRegistryDword(key, name, range.minimum, range.maximum, current));
}

// Narrow fields are stored zero-extended, flags as their 32-bit value.
template <typename T>
void SaveField(HKEY key, LPCSTR name, const SharedValue<T>& field) {
  const DWORD value = static_cast<DWORD>(field.Load());
  const BYTE data[sizeof(DWORD)] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                                    static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
  RegSetValueExA(key, name, 0, REG_DWORD, data, sizeof(data));
}

}  // namespace

LPCSTR SettingsStore::GroupKeyName(DWORD paraTeam) {
  switch (paraTeam) {
    case 1:
      return kGroupKeyB;
    case 2:
      return kGroupKeyC;
    case 3:
      return kGroupKeyD;
    default:
      return kSettingsBaseKey;
  }
}

DWORD SettingsStore::ReadRegistryDword(HKEY key, LPCSTR name, DWORD minimum, DWORD maximum,
                                       DWORD current) {
  BYTE data[sizeof(DWORD)] = {};
  DWORD type = REG_NONE;
  DWORD size = sizeof(data);
  if (RegQueryValueExA(key, name, NULL, &type, data, &size) != ERROR_SUCCESS) return current;
  if (type != REG_DWORD || size != sizeof(DWORD)) return current;
  const DWORD value = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 |
                      static_cast<DWORD>(data[2]) << 16 | static_cast<DWORD>(data[3]) << 24;
  if (value > maximum) return maximum;
  if (value < minimum) return minimum;
  return value;
}

void SettingsStore::LoadNewRecord(CameraSettings& settings) const {
  settings = CameraSettings{};
  ReadParaTeam(settings);
  LoadGroup(settings);
}

void SettingsStore::ReadParaTeam(CameraSettings& settings) const {
  RegistryKey base;
  if (!base.Open(kSettingsBaseKey)) return;
  LoadField(base.get(), kParaTeamValue, settings.ParaTeam, kSettingRanges.ParaTeam);
}

void SettingsStore::LoadGroup(CameraSettings& settings) const {
  RegistryKey group;
  if (!group.OpenOrCreate(GroupKeyName(settings.ParaTeam))) return;
  const HKEY key = group.get();
  const CameraSettingRanges& ranges = kSettingRanges;
  LoadField(key, "eVireoSize", settings.eVireoSize, ranges.eVireoSize);
  LoadField(key, "bAutoWB", settings.bAutoWB, ranges.bAutoWB);
  LoadField(key, "r", settings.r, ranges.r);
  LoadField(key, "g", settings.g, ranges.g);
  LoadField(key, "b", settings.b, ranges.b);
  LoadField(key, "AutoExposure", settings.AutoExposure, ranges.AutoExposure);
  LoadField(key, "ExposureTime", settings.ExposureTime, ranges.ExposureTime);
  LoadField(key, profile_.gainValueName, settings.AnalogGain, ranges.AnalogGain);
  LoadField(key, "AETarget", settings.AETarget, ranges.AETarget);
  LoadField(key, "Gamma", settings.Gamma, ranges.Gamma);
  LoadField(key, "Contrast", settings.Contrast, ranges.Contrast);
  LoadField(key, "EnableSaturation", settings.EnableSaturation, ranges.EnableSaturation);
  LoadField(key, "Saturation", settings.Saturation, ranges.Saturation);
  LoadField(key, "WhiteBlack", settings.WhiteBlack, ranges.WhiteBlack);
  LoadField(key, "VFlip", settings.VFlip, ranges.VFlip);
  LoadField(key, "HFlip", settings.HFlip, ranges.HFlip);
  LoadField(key, "Speed", settings.Speed, ranges.Speed);
  LoadField(key, "HZ", settings.HZ, ranges.HZ);
  if (profile_.storesBgr) LoadField(key, "BGR", settings.RgbBgrSwap, ranges.RgbBgrSwap);
}

void SettingsStore::SaveSettings(const CameraSettings& settings) const {
  {
    RegistryKey base;
    if (base.OpenOrCreate(kSettingsBaseKey))
      SaveField(base.get(), kParaTeamValue, settings.ParaTeam);
  }

  RegistryKey group;
  if (!group.OpenOrCreate(GroupKeyName(settings.ParaTeam))) return;
  const HKEY key = group.get();
  SaveField(key, "eVireoSize", settings.eVireoSize);
  SaveField(key, "bAutoWB", settings.bAutoWB);
  SaveField(key, "r", settings.r);
  SaveField(key, "g", settings.g);
  SaveField(key, "b", settings.b);
  SaveField(key, "AutoExposure", settings.AutoExposure);
  SaveField(key, "AETarget", settings.AETarget);
  SaveField(key, "ExposureTime", settings.ExposureTime);
  SaveField(key, "AnalogGain", settings.AnalogGain);
  SaveField(key, "Gamma", settings.Gamma);
  SaveField(key, "Contrast", settings.Contrast);
  SaveField(key, "EnableSaturation", settings.EnableSaturation);
  SaveField(key, "Saturation", settings.Saturation);
  SaveField(key, "WhiteBlack", settings.WhiteBlack);
  SaveField(key, "VFlip", settings.VFlip);
  SaveField(key, "HFlip", settings.HFlip);
  SaveField(key, "Gain", settings.AnalogGain);
  SaveField(key, "Speed", settings.Speed);
  SaveField(key, "HZ", settings.HZ);
  if (profile_.storesBgr) SaveField(key, "BGR", settings.RgbBgrSwap);
}
