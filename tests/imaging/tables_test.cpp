/*
 * Checks the table builders and colour matrices against formulas worked out by hand. The tone
 * table applies a gamma power of Gamma/100, then pushes each value away from 128 by Contrast/128
 * of its distance, clamped to 0…255. Each gain table maps i to (i·gain) >> 6, clamped to 255. The
 * remaining tests cover the enhancement and saturation matrices, and ApplyColorMatrix on grey and
 * coloured pixels after the gains.
 */
#include "imaging/tables.h"

#include <gtest/gtest.h>

#include <cmath>

#include "imaging/pipeline_steps.h"

namespace {

using namespace vireo::imaging;

// Gamma 100 is exponent 1 and contrast 0 adds nothing, so every input maps to itself.
TEST(ToneTableTest, GammaOneAndNoContrastIsIdentity) {
  ToneTable tone;
  BuildToneTable(100, 0, &tone);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(tone.value[i], i) << "input " << i;
}

TEST(ToneTableTest, FullContrastLimitsTheEndsAndKeepsMidGrey) {
  ToneTable tone;
  BuildToneTable(100, 100, &tone);
  EXPECT_EQ(tone.value[0], 0);      // 0 − 128·100/128 = −100, limited
  EXPECT_EQ(tone.value[255], 255);  // 255 + 127·100/128 = 354, limited
  EXPECT_EQ(tone.value[128], 128);
  EXPECT_EQ(tone.value[100], 100 - (28 * 100) / 128);  // 79
  EXPECT_EQ(tone.value[150], 150 + (22 * 100) / 128);  // 167
}

// The expectation recomputes the curve: d is 255·(i/255)^2.5 truncated, then moved by 30/128 of
// its distance from 128 with integer division; at i = 255 that gives 255 + 29 = 284, clamped to
// 255, and at i = 0 it gives −30, clamped to 0.
TEST(ToneTableTest, GammaIsTruncatedAndContrastActsOnTheGammaCurve) {
  ToneTable tone;
  BuildToneTable(250, 30, &tone);
  for (int i = 0; i < 256; ++i) {
    const int d = static_cast<int>(255.0 * std::pow(i / 255.0, 2.5));
    const int v = d >= 128 ? d + ((d - 128) * 30) / 128 : d - ((128 - d) * 30) / 128;
    EXPECT_EQ(tone.value[i], v < 0 ? 0 : v > 255 ? 255 : v) << "input " << i;
  }
  BuildToneTable(10, 0, &tone);  // strong brightening
  EXPECT_EQ(tone.value[0], 0);
  EXPECT_EQ(tone.value[1], static_cast<int>(255.0 * std::pow(1 / 255.0, 0.1)));
  EXPECT_EQ(tone.value[255], 255);
}

// Gain 64 is unity, since (i·64) >> 6 = i; with green at 255, input 63 gives 16065 >> 6 = 251 and
// input 65 gives 16575 >> 6 = 258, clamped to 255.
TEST(GainTablesTest, GainOneIsIdentityAndFullGainSaturatesFrom65) {
  GainTables gains;
  BuildGainTables(64, 255, 64, &gains);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(gains.red[i], i);
    EXPECT_EQ(gains.blue[i], i);
    EXPECT_EQ(gains.green[i], i >= 65 ? 255 : (i * 255) >> 6) << "input " << i;
  }
  EXPECT_EQ(gains.green[64], 255);  // 64·255/64 = 255 exactly
  EXPECT_EQ(gains.green[63], 251);
  // Red gain 0 zeroes every input; green 32 halves, so 201·32 >> 6 = 100; blue 96 gives 16320 >> 6
  // = 255 at 170, 256 clamped at 171, and 253 at 169.
  BuildGainTables(0, 32, 96, &gains);
  EXPECT_EQ(gains.red[200], 0);
  EXPECT_EQ(gains.green[201], 100);
  EXPECT_EQ(gains.blue[170], 255);  // exactly 255
  EXPECT_EQ(gains.blue[171], 255);  // 256, limited
  EXPECT_EQ(gains.blue[169], 253);
}

// Saturation 128 is neutral, so the result is the correction matrix scaled by 128 with a zero
// offset row.
TEST(ColorMatrixTest, NeutralSaturationGivesTheCorrectionTimes128) {
  const ColorMatrix c = ColorEnhancementMatrix(kColorMatrix, 128);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) EXPECT_EQ(c.m[row][col], kColorMatrix.m[row][col] * 128);
  }
  for (int col = 0; col < 3; ++col) EXPECT_EQ(c.m[kOffset][col], 0);
}

TEST(ColorMatrixTest, SaturationMatrixFollowsTheLuminanceShares) {
  const ColorMatrix s = SaturationMatrix(0);       // k = 128
  EXPECT_EQ(s.m[kRed][kRed], 39);                  // (128·315) >> 10
  EXPECT_EQ(s.m[kGreen][kBlue], 78);               // (128·624) >> 10
  EXPECT_EQ(s.m[kBlue][kBlue], 10);                // (128·84) >> 10
  const ColorMatrix high = SaturationMatrix(255);  // k = −127, shifts round down
  EXPECT_EQ(high.m[kRed][kGreen], -40);
  EXPECT_EQ(high.m[kGreen][kGreen], 255 - 78);
  EXPECT_EQ(high.m[kBlue][kRed], -11);
  EXPECT_EQ(high.m[kOffset][3], 1);
}

// Grey through the enhancement step with unity gains.
struct GreyCase {
  BYTE saturation;
  BYTE x;
};

class ColorMatrixGreyTest : public ::testing::TestWithParam<GreyCase> {};

// At saturation 128 the red column sums to 128, so red passes unchanged, while green and blue give
// 127·x / 128, e.g. x = 100 gives 99.
TEST_P(ColorMatrixGreyTest, GreyInput) {
  const auto [saturation, x] = GetParam();
  GainTables unity;
  BuildGainTables(64, 64, 64, &unity);
  BYTE pixel[3] = {x, x, x};
  ApplyColorMatrix(pixel, 1, 1, unity, kColorMatrix, saturation);
  if (saturation == 128) {
    EXPECT_EQ(pixel[2], x);                // red column sums to 128
    EXPECT_EQ(pixel[1], (127 * x) / 128);  // green and blue columns sum to 127
    EXPECT_EQ(pixel[0], (127 * x) / 128);
  } else {
    EXPECT_EQ(pixel[0], pixel[1]);  // saturation 0: the same weighted sum everywhere
    EXPECT_EQ(pixel[1], pixel[2]);
  }
}

// The grey levels include 0 and 255, so the rounding and clamping at both ends are covered.
INSTANTIATE_TEST_SUITE_P(Cases, ColorMatrixGreyTest,
                         ::testing::Values(GreyCase{128, 0}, GreyCase{128, 1}, GreyCase{128, 100},
                                           GreyCase{128, 129}, GreyCase{128, 255}, GreyCase{0, 37},
                                           GreyCase{0, 200}, GreyCase{0, 255}));

TEST(ColorMatrixTest, SaturationZeroGivesGreyForAnyColour) {
  GainTables unity;
  BuildGainTables(64, 64, 64, &unity);
  BYTE pixels[] = {10, 200, 30, 255, 0, 0, 0, 255, 0, 0, 0, 255, 90, 91, 250};
  ApplyColorMatrix(pixels, 5, 1, unity, kColorMatrix, 0);
  for (int p = 0; p < 5; ++p) {
    EXPECT_EQ(pixels[3 * p], pixels[3 * p + 1]) << "pixel " << p;
    EXPECT_EQ(pixels[3 * p + 1], pixels[3 * p + 2]) << "pixel " << p;
  }
}

// The gain table is applied before the matrix, and results outside 0…255 are clamped rather than
// wrapped: 320 becomes 255 and negative sums become 0.
TEST(ColorMatrixTest, OutputIsLimitedAndGainsComeFirst) {
  GainTables gains;
  BuildGainTables(128, 64, 64, &gains);  // red doubled before the matrix
  BYTE pixel[3] = {0, 0, 100};           // blue, green, red
  ApplyColorMatrix(pixel, 1, 1, gains, kColorMatrix, 128);
  // red 200: out red = 205·128·200 >> 14 = 320 → 255; green = −63·128·200 >> 14 < 0 → 0.
  EXPECT_EQ(pixel[2], 255);
  EXPECT_EQ(pixel[1], 0);
  EXPECT_EQ(pixel[0], 0);
}

}  // namespace
