/*
 * Tests exposure timing, the luma measure, the automatic-exposure control law and one-push white
 * balance, each through its free function with CameraSettings and ExposureState filled in by hand.
 * The control-law tests wrap one camera's settings, state and a RecordingSink in Law. They run the
 * law on a chosen luma and check both the state it leaves and the writes recorded in the sink,
 * where gain comes before exposure. White balance is tested on channel sums directly and then
 * through a measurement over a whole image.
 */
#include "imaging/exposure.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/imaging/pipeline_test_support.h"

namespace {

using vireo::imaging::testing::RecordingSink;

// Exposure timing for every size, speed and mains frequency.
struct TimingCase {
  ResolutionMode size;
  BYTE speed;
  BOOL hz50;
  // Expected results: the flicker step and the row time UpdateExposureTiming must produce for the
  // three inputs above.
  WORD flickerStep;
  DWORD rowTime;
};

class ExposureTimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(ExposureTimingTest, FlickerStepAndRowTime) {
  const TimingCase c = GetParam();
  CameraSettings settings;
  settings.Speed = c.speed;
  settings.HZ = c.hz50;
  // An arbitrary exposure that the timing update must copy into AEExposure unchanged.
  settings.ExposureTime = 1234;
  ExposureState state;
  UpdateExposureTiming(settings, c.size, &state);
  EXPECT_EQ(state.FlickerStep, c.flickerStep);
  EXPECT_EQ(state.RowTime, c.rowTime);
  EXPECT_EQ(state.AEExposure, 1234);
}

// Across the table, speed 1 about halves rowTime and doubles flickerStep. hz50 TRUE raises the
// step by 6/5 (87 against 72) and leaves rowTime unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, ExposureTimingTest,
    ::testing::Values(TimingCase{0, 0, 1, 87, 114}, TimingCase{0, 0, 0, 72, 114},
                      TimingCase{0, 1, 1, 174, 57}, TimingCase{0, 1, 0, 145, 57},
                      TimingCase{1, 0, 1, 116, 85}, TimingCase{1, 0, 0, 97, 85},
                      TimingCase{1, 1, 1, 233, 42}, TimingCase{1, 1, 0, 194, 42},
                      TimingCase{2, 0, 1, 120, 82}, TimingCase{2, 0, 0, 100, 82},
                      TimingCase{2, 1, 1, 241, 41}, TimingCase{2, 1, 0, 201, 41},
                      // Outside 0 … 2 counts as size 1.
                      TimingCase{7, 0, 1, 116, 85}));

// A uniform image in blue-green-red byte order, the order the luma and white-balance functions
// read.
std::vector<BYTE> Image(int W, int H, BYTE blue, BYTE green, BYTE red) {
  std::vector<BYTE> image(3 * static_cast<size_t>(W) * H);
  for (size_t p = 0; p < image.size(); p += 3) {
    image[p] = blue;
    image[p + 1] = green;
    image[p + 2] = red;
  }
  return image;
}

TEST(MeasureLumaTest, UsesStudioRangeWeightsOverTheCentreWindowOnly) {
  // Black gives the offset 16. White gives ((16425 + 8432 + 3176) · 255 >> 15) + 16 = 218 + 16 =
  // 234, and each single-channel case checks one weight.
  EXPECT_EQ(MeasureLuma(Image(16, 8, 0, 0, 0).data(), 16, 8), 16);
  EXPECT_EQ(MeasureLuma(Image(16, 8, 255, 255, 255).data(), 16, 8), 234);
  EXPECT_EQ(MeasureLuma(Image(16, 8, 0, 100, 0).data(), 16, 8), ((16425 * 100) >> 15) + 16);
  EXPECT_EQ(MeasureLuma(Image(16, 8, 0, 0, 100).data(), 16, 8), ((8432 * 100) >> 15) + 16);
  EXPECT_EQ(MeasureLuma(Image(16, 8, 100, 0, 0).data(), 16, 8), ((3176 * 100) >> 15) + 16);

  // White outside the window, black inside: black. Then the other way round.
  std::vector<BYTE> image = Image(16, 8, 255, 255, 255);
  // Rows 2 … 5 and columns 4 … 11 are the centre window of a 16 × 8 frame, half its size each way;
  // painting only that window black must give 16.
  for (int i = 2; i < 6; ++i) {
    for (int j = 4; j < 12; ++j) std::fill_n(image.begin() + 3 * (16 * i + j), 3, 0);
  }
  EXPECT_EQ(MeasureLuma(image.data(), 16, 8), 16);
  // Inverting puts black outside the window and white inside it, which must give 234.
  for (BYTE& b : image) b = static_cast<BYTE>(255 - b);
  EXPECT_EQ(MeasureLuma(image.data(), 16, 8), 234);
}

TEST(MeasureLumaTest, EmptyFrameGives16) {
  EXPECT_EQ(MeasureLuma(nullptr, 0, 0), 16);
  // Zero sums must give just the offset, with no division by a zero count.
  EXPECT_EQ(LumaFromWindowSums(ChannelSums{}, 0, 480), 16);
}

// One camera object's exposure state with chosen values.
struct Law {
  CameraSettings settings;
  ExposureState state;
  RecordingSink sink;

  // ExposureTime and AEExposure start equal, as after a timing update.
  Law(BYTE target, BYTE average, WORD exposure, WORD gain, WORD flickerStep) {
    settings.AETarget = target;
    settings.AnalogGain = gain;
    settings.ExposureTime = exposure;
    state.AEAverage = average;
    state.AEExposure = exposure;
    state.FlickerStep = flickerStep;
  }
  // 768 is the default frame height, which caps the exposure in rows.
  void Run(int luma, int H = 768) { RunExposureLaw(luma, H, settings, state, sink); }
};

TEST(AutoExposureLawTest, DeadBandWritesNothingAndSnapsTheAverage) {
  // The running average is (previous + luma) / 2, giving 95, 100, 104 and 109. All are within 10
  // of the target, so the law snaps AEAverage back to it and writes nothing.
  for (int luma : {91, 100, 109, 118}) {  // averages 95 … 109 against target 100
    Law law(100, 100, 300, 20, 87);
    law.Run(luma);
    EXPECT_EQ(law.sink.Count(), 0) << "luma " << luma;
    EXPECT_EQ(law.state.AEAverage, 100);
    EXPECT_EQ(law.settings.ExposureTime, 300);
    EXPECT_EQ(law.settings.AnalogGain, 20);
    EXPECT_EQ(law.state.AEExposure, 300);
  }
  Law outside(100, 100, 300, 20, 87);
  outside.Run(120);  // average 110, error 10
  // An error of exactly 10 is already outside the dead band, and acting writes both gain and
  // exposure.
  EXPECT_EQ(outside.sink.Count(), 2);
}

TEST(AutoExposureLawTest, TargetBelowTenNeverActs) {
  for (int luma : {16, 60, 234}) {
    // An average of 200 with lumas from black to white would trigger the law at a normal target;
    // with target 9 the law only resets AEAverage to 9.
    Law law(9, 200, 300, 20, 87);
    law.Run(luma);
    EXPECT_EQ(law.sink.Count(), 0) << "luma " << luma;
    EXPECT_EQ(law.state.AEAverage, 9);
    EXPECT_EQ(law.settings.ExposureTime, 300);
  }
}

TEST(AutoExposureLawTest, ExposureIsWrittenInWholeFlickerSteps) {
  // Dark by 40 with the gain already at 16 or more: 180 + 40/2 = 200 rows,
  // written as two steps of 87.
  Law law(100, 60, 180, 20, 87);
  law.Run(60);
  EXPECT_EQ(law.state.AEExposure, 200);
  // AEExposure keeps the exact 200 rows, while the written time is rounded down to 2 · 87 = 174.
  EXPECT_EQ(law.settings.ExposureTime, 174);
  ASSERT_EQ(law.sink.Count(), 2);
  EXPECT_EQ(law.sink.At(0), (RecordingSink::Write{'G', 20}));  // gain first
  EXPECT_EQ(law.sink.At(1), (RecordingSink::Write{'E', 174}));
  EXPECT_EQ(law.state.AEAverage, 100 + 20);  // target + min(T/4, D/2)
}

TEST(AutoExposureLawTest, ShortExposureIsWrittenAsIsAndZeroAsOne) {
  Law shortLaw(100, 60, 50, 20, 87);
  shortLaw.Run(60);  // below one step: 50 + 40/8
  EXPECT_EQ(shortLaw.settings.ExposureTime, 55);

  Law zero(100, 140, 0, 0, 87);  // bright by 40 with nothing left to lower
  zero.Run(140);
  // Lowering from 0 cannot go further, so AEExposure stays 0 while the written time is raised to
  // the minimum of 1.
  EXPECT_EQ(zero.state.AEExposure, 0);
  EXPECT_EQ(zero.settings.ExposureTime, 1);
  ASSERT_EQ(zero.sink.Count(), 2);
  EXPECT_EQ(zero.sink.At(1), (RecordingSink::Write{'E', 1}));
}

TEST(AutoExposureLawTest, BlackSceneGrowsExposureToFrameHeightThenGainTo32) {
  const int H = 768;
  Law law(100, 100, 1, 1, 116);
  for (int frame = 0; frame < 200; ++frame) {
    const int before = law.state.AEExposure;
    law.Run(16, H);  // black frame: measure 16, clipped to 0
    const int after = law.state.AEExposure;
    // Each frame must add at least a quarter of the exposure, or 1 when it is below 4, until the
    // cap at H.
    const int quarter = before >= 4 ? before / 4 : 1;
    EXPECT_GE(after, before + quarter < H ? before + quarter : H) << "frame " << frame;
    EXPECT_LE(after, H);
    EXPECT_EQ(law.sink.Count(), 2 * (frame + 1));
  }
  // Once exposure reaches the 768-row height, gain takes over and stops at 32. The written time is
  // rounded down to 6 steps of 116, which is 696.
  EXPECT_EQ(law.state.AEExposure, H);
  EXPECT_EQ(law.settings.AnalogGain, 32);
  EXPECT_EQ(law.settings.ExposureTime, 116 * (H / 116));
}

TEST(AutoExposureLawTest, SaturatedSceneDropsGainByAQuarterEachFrame) {
  Law law(100, 100, 4000, 80, 87);
  for (int frame = 0; frame < 12; ++frame) {
    const int before = law.settings.AnalogGain;
    law.Run(234);  // white frame, clipped to 255
    // Each frame must cut gain by at least a quarter: from 80 to at most 60, then at most 45, and
    // so on.
    EXPECT_LE(law.settings.AnalogGain, before - before / 4) << "frame " << frame;
  }
  // Over the 12 frames the exposure must also fall below its starting 4000.
  EXPECT_LT(law.state.AEExposure, 4000);
}

TEST(AutoExposureLawTest, NoFlickerStepYetDoesNotDivideByZero) {
  // A flicker step of 0, as before any timing update, must still produce both writes and an
  // exposure of at least 1.
  Law law(100, 60, 200, 20, 0);
  law.Run(60);
  EXPECT_GE(law.settings.ExposureTime, 1);
  EXPECT_EQ(law.sink.Count(), 2);
}

TEST(AutoExposureTest, OffDoesNothing) {
  CameraSettings settings;
  settings.AutoExposure = 0;
  ExposureState state;
  state.AEAverage = 80;
  RecordingSink sink;
  const std::vector<BYTE> image = Image(16, 8, 0, 0, 0);
  RunAutoExposure(image.data(), 16, 8, settings, state, sink);
  EXPECT_EQ(sink.Count(), 0);
  // AEAverage must stay at 80, so with AutoExposure off even the averaging is skipped.
  EXPECT_EQ(state.AEAverage, 80);
}

// One-push white balance from channel sums.
struct BalanceCase {
  DWORD blue, green, red;
  BOOL measured;
  // Expected return value and gains; when the sums are not measured, the gains keep the 1, 2, 3
  // the test starts them with.
  BYTE r, g, b;
};

class WhiteBalanceTest : public ::testing::TestWithParam<BalanceCase> {};

TEST_P(WhiteBalanceTest, GainsFromSums) {
  const BalanceCase c = GetParam();
  BYTE r = 1, g = 2, b = 3;
  EXPECT_EQ(WhiteBalanceFromSums(ChannelSums{c.blue, c.green, c.red}, &r, &g, &b), c.measured);
  EXPECT_EQ(r, c.r);
  EXPECT_EQ(g, c.g);
  EXPECT_EQ(b, c.b);
}

// Each gain is 64 · green / channel, with green fixed at 64. When the largest gain passes 255, all
// three are scaled by 255 / largest, as in 64 · 255 / 256 = 63, and the warm case gives 64 · 1000
// / 500 = 128 and 64 · 1000 / 800 = 80.
INSTANTIATE_TEST_SUITE_P(Cases, WhiteBalanceTest,
                         ::testing::Values(
                             // Equal sums: unity.
                             BalanceCase{64 * 1000, 64 * 1000, 64 * 1000, TRUE, 64, 64, 64},
                             // Red a quarter of green: red gain 256 → 255, the others scaled to 63.
                             BalanceCase{256 * 500, 256 * 500, 64 * 500, TRUE, 255, 63, 63},
                             // Blue a quarter of green, mirrored.
                             BalanceCase{64 * 500, 256 * 500, 256 * 500, TRUE, 63, 63, 255},
                             // Warm scene within range.
                             BalanceCase{64 * 800, 64 * 1000, 64 * 500, TRUE, 128, 64, 80},
                             // Too dark to measure: any channel sum below 64 or no green.
                             BalanceCase{63, 1000, 1000, FALSE, 1, 2, 3},
                             BalanceCase{1000, 1000, 63, FALSE, 1, 2, 3},
                             BalanceCase{1000, 0, 1000, FALSE, 1, 2, 3},
                             // gb · 255 exceeds 32 bits: 50,000,000 · 255 / 100,000,000.
                             BalanceCase{128, 100000000, 64, TRUE, 255, 0, 127}));

TEST(MeasureWhiteBalanceTest, SumsTheWholeImageIntoTheSettings) {
  CameraSettings settings;
  std::vector<BYTE> image = Image(8, 8, 40, 80, 20);
  MeasureWhiteBalance(image.data(), 8, 8, settings);
  EXPECT_EQ(settings.r, 255);  // gr = 5120 / 20 = 256
  EXPECT_EQ(settings.g, 63);
  EXPECT_EQ(settings.b, 127);  // gb = 128, · 255 / 256

  CameraSettings dark;
  image = Image(8, 8, 0, 80, 20);  // no blue at all
  // The zero blue sum is below 64, so the measurement is refused and r, g, b are expected at 105,
  // 64 and 122 rather than measured gains.
  MeasureWhiteBalance(image.data(), 8, 8, dark);
  EXPECT_EQ(dark.r, 105);
  EXPECT_EQ(dark.g, 64);
  EXPECT_EQ(dark.b, 122);
}

}  // namespace
