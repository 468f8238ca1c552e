// Programming of the image sensor through a device link: the start-up
// sequence with its chip check, the read-out window and sub-sampling of each
// size, the pixel clock of the two speeds, exposure and gain.
//
// Register writes whose results are ignored are still sent one by one; on a
// link that is not open they all fail without reaching the driver.
#pragma once

#include <windows.h>

#include "camera/camera_settings.h"
#include "camera/sensor_timing.h"

class DeviceLink;

namespace vireo::camera {

// Sensor registers, named by address.
enum SensorRegister : WORD {
  kRegChipVersion = 0x00,
  kRegFirstRow = 0x01,
  kRegFirstColumn = 0x02,
  kRegWindowHeight = 0x03,  // rows - 1
  kRegWindowWidth = 0x04,   // columns - 1
  kRegSpeedSetting = 0x05,
  kRegOutputControl = 0x07,  // 2 = operating, 0 = standby
  kRegExposureHigh = 0x08,
  kRegExposureRows = 0x09,
  kRegPixelClock = 0x0A,
  kRegReset = 0x0D,
  kRegReadMode1 = 0x1E,
  kRegReadMode2 = 0x20,
  kRegRowSkip = 0x22,
  kRegColumnSkip = 0x23,
  kRegChannelGain1 = 0x2B,
  kRegChannelGain2 = 0x2C,
  kRegChannelGain3 = 0x2D,
  kRegChannelGain4 = 0x2E,
  kRegGlobalGain = 0x35,
  kRegFixed49 = 0x49,
  kRegFixed4E = 0x4E,
};

}  // namespace vireo::camera

// Start-up: output on, chip check (high byte 0x16), reset with two 100 ms
// waits, then the full 2048 × 1536 window at normal speed. Fails only when
// the chip version cannot be read or does not match; the writes' results are
// ignored.
BOOL InitSensor(DeviceLink& link);

// Window and sub-sampling of a size; an index other than 0, 1, 2 writes
// nothing. Sizes 0 and 1 rely on the full window InitSensor set.
void ApplyResolutionMode(DeviceLink& link, ResolutionMode mode);

// A region of the full frame (see LimitRegion), read without sub-sampling;
// relies on the full window InitSensor set.
void ApplyRegion(DeviceLink& link, const vireo::camera::SensorWindow& region);

// Pixel clock: 48 MHz for speed 1, 24 MHz for anything else.
void ApplySpeed(DeviceLink& link, int speed);

// Exposure time in sensor rows.
void WriteExposure(DeviceLink& link, WORD rows);
// An exposure of any length: the high word into register 0x08, then the low
// word into register 0x09.
void WriteLongExposure(DeviceLink& link, DWORD rows);

// Global gain from a gain index. The index is taken as an unsigned 16-bit
// number, so a negative index gives the largest code.
void WriteGain(DeviceLink& link, int index);
WORD GainCode(int index);
