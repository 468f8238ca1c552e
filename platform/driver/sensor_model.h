// The image sensor behind the simulated camera: its 16-bit register file and
// what the registers mean for the picture (output size, pixel clock,
// exposure, gain) and for the frame timing. Not thread-safe; the device
// guards it.
#pragma once

#include <array>
#include <cstdint>

namespace vireo::sim {

// Which photosites one output frame reads: a window of the sensor array,
// sub-sampled by whole steps in each direction.
struct SensorGeometry {
  int firstRow = 0;
  int firstColumn = 0;
  int windowHeight = 0;
  int windowWidth = 0;
  int rowStep = 1;
  int columnStep = 1;
  int width = 0;   // output photosites per row
  int height = 0;  // output rows
  bool operator==(const SensorGeometry&) const = default;
};

class SensorModel {
 public:
  // Register addresses the model gives a meaning to.
  static constexpr std::uint16_t kChipVersion = 0x00;
  static constexpr std::uint16_t kFirstRow = 0x01;
  static constexpr std::uint16_t kFirstColumn = 0x02;
  static constexpr std::uint16_t kWindowHeight = 0x03;  // rows - 1
  static constexpr std::uint16_t kWindowWidth = 0x04;   // columns - 1
  static constexpr std::uint16_t kOutputControl = 0x07;
  static constexpr std::uint16_t kExposureUpper = 0x08;
  static constexpr std::uint16_t kExposureLower = 0x09;
  static constexpr std::uint16_t kPixelClock = 0x0A;
  static constexpr std::uint16_t kReset = 0x0D;
  static constexpr std::uint16_t kRowSkip = 0x22;
  static constexpr std::uint16_t kColumnSkip = 0x23;
  static constexpr std::uint16_t kGlobalGain = 0x35;

  static constexpr std::uint16_t kDefaultChipVersion = 0x1601;

  // The physical array the window registers address: 2048 × 1536 active
  // photosites starting at row 0x15, column 0x21.
  static constexpr int kArrayFirstRow = 0x15;
  static constexpr int kArrayFirstColumn = 0x21;
  static constexpr int kArrayHeight = 1536;
  static constexpr int kArrayWidth = 2048;
  static constexpr int kMaxWindowRows = kArrayFirstRow + kArrayHeight + 32;
  static constexpr int kMaxWindowColumns = kArrayFirstColumn + kArrayWidth + 32;

  // Rows of vertical blanking after the output rows of every frame.
  static constexpr int kBlankingRows = 25;

  SensorModel();

  // Every register back to its power-on value; the chip version stays.
  void PowerOn();
  void SetChipVersion(std::uint16_t version);

  std::uint16_t Read(std::uint16_t address) const { return registers_[address]; }
  // A register write as the sensor takes it: the chip version is read only,
  // and setting the reset bit restores the power-on values.
  void Write(std::uint16_t address, std::uint16_t value);

  // Output enabled (0x07 operating) and not held in reset.
  bool Operating() const;

  SensorGeometry Geometry() const;
  // 0, 1, 2 for the three sizes the host programs (2048, 1024, 640 wide),
  // -1 for any other output size.
  int SizeIndex() const;

  bool HighSpeed() const;        // 48 MHz pixel clock
  double PixelClockMHz() const;  // 24 or 48
  std::uint32_t ExposureRows() const;

  // Pacing: row length of the frame timing in pixel clocks (2304/2560 at
  // 2048 and 1024 wide, 2176/2432 at 640 wide, normal/high speed).
  int PacingRowLength() const;
  // L × max(rows + 25, exposure rows) / clock.
  double FramePeriodMs() const;
  // The time the output rows of a frame take to read out (the rest of the
  // period is blanking or exposure waiting).
  double ReadoutMs() const;

  // Exposure: row length 2753 / 2055 / 1989 pixel clocks at sizes 0 / 1 / 2.
  int ExposureRowLength() const;
  double RowTimeUs() const;
  double ExposureUs() const;

  // The gain index (0 … 85) a global gain code stands for; codes between
  // the host's codes map to the index below them, so the index never falls
  // as the code grows.
  static int GainIndexOfCode(std::uint16_t code);
  // Analog gain of an index: (index + 1) / 8, so brightness is close to
  // proportional to the host's gain index.
  static double AnalogGainOfIndex(int index);
  double AnalogGain() const;

  // Exposure time × analog gain relative to the host's defaults (1024 × 768,
  // 300 rows, gain index 20, normal speed), which the scene is calibrated at.
  double BrightnessFactor() const;

 private:
  std::array<std::uint16_t, 65536> registers_{};
  std::uint16_t version_ = kDefaultChipVersion;
};

}  // namespace vireo::sim
