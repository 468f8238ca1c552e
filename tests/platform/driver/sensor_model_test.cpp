/*
 * Checks the sensor register model by replaying the host's register writes through Write and
 * reading back the values derived from them: geometry and size index, frame period and readout,
 * row time and exposure, gain code mapping and brightness factor. Programmed builds a fresh model
 * from the start-up list, one size's writes and the final speed, exposure and gain writes, in that
 * order, so the tests share no state. Writing 1 then 0 to 0x0D brings back power-on values, so the
 * position of that reset in a list decides which writes survive.
 */
#include "sensor_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace vireo::sim {
namespace {

using Writes = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

// The host's start-up programming (reset, full window, normal speed,
// exposure 0x0619) followed by the writes of one size.
const Writes kStartUp = {
    {0x07, 0x0002}, {0x0A, 0x8000}, {0x0D, 0x0001}, {0x0D, 0x0000}, {0x01, 0x0015}, {0x02, 0x0021},
    {0x20, 0x0000}, {0x1E, 0x8040}, {0x4E, 0x0020}, {0x04, 0x07FF}, {0x03, 0x05FF}, {0x2B, 0x0060},
    {0x2C, 0x0460}, {0x2D, 0x0060}, {0x2E, 0x0060}, {0x0A, 0x8001}, {0x49, 0x0080}, {0x22, 0x0000},
    {0x23, 0x0000}, {0x08, 0x0000}, {0x09, 0x0619}};
// Indexed by size 0 to 2. Size 0 only repeats the start-up's zero writes, while size 2 also
// narrows the window and rewrites 0x02.
const Writes kSizeWrites[] = {
    {{0x22, 0x0000}, {0x23, 0x0000}},
    {{0x22, 0x0011}, {0x23, 0x0011}},
    {{0x04, 0x077F}, {0x03, 0x059F}, {0x22, 0x0022}, {0x23, 0x0022}, {0x02, 0x0024}},
};

// Writes in list order, which matters: a later write to the same address wins, and a reset through
// 0x0D undoes the writes before it.
void Apply(SensorModel& sensor, const Writes& writes) {
  for (const auto& [address, value] : writes) sensor.Write(address, value);
}

// The host's programming of `size` at `speed` with `rows` of exposure and
// gain code `gain`.
SensorModel Programmed(int size, int speed = 0, std::uint16_t rows = 300,
                       std::uint16_t gain = 0x001C) {
  // The default gain 0x001C is HostGainCode(20), the reference that the gain and brightness ratios
  // below are taken against.
  SensorModel sensor;
  Apply(sensor, kStartUp);
  Apply(sensor, kSizeWrites[size]);
  Apply(sensor, {{0x0A, speed == 1 ? 0x8000 : 0x8001}, {0x05, 0x0150}, {0x09, rows}, {0x35, gain}});
  return sensor;
}

TEST(SensorModelTest, ResetRestoresPowerOnValuesButNotTheChipVersion) {
  SensorModel sensor;
  sensor.SetChipVersion(0x16A5);
  const std::uint16_t powerOn09 = sensor.Read(0x09);
  EXPECT_EQ(sensor.Read(0x07), 0x0002);  // output enabled from power-on
  EXPECT_TRUE(sensor.Operating());

  sensor.Write(0x09, 0x1234);
  sensor.Write(0x35, 0x0160);
  sensor.Write(0x00, 0x0000);  // read only
  // Address 0x00 holds the chip version: the write is ignored and SetChipVersion's value stays.
  EXPECT_EQ(sensor.Read(0x00), 0x16A5);
  EXPECT_EQ(sensor.Read(0x09), 0x1234);

  sensor.Write(0x0D, 0x0001);
  EXPECT_FALSE(sensor.Operating());  // held in reset
  sensor.Write(0x0D, 0x0000);
  EXPECT_TRUE(sensor.Operating());
  // Releasing the reset restores power-on values, for example 0x35 back to 0x0008
  // (HostGainCode(0)), but keeps the chip version.
  EXPECT_EQ(sensor.Read(0x09), powerOn09);
  EXPECT_EQ(sensor.Read(0x35), 0x0008);
  EXPECT_EQ(sensor.Read(0x00), 0x16A5);

  sensor.Write(0x07, 0x0000);
  EXPECT_FALSE(sensor.Operating());
}

TEST(SensorModelTest, OutputSizeFollowsWindowAndSubSampling) {
  struct Case {
    int size;
    int width, height, sizeIndex;
  };
  // Size 2's window of 0x077F + 1 = 1920 by 0x059F + 1 = 1440 comes out as 640 × 480, a third each
  // way. Size 1's full window comes out halved.
  const Case cases[] = {{0, 2048, 1536, 0}, {1, 1024, 768, 1}, {2, 640, 480, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const SensorModel sensor = Programmed(c.size);
    EXPECT_EQ(sensor.Geometry().width, c.width);
    EXPECT_EQ(sensor.Geometry().height, c.height);
    EXPECT_EQ(sensor.SizeIndex(), c.sizeIndex);
  }

  // 640 × 480 and then a new start-up for 2048 × 1536: the start-up sets the
  // full window again.
  SensorModel sensor = Programmed(2);
  Apply(sensor, kStartUp);
  Apply(sensor, kSizeWrites[0]);
  EXPECT_EQ(sensor.Geometry().width, 2048);
  EXPECT_EQ(sensor.Geometry().height, 1536);
  // The repeated start-up writes 0x02 = 0x0021 again, hence firstColumn 0x21.
  EXPECT_EQ(sensor.Geometry().firstColumn, 0x21);

  // A window larger than the array is cut to it; anything else is not a
  // size the defect tables know.
  sensor.Write(0x03, 0xFFFF);
  sensor.Write(0x04, 0x01FF);
  EXPECT_EQ(sensor.Geometry().height, 1536);
  EXPECT_EQ(sensor.Geometry().width, 512);
  EXPECT_EQ(sensor.SizeIndex(), -1);
}

TEST(SensorModelTest, FramePeriodIsRowLengthTimesRowsOverPixelClock) {
  struct Case {
    int size, speed;
    std::uint16_t rows;
    double periodMs;
  };
  // Period = row length in pixel clocks × the larger of exposure rows and height + 25, over the
  // clock in kHz: 24000 at speed 0 and 48000 at speed 1. For example, size 2 at speed 0 gives 2176
  // × 505 / 24000 = 45.79 ms.
  const Case cases[] = {
      {0, 0, 0x0619, 2304.0 * 1561 / 24000},  // exposure rows longer than the frame
      {0, 1, 0x0619, 2560.0 * 1561 / 48000},    {0, 0, 300, 2304.0 * (1536 + 25) / 24000},
      {1, 0, 300, 2304.0 * (768 + 25) / 24000}, {1, 1, 300, 2560.0 * (768 + 25) / 48000},
      {2, 0, 300, 2176.0 * (480 + 25) / 24000}, {2, 1, 300, 2432.0 * (480 + 25) / 48000},
      {1, 0, 4000, 2304.0 * 4000 / 24000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "size " << c.size << " speed " << c.speed << " rows " << c.rows);
    const SensorModel sensor = Programmed(c.size, c.speed, c.rows);
    EXPECT_DOUBLE_EQ(sensor.FramePeriodMs(), c.periodMs);
    EXPECT_LT(sensor.ReadoutMs(), sensor.FramePeriodMs());
  }
  // The figures quoted for the host's time stamps.
  EXPECT_NEAR(Programmed(0, 0, 0x0619).FramePeriodMs(), 149.9, 0.05);
  EXPECT_NEAR(Programmed(0, 1, 0x0619).FramePeriodMs(), 83.25, 0.05);
  EXPECT_NEAR(Programmed(2, 0, 300).FramePeriodMs(), 45.79, 0.05);
  EXPECT_NEAR(Programmed(1, 0, 4000).FramePeriodMs(), 384.0, 0.05);
}

TEST(SensorModelTest, ExposureUsesTheRowTimeOfEachSize) {
  struct Case {
    int size, speed;
    double rowTimeUs;
  };
  // Row time is the row's clocks over the pixel clock in MHz, for example 2753 / 24 ≈ 114.7 µs for
  // size 0 at speed 0; speed 1 halves it.
  const Case cases[] = {{0, 0, 2753 / 24.0}, {0, 1, 2753 / 48.0}, {1, 0, 2055 / 24.0},
                        {1, 1, 2055 / 48.0}, {2, 0, 1989 / 24.0}, {2, 1, 1989 / 48.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.size << " speed " << c.speed);
    const SensorModel sensor = Programmed(c.size, c.speed, 500);
    EXPECT_DOUBLE_EQ(sensor.RowTimeUs(), c.rowTimeUs);
    EXPECT_DOUBLE_EQ(sensor.ExposureUs(), 500 * c.rowTimeUs);
  }
  SensorModel sensor = Programmed(1);
  // 0x08 gives the upper 16 bits of the exposure rows: 1 × 65536 + 300.
  sensor.Write(0x08, 0x0001);
  EXPECT_EQ(sensor.ExposureRows(), 0x10000u + 300);
}

// The codes the host writes for gain indices 0 … 85.
std::uint16_t HostGainCode(int index) {
  if (index <= 24) return static_cast<std::uint16_t>(index + 8);
  if (index <= 40) return static_cast<std::uint16_t>(index + 56);
  return static_cast<std::uint16_t>((index - 41) * 256 + 0x0160);
}

TEST(SensorModelTest, GainCodesMapBackToTheHostsIndexAndGainIsProportional) {
  for (int index = 0; index <= 85; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(SensorModel::GainIndexOfCode(HostGainCode(index)), index);
    SensorModel sensor = Programmed(1, 0, 300, HostGainCode(index));
    // Gain relative to the default index 20 is (index + 1) / 21, so index 41 doubles it and index
    // 0 gives 1/21.
    EXPECT_DOUBLE_EQ(sensor.AnalogGain() / Programmed(1).AnalogGain(), (index + 1) / 21.0);
  }
  // No code lowers the gain below that of a smaller code.
  int previous = 0;
  // Walks all 65536 codes: the index never drops, and it ends at 85.
  for (int code = 0; code <= 0xFFFF; ++code) {
    const int index = SensorModel::GainIndexOfCode(static_cast<std::uint16_t>(code));
    ASSERT_GE(index, previous) << "code " << code;
    previous = index;
  }
  EXPECT_EQ(previous, 85);
}

TEST(SensorModelTest, BrightnessFactorIsExposureTimeTimesGainRelativeToTheDefaults) {
  EXPECT_DOUBLE_EQ(Programmed(1).BrightnessFactor(), 1.0);
  EXPECT_DOUBLE_EQ(Programmed(1, 0, 600).BrightnessFactor(), 2.0);
  EXPECT_DOUBLE_EQ(Programmed(1, 1, 300).BrightnessFactor(), 0.5);  // half the row time
  EXPECT_DOUBLE_EQ(Programmed(1, 0, 300, HostGainCode(41)).BrightnessFactor(), 2.0);
  // The rows and gain are the same, but size 0's row time is 2753 clocks against size 1's 2055.
  EXPECT_DOUBLE_EQ(Programmed(0).BrightnessFactor(), 2753.0 / 2055.0);
}

}  // namespace
}  // namespace vireo::sim
