/*
 * Programs the image sensor over a device link with plain register writes whose results go
 * unchecked. InitSensor is the only step that can fail. It checks the chip, resets it and loads
 * the full 2048 × 1536 window table, so it must run first on each open link. The size and region
 * setters then change only the window, skip and start registers on top of that table. The exposure
 * and gain writers turn settings values into register words.
 */
#include "camera/sensor_control.h"

#include <windows.h>

#include "camera/device_link.h"

using namespace vireo::camera;

namespace {

struct RegisterValue {
  WORD address;
  WORD value;
};

// The full 2048 × 1536 window at normal speed, after the reset.
constexpr RegisterValue kStartUpSettings[] = {
    {kRegFirstRow, 0x0015},     {kRegFirstColumn, 0x0021},  {kRegReadMode2, 0x0000},
    {kRegReadMode1, 0x8040},    {kRegFixed4E, 0x0020},      {kRegWindowWidth, 0x07FF},
    {kRegWindowHeight, 0x05FF}, {kRegChannelGain1, 0x0060}, {kRegChannelGain2, 0x0460},
    {kRegChannelGain3, 0x0060}, {kRegChannelGain4, 0x0060}, {kRegPixelClock, 0x8001},
    {kRegFixed49, 0x0080},      {kRegRowSkip, 0x0000},      {kRegColumnSkip, 0x0000},
    {kRegExposureHigh, 0x0000}, {kRegExposureRows, 0x0619},
};

constexpr WORD kOperating = 0x0002;
constexpr WORD kClockDuringReset = 0x8000;
constexpr WORD kClock24MHz = 0x8001;
constexpr WORD kClock48MHz = 0x8000;
constexpr WORD kSpeedSettingValue = 0x0150;
constexpr DWORD kResetWaitMs = 100;

// Sub-sampling codes: every row/column, every second, every third.
constexpr WORD kSkipNone = 0x0000;
constexpr WORD kSkipHalf = 0x0011;
constexpr WORD kSkipThird = 0x0022;

}  // namespace

BOOL InitSensor(DeviceLink& link) {
  link.WriteRegister(kRegOutputControl, kOperating);

  WORD version = 0;
  // Any low byte passes the check. A failed version read also returns FALSE, but the
  // output-control write has already gone out by then.
  if (!link.ReadChipVersion(&version) || (version & 0xFF00) != 0x1600) return FALSE;

  link.WriteRegister(kRegPixelClock, kClockDuringReset);
  link.WriteRegister(kRegReset, 0x0001);
  Sleep(kResetWaitMs);
  link.WriteRegister(kRegReset, 0x0000);
  Sleep(kResetWaitMs);

  // The table is written after the reset, so each register it lists starts from the value given
  // there. Its pixel-clock entry replaces the clock that was set for the reset.
  for (const RegisterValue& setting : kStartUpSettings) {
    link.WriteRegister(setting.address, setting.value);
  }
  return TRUE;
}

void ApplyResolutionMode(DeviceLink& link, ResolutionMode mode) {
  switch (mode) {
    case kResolution2048x1536:
      link.WriteRegister(kRegRowSkip, kSkipNone);
      link.WriteRegister(kRegColumnSkip, kSkipNone);
      break;
    case kResolution1024x768:
      link.WriteRegister(kRegRowSkip, kSkipHalf);
      link.WriteRegister(kRegColumnSkip, kSkipHalf);
      break;
    case kResolution640x480:
      // A 1920 × 1440 window from column 0x24, every third photosite.
      link.WriteRegister(kRegWindowWidth, 0x077F);
      link.WriteRegister(kRegWindowHeight, 0x059F);
      link.WriteRegister(kRegRowSkip, kSkipThird);
      link.WriteRegister(kRegColumnSkip, kSkipThird);
      link.WriteRegister(kRegFirstColumn, 0x0024);
      break;
    default:
      break;
  }
}

void ApplyRegion(DeviceLink& link, const vireo::camera::SensorWindow& region) {
  // The full window starts at row 0x15, column 0x21 of the array.
  link.WriteRegister(kRegFirstRow, static_cast<WORD>(0x0015 + region.row));
  link.WriteRegister(kRegFirstColumn, static_cast<WORD>(0x0021 + region.column));
  link.WriteRegister(kRegWindowHeight, static_cast<WORD>(region.height - 1));
  link.WriteRegister(kRegWindowWidth, static_cast<WORD>(region.width - 1));
  link.WriteRegister(kRegRowSkip, kSkipNone);
  link.WriteRegister(kRegColumnSkip, kSkipNone);
}

void ApplySpeed(DeviceLink& link, int speed) {
  link.WriteRegister(kRegPixelClock, speed == 1 ? kClock48MHz : kClock24MHz);
  link.WriteRegister(kRegSpeedSetting, kSpeedSettingValue);
}

void WriteExposure(DeviceLink& link, WORD rows) {
  link.WriteRegister(kRegExposureRows, rows);
}

void WriteLongExposure(DeviceLink& link, DWORD rows) {
  // The high word is written first. For example, 70,000 rows writes 1 to register 0x08 and 4,464
  // to register 0x09; a value of 65,535 or less writes 0 as the high word.
  link.WriteRegister(kRegExposureHigh, static_cast<WORD>(rows >> 16));
  link.WriteRegister(kRegExposureRows, static_cast<WORD>(rows));
}

WORD GainCode(int index) {
  const WORD g = static_cast<WORD>(index);
  // Traced: index 10 gives 18, index 30 gives 86, and index 50 gives 9 × 256 + 0x160 = 0x0960.
  // Index 85 already reaches 0x2D60, the same code that index 86 and above returns, as does a
  // negative index once it wraps to a large WORD.
  if (g <= 24) return static_cast<WORD>(g + 8);
  if (g <= 40) return static_cast<WORD>(g + 56);
  if (g <= 85) return static_cast<WORD>((g - 41) * 256 + 0x0160);
  return 0x2D60;
}

void WriteGain(DeviceLink& link, int index) {
  link.WriteRegister(kRegGlobalGain, GainCode(index));
}
