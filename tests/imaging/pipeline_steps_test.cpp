/*
 * Tests the single pipeline steps on small frames whose results can be checked by hand: demosaic
 * at each site type, black borders and uniform interiors, the mono weights, row flip and mirror,
 * repacking for transfer, and the reference chain's row order, mono path and lock use. Pixel reads
 * an output image as three bytes per pixel in blue, green, red order. Chain builds its tone and
 * gain tables from the settings once, when it is constructed, and then runs ReferenceProcessFrame
 * on them. A test that changes gain or tone settings afterwards must rebuild the tables itself, as
 * the mono test does.
 */
#include "imaging/pipeline_steps.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/imaging/pipeline_test_support.h"

namespace {

using vireo::imaging::testing::RandomFrame;
using vireo::imaging::testing::RecordingSink;
using vireo::imaging::testing::TestLock;

// Address of the pixel at row i, column j in a three-byte-per-pixel image of width W; the size_t
// cast keeps i·W from overflowing int on large frames.
const BYTE* Pixel(const std::vector<BYTE>& image, int W, int i, int j) {
  return image.data() + 3 * (static_cast<size_t>(i) * W + j);
}

// The four checked pixels are the interior sites of a 4×4 pattern, one of each site type, so each
// expectation pins the neighbourhood that type draws on; border pixels are left to the size test.
TEST(DemosaicTest, EachSiteTypeUsesItsNeighbourhood) {
  const std::vector<BYTE> raw = {3,   200, 17,  90,  //
                                 45,  8,   250, 33,  //
                                 129, 77,  1,   64,  //
                                 5,   61,  222, 140};
  std::vector<BYTE> out(3 * 16, 0xEE);
  Demosaic(raw.data(), out.data(), 4, 4);
  struct Expected {
    int i, j, blue, green, red;
  } cases[] = {
      {1, 1, 147, 12, 138},  // green on a blue row
      {1, 2, 250, 14, 107},  // blue
      {2, 1, 130, 49, 77},   // red
      {2, 2, 236, 17, 70},   // green on a red row
  };
  for (const Expected& e : cases) {
    const BYTE* p = Pixel(out, 4, e.i, e.j);
    EXPECT_EQ(p[0], e.blue) << e.i << "," << e.j;
    EXPECT_EQ(p[1], e.green) << e.i << "," << e.j;
    EXPECT_EQ(p[2], e.red) << e.i << "," << e.j;
  }
}

class DemosaicSizeTest : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(DemosaicSizeTest, BordersAreBlackAndAUniformFrameStaysUniformInside) {
  const auto [W, H] = GetParam();
  std::mt19937 random(W * 1000 + H);
  // Photosites are drawn from 1…255, so a zero on the border can only come from the step and never
  // from the input.
  std::vector<BYTE> raw = RandomFrame(random, W, H, 1, 255);
  std::vector<BYTE> out(3 * static_cast<size_t>(W) * H, 0xEE);
  Demosaic(raw.data(), out.data(), W, H);
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      // On the 2×2 and 1×3 sizes every pixel is a border pixel, and the interior loop below then
      // runs zero times.
      if (i == 0 || j == 0 || i == H - 1 || j == W - 1) {
        const BYTE* p = Pixel(out, W, i, j);
        ASSERT_EQ(p[0] | p[1] | p[2], 0) << i << "," << j;
      }
    }
  }
  // The ends 0 and 255 catch overflow or rounding in the averaging; every interior pixel must
  // reproduce v exactly in all three bytes.
  for (BYTE v : {BYTE{0}, BYTE{1}, BYTE{128}, BYTE{255}}) {
    std::fill(raw.begin(), raw.end(), v);
    Demosaic(raw.data(), out.data(), W, H);
    for (int i = 1; i + 1 < H; ++i) {
      for (int j = 1; j + 1 < W; ++j) {
        const BYTE* p = Pixel(out, W, i, j);
        ASSERT_TRUE(p[0] == v && p[1] == v && p[2] == v)
            << "value " << int{v} << " at " << i << "," << j;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DemosaicSizeTest,
                         ::testing::Values(std::pair{640, 480}, std::pair{7, 5}, std::pair{2, 2},
                                           std::pair{1, 3}));

TEST(ConvertToMonoTest, WeightedSumIntoAllThreeBytes) {
  // Five pixels in blue, green, red order; the first, b 10, g 20, r 30, gives (110 + 1180 + 900) /
  // 100 = 21, and the last, b 99, gives 1089 / 100 = 10.
  std::vector<BYTE> image = {10, 20, 30, 255, 255, 255, 1, 1, 1, 0, 1, 0, 99, 0, 0};
  ConvertToMono(image.data(), 5, 1);
  const BYTE grey[] = {21, 255, 1, 0, 10};  // (11·b + 30·r + 59·g) / 100
  for (int p = 0; p < 5; ++p) {
    EXPECT_EQ(image[3 * p], grey[p]);
    EXPECT_EQ(image[3 * p + 1], grey[p]);
    EXPECT_EQ(image[3 * p + 2], grey[p]);
  }
}

// Byte k holds (7·k + 1) mod 256, so neighbouring bytes differ and a byte moved to the wrong place
// shows up; bytes 0, 1 and 2 are 1, 8 and 15.
std::vector<BYTE> Numbered(int W, int H) {
  std::vector<BYTE> image(3 * static_cast<size_t>(W) * H);
  for (size_t k = 0; k < image.size(); ++k) image[k] = static_cast<BYTE>(k * 7 + 1);
  return image;
}

class RowOrderTest : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(RowOrderTest, FlipReversesRowsAndMirrorReversesPixels) {
  const auto [W, H] = GetParam();
  const std::vector<BYTE> original = Numbered(W, H);
  std::vector<BYTE> flipped = original;
  FlipRows(flipped.data(), W, H);
  std::vector<BYTE> mirrored = original;
  MirrorRows(mirrored.data(), W, H);
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(Pixel(flipped, W, i, j)[c], Pixel(original, W, H - 1 - i, j)[c]);
        EXPECT_EQ(Pixel(mirrored, W, i, j)[c], Pixel(original, W, i, W - 1 - j)[c]);
      }
    }
  }
}

// The 6×1 frame has a single row and the 1×1 frame a single pixel, so flipping or mirroring must
// leave those unchanged.
INSTANTIATE_TEST_SUITE_P(Sizes, RowOrderTest,
                         ::testing::Values(std::pair{4, 4}, std::pair{3, 5}, std::pair{1, 1},
                                           std::pair{6, 1}));

TEST(RepackForTransferTest, WithoutSwapCopiesAsItIs) {
  const std::vector<BYTE> src = Numbered(5, 3);
  std::vector<BYTE> dst(src.size(), 0);
  RepackForTransfer(src.data(), dst.data(), 5, 3, FALSE);
  EXPECT_EQ(dst, src);
  // The source is left untouched as well as copied.
  EXPECT_EQ(src, Numbered(5, 3));
}

TEST(RepackForTransferTest, WithSwapReversesRowsAndExchangesRedAndBlue) {
  const int W = 5, H = 3;
  const std::vector<BYTE> src = Numbered(W, H);
  std::vector<BYTE> dst(src.size(), 0);
  // With the swap flag the destination gets the rows in reverse order and bytes 0 and 2 of each
  // pixel exchanged, while the green byte stays in place.
  RepackForTransfer(src.data(), dst.data(), W, H, TRUE);
  EXPECT_EQ(src, Numbered(W, H));                 // the finished frame is unchanged
  EXPECT_EQ(dst[0], Pixel(src, W, H - 1, 0)[2]);  // first byte: red of the last row's first pixel
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      EXPECT_EQ(Pixel(dst, W, i, j)[0], Pixel(src, W, H - 1 - i, j)[2]);
      EXPECT_EQ(Pixel(dst, W, i, j)[1], Pixel(src, W, H - 1 - i, j)[1]);
      EXPECT_EQ(Pixel(dst, W, i, j)[2], Pixel(src, W, H - 1 - i, j)[0]);
    }
  }
}

// The whole chain on the reference steps.
struct Chain {
  CameraSettings settings;
  TestLock lock;
  RecordingSink sink;
  ToneTable tone;
  GainTables gains;
  ExposureState exposure;
  DefectList defects;

  // Auto exposure is off, and the tables come from the default settings once, so a later change to
  // r, g, b, Gamma or Contrast has no effect until its table is rebuilt.
  Chain() {
    settings.AutoExposure = 0;
    BuildToneTable(settings.Gamma, settings.Contrast, &tone);
    BuildGainTables(settings.r, settings.g, settings.b, &gains);
  }
  // raw is taken by value so each run starts from the caller's unmodified frame; the output is
  // prefilled with 0xEE so bytes the chain never writes show up.
  std::vector<BYTE> Run(std::vector<BYTE> raw, int W, int H) {
    std::vector<BYTE> out(3 * raw.size(), 0xEE);
    ReferenceProcessFrame({settings, lock, sink, tone, gains, exposure, defects}, raw.data(),
                          out.data(), W, H);
    return out;
  }
};

TEST(ReferenceProcessFrameTest, RowOrderAndMirrorFollowTheFlags) {
  const int W = 8, H = 6;
  std::mt19937 random(3);
  const std::vector<BYTE> raw = RandomFrame(random, W, H);
  Chain chain;
  chain.settings.VFlip = 1;
  chain.settings.HFlip = 0;
  // VFlip 1 with HFlip 0 keeps rows in sensor order and serves as the baseline for the other two
  // runs.
  const std::vector<BYTE> sensorOrder = chain.Run(raw, W, H);

  chain.settings.VFlip = 0;  // bottom-up: sensor row i is output row H − 1 − i
  chain.settings.HFlip = 0;
  const std::vector<BYTE> bottomUp = chain.Run(raw, W, H);
  chain.settings.VFlip = 1;
  chain.settings.HFlip = 1;
  const std::vector<BYTE> mirrored = chain.Run(raw, W, H);
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(Pixel(bottomUp, W, H - 1 - i, j)[c], Pixel(sensorOrder, W, i, j)[c]);
        ASSERT_EQ(Pixel(mirrored, W, i, W - 1 - j)[c], Pixel(sensorOrder, W, i, j)[c]);
      }
    }
  }
  // The second sensor row's interior is not black, and lands last but one.
  EXPECT_NE(Pixel(bottomUp, W, H - 2, 3)[0] | Pixel(bottomUp, W, H - 2, 3)[1], 0);
}

TEST(ReferenceProcessFrameTest, MonoSkipsGainsButNotTheToneTable) {
  const int W = 6, H = 4;
  std::mt19937 random(5);
  const std::vector<BYTE> raw = RandomFrame(random, W, H);
  Chain chain;
  chain.settings.WhiteBlack = 1;
  chain.settings.r = 255;  // would change the image if applied
  // The gain tables are rebuilt with red at 255 as well, so the table itself, and not only the
  // setting, would change the output if the mono path applied it.
  BuildGainTables(255, 64, 64, &chain.gains);
  BuildToneTable(200, 0, &chain.tone);
  chain.settings.VFlip = 1;
  chain.settings.HFlip = 0;
  const std::vector<BYTE> out = chain.Run(raw, W, H);

  // Expected chain: demosaic, mono conversion, then the tone table on every byte, with no gains
  // and, since VFlip is 1, no row reversal.
  std::vector<BYTE> expected(3 * raw.size());
  Demosaic(raw.data(), expected.data(), W, H);
  ConvertToMono(expected.data(), W, H);
  for (BYTE& b : expected) b = chain.tone.value[b];
  EXPECT_EQ(out, expected);
  for (size_t p = 0; p < out.size(); p += 3) {
    EXPECT_EQ(out[p], out[p + 1]);
    EXPECT_EQ(out[p + 1], out[p + 2]);
  }
}

// The colour step (gain tables, colour settings) and the tone step each read
// what the setters rebuild under the lock on other threads.
TEST(ReferenceProcessFrameTest, ColourAndToneStepsTakeTheSettingsLock) {
  Chain chain;
  std::vector<BYTE> raw(16, 9);
  chain.Run(raw, 4, 4);
  // Exactly two acquisitions, one for each locking step, and the lock is released again by the
  // time the chain returns.
  EXPECT_EQ(chain.lock.Acquisitions(), 2);
  EXPECT_FALSE(chain.lock.HeldHere());
}

}  // namespace
