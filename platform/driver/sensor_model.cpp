/*
 * Models the sensor's register file and turns register values into output geometry, frame timing
 * and picture brightness. PowerOn loads a fixed table of start-up values, and Write applies the
 * register side effects. Every derived quantity (Geometry, FramePeriodMs, ExposureUs, AnalogGain,
 * BrightnessFactor) is recomputed from the registers on each call, so nothing is cached and a
 * write shows on the next query. Timing uses two separate row lengths: one paces frames and one
 * measures exposure.
 */
#include "sensor_model.h"

#include <algorithm>

namespace vireo::sim {
namespace {

// One register's start-up value. The table is applied over an all-zero file, so any register not
// listed starts at 0.
struct PowerOnValue {
  std::uint16_t address;
  std::uint16_t value;
};

// The values the sensor wakes up with (and returns to on reset). Output is
// enabled at power-on: the host's start-up enables it and then resets the
// chip, and expects it to stay enabled.
constexpr PowerOnValue kPowerOn[] = {
    {0x01, 0x0014}, {0x02, 0x0020}, {0x03, 0x05FF}, {0x04, 0x07FF}, {0x05, 0x0088}, {0x06, 0x0019},
    {0x07, 0x0002}, {0x08, 0x0000}, {0x09, 0x0619}, {0x0A, 0x8000}, {0x0D, 0x0000}, {0x1E, 0x8000},
    {0x20, 0x0000}, {0x22, 0x0000}, {0x23, 0x0000}, {0x2B, 0x0008}, {0x2C, 0x0008}, {0x2D, 0x0008},
    {0x2E, 0x0008}, {0x35, 0x0008}, {0x49, 0x00A8}, {0x4E, 0x0020},
};

// Sub-sampling code → step: 0x0000 every photosite, 0x0011 every second,
// 0x0022 every third (the low three bits count the skipped ones).
int StepOfSkipCode(std::uint16_t code) {
  // Only the low three bits count, so 0x0011 and 0x0001 both give step 2 and the upper bits are
  // ignored.
  return (code & 0x7) + 1;
}

// The host's default operating point: 300 exposure rows of 2055 clocks at 24 MHz (85.625 µs each)
// and gain index 20. At this point BrightnessFactor is exactly 1.
constexpr double kReferenceRows = 300;
constexpr double kReferenceRowTimeUs = 2055.0 / 24.0;
constexpr int kReferenceGainIndex = 20;

}  // namespace

SensorModel::SensorModel() {
  PowerOn();
}

void SensorModel::PowerOn() {
  // Cleared first, so that registers written since the last power-on and absent from the table go
  // back to 0.
  registers_.fill(0);
  for (const PowerOnValue& entry : kPowerOn) registers_[entry.address] = entry.value;
  // Restored last, so the version survives both a power-on and a reset-bit write.
  registers_[kChipVersion] = version_;
}

void SensorModel::SetChipVersion(std::uint16_t version) {
  version_ = version;
  registers_[kChipVersion] = version;
}

void SensorModel::Write(std::uint16_t address, std::uint16_t value) {
  if (address == kChipVersion) return;
  // PowerOn runs before the store, so the register keeps the written value with its reset bit set.
  // Operating then stays false until the host clears the bit.
  if (address == kReset && (value & 1) != 0) PowerOn();
  registers_[address] = value;
}

bool SensorModel::Operating() const {
  return (registers_[kOutputControl] & 0x0002) != 0 && (registers_[kReset] & 1) == 0;
}

SensorGeometry SensorModel::Geometry() const {
  SensorGeometry g;
  g.firstRow = std::min<int>(registers_[kFirstRow], kMaxWindowRows - 2);
  g.firstColumn = std::min<int>(registers_[kFirstColumn], kMaxWindowColumns - 2);
  // The window never reaches past the array, and is at least 2 × 2 so a frame
  // always holds one full colour cell.
  g.windowHeight = std::clamp<int>(registers_[kWindowHeight] + 1, 2, kArrayHeight);
  g.windowWidth = std::clamp<int>(registers_[kWindowWidth] + 1, 2, kArrayWidth);
  g.rowStep = StepOfSkipCode(registers_[kRowSkip]);
  g.columnStep = StepOfSkipCode(registers_[kColumnSkip]);
  // Integer division drops a partial step: a 1536-row window gives 768 rows with step 2 and 512
  // with step 3. The max keeps at least one output row and one photosite.
  g.height = std::max(1, g.windowHeight / g.rowStep);
  g.width = std::max(1, g.windowWidth / g.columnStep);
  return g;
}

int SensorModel::SizeIndex() const {
  SensorGeometry g = Geometry();
  // Only an exact width and height match counts; a window that is merely close gives -1.
  if (g.width == 2048 && g.height == 1536) return 0;
  if (g.width == 1024 && g.height == 768) return 1;
  if (g.width == 640 && g.height == 480) return 2;
  return -1;
}

bool SensorModel::HighSpeed() const {
  return (registers_[kPixelClock] & 1) == 0;
}

double SensorModel::PixelClockMHz() const {
  return HighSpeed() ? 48.0 : 24.0;
}

std::uint32_t SensorModel::ExposureRows() const {
  // The upper word supplies bits 16–31: upper 1 and lower 0 give 65536 rows.
  return (static_cast<std::uint32_t>(registers_[kExposureUpper]) << 16) |
         registers_[kExposureLower];
}

int SensorModel::PacingRowLength() const {
  const bool narrow = Geometry().width <= 640;
  if (narrow) return HighSpeed() ? 2432 : 2176;
  return HighSpeed() ? 2560 : 2304;
}

double SensorModel::FramePeriodMs() const {
  // A frame lasts at least its output rows plus blanking, and a longer exposure stretches it. At
  // 1024 × 768, 24 MHz and 300 exposure rows the period is 2304 × max(793, 300) / 24000 = 76.128
  // ms.
  const double rows = std::max<double>(Geometry().height + kBlankingRows, ExposureRows());
  return PacingRowLength() * rows / (PixelClockMHz() * 1000.0);
}

double SensorModel::ReadoutMs() const {
  return PacingRowLength() * static_cast<double>(Geometry().height) / (PixelClockMHz() * 1000.0);
}

int SensorModel::ExposureRowLength() const {
  const int width = Geometry().width;
  // The row length is chosen by output width alone, so any width above 1024, standard or not,
  // takes the size-0 length.
  if (width > 1024) return 2753;
  if (width > 640) return 2055;
  return 1989;
}

double SensorModel::RowTimeUs() const {
  return ExposureRowLength() / PixelClockMHz();
}

double SensorModel::ExposureUs() const {
  return ExposureRows() * RowTimeUs();
}

int SensorModel::GainIndexOfCode(std::uint16_t code) {
  // There are three ranges. Below 0x51 the index is code − 8 (0x08 → 0, 0x20 → 24). Up to 0x15F it
  // is code − 56 held to 25 … 40 (0x51 → 25). Above that it rises one step per 256 codes from 41
  // (0x160 → 41, 0x260 → 42), capped at 85.
  if (code < 0x0051) return std::clamp<int>(code - 0x0008, 0, 24);
  if (code < 0x0160) return std::clamp<int>(code - 56, 25, 40);
  return std::min(85, 41 + (code - 0x0160) / 256);
}

double SensorModel::AnalogGainOfIndex(int index) {
  return (index + 1) / 8.0;
}

double SensorModel::AnalogGain() const {
  return AnalogGainOfIndex(GainIndexOfCode(registers_[kGlobalGain]));
}

double SensorModel::BrightnessFactor() const {
  // The reference is computed once as 300 × 85.625 µs × 21/8. Gain index 41 (42/8) gives exactly
  // twice the brightness of index 20 at the same exposure.
  static const double kReference =
      kReferenceRows * kReferenceRowTimeUs * AnalogGainOfIndex(kReferenceGainIndex);
  return ExposureUs() * AnalogGain() / kReference;
}

}  // namespace vireo::sim
