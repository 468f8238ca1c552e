// The one table of the stored camera settings: for every registry value, the
// field it stores, its range and where it is kept. Loading, saving and range
// limiting all walk this table; the settings page reads its ranges from it.
//
// Header-only, beside the record.
#pragma once

#include <windows.h>

#include "camera/camera_settings.h"

namespace vireo::camera {

// A field's range, inclusive. A loaded value is limited to it with an
// unsigned comparison, so a stored negative number ends up at the maximum.
struct SettingRange {
  DWORD minimum;
  DWORD maximum;
};

// Where a registry value is kept.
enum class SettingPlace {
  kBaseKey,    // the base key only, once for all groups ("ParaTeam")
  kGroup,      // every group key, written and read by every module
  kGainAlias,  // every group key, written by every module, read only by the
               // module whose profile names it (the gain's two names)
  kTwainGroup  // every group key, written and read by the TWAIN module only ("BGR")
};

struct SettingField {
  LPCSTR valueName;  // the registry value; the field carries the same name
  SettingRange range;
  SettingPlace place;
  DWORD (*get)(const CameraSettings&);
  void (*set)(CameraSettings&, DWORD);
};

namespace detail {

template <auto Member>
DWORD GetField(const CameraSettings& settings) {
  return static_cast<DWORD>((settings.*Member).Load());
}

// The value is within the field's range (the caller limited it), so the
// narrowing keeps it.
template <auto Member>
void SetField(CameraSettings& settings, DWORD value) {
  auto& field = settings.*Member;
  using Value = decltype(field.Load());
  field = static_cast<Value>(value);
}

template <auto Member>
constexpr SettingField Field(LPCSTR valueName, DWORD minimum, DWORD maximum,
                             SettingPlace place = SettingPlace::kGroup) {
  return {valueName, {minimum, maximum}, place, &GetField<Member>, &SetField<Member>};
}

}  // namespace detail

// Rows of kSettingFields, by name.
enum SettingId : int {
  kSettingParaTeam,
  kSettingVideoSize,
  kSettingAutoWhiteBalance,
  kSettingRed,
  kSettingGreen,
  kSettingBlue,
  kSettingAutoExposure,
  kSettingAeTarget,
  kSettingExposureTime,
  kSettingAnalogGain,
  kSettingGamma,
  kSettingContrast,
  kSettingEnableSaturation,
  kSettingSaturation,
  kSettingMono,
  kSettingVFlip,
  kSettingHFlip,
  kSettingGain,  // the analog gain under its second name
  kSettingSpeed,
  kSettingFrequency,
  kSettingRgbBgrSwap,
  kSettingCount
};

// In the order the values are saved: "ParaTeam" into the base key, then the
// group's values, then the TWAIN module's "BGR".
inline constexpr SettingField kSettingFields[kSettingCount] = {
    detail::Field<&CameraSettings::ParaTeam>("ParaTeam", 0, 3, SettingPlace::kBaseKey),
    detail::Field<&CameraSettings::eVireoSize>("eVireoSize", 0, 2),
    detail::Field<&CameraSettings::bAutoWB>("bAutoWB", 0, 1),
    detail::Field<&CameraSettings::r>("r", 0, 255),
    detail::Field<&CameraSettings::g>("g", 0, 255),
    detail::Field<&CameraSettings::b>("b", 0, 255),
    detail::Field<&CameraSettings::AutoExposure>("AutoExposure", 0, 1),
    detail::Field<&CameraSettings::AETarget>("AETarget", 40, 200),
    detail::Field<&CameraSettings::ExposureTime>("ExposureTime", 1, 4000),
    detail::Field<&CameraSettings::AnalogGain>("AnalogGain", 1, 80, SettingPlace::kGainAlias),
    detail::Field<&CameraSettings::Gamma>("Gamma", 10, 250),
    detail::Field<&CameraSettings::Contrast>("Contrast", 0, 100),
    detail::Field<&CameraSettings::EnableSaturation>("EnableSaturation", 0, 1),
    detail::Field<&CameraSettings::Saturation>("Saturation", 0, 255),
    detail::Field<&CameraSettings::WhiteBlack>("WhiteBlack", 0, 1),
    detail::Field<&CameraSettings::VFlip>("VFlip", 0, 1),
    detail::Field<&CameraSettings::HFlip>("HFlip", 0, 1),
    detail::Field<&CameraSettings::AnalogGain>("Gain", 1, 80, SettingPlace::kGainAlias),
    detail::Field<&CameraSettings::Speed>("Speed", 0, 1),
    detail::Field<&CameraSettings::HZ>("HZ", 0, 1),
    detail::Field<&CameraSettings::RgbBgrSwap>("BGR", 0, 1, SettingPlace::kTwainGroup),
};

namespace detail {
constexpr bool SameName(LPCSTR a, LPCSTR b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}
}  // namespace detail
// The names and the rows must not drift apart.
static_assert(detail::SameName(kSettingFields[kSettingParaTeam].valueName, "ParaTeam"));
static_assert(detail::SameName(kSettingFields[kSettingExposureTime].valueName, "ExposureTime"));
static_assert(detail::SameName(kSettingFields[kSettingAnalogGain].valueName, "AnalogGain"));
static_assert(detail::SameName(kSettingFields[kSettingGamma].valueName, "Gamma"));
static_assert(detail::SameName(kSettingFields[kSettingGain].valueName, "Gain"));
static_assert(detail::SameName(kSettingFields[kSettingFrequency].valueName, "HZ"));
static_assert(detail::SameName(kSettingFields[kSettingRgbBgrSwap].valueName, "BGR"));

// The range of a field.
constexpr SettingRange RangeOf(SettingId id) {
  return kSettingFields[id].range;
}

// A value limited to a field's range, as a stored value is when loaded.
constexpr DWORD LimitToRange(SettingId id, DWORD value) {
  const SettingRange range = RangeOf(id);
  return value > range.maximum ? range.maximum : value < range.minimum ? range.minimum : value;
}

}  // namespace vireo::camera
