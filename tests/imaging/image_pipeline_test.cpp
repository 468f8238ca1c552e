#include "imaging/image_pipeline.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/imaging/pipeline_comparison.h"

namespace {

using namespace vireo::imaging::testing;
using vireo::imaging::PixelKernel;
using vireo::imaging::PixelKernelAvailable;
using vireo::imaging::PixelKernelName;

// Every combination of mono, colour enhancement, VFlip, HFlip, automatic
// exposure and a pending white balance, at every size, on random frames and
// random settings: the fast path on every kernel this processor runs
// (AVX-512, AVX2, the plain C++ kernel) gives the bytes and side effects of
// the reference. Row bands on several threads are held to the same in the
// threaded suite.
class EquivalenceTest : public ::testing::TestWithParam<ResolutionMode> {};

TEST_P(EquivalenceTest, FastPathMatchesReferenceForEveryFlagCombination) {
  const ResolutionMode size = GetParam();
  const int W = ResolutionWidth(size);
  const int H = ResolutionHeight(size);
  for (int flags = 0; flags < 64; ++flags) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    std::mt19937 random(static_cast<unsigned>(1000 * size + flags));
    const CameraSettings settings = RandomSettings(random, flags, size);
    const int lo = std::uniform_int_distribution<int>(0, 200)(random);
    const int hi = std::uniform_int_distribution<int>(lo, 255)(random);
    const std::vector<BYTE> raw = RandomFrame(random, W, H, lo, hi);
    const DefectList defects = RandomDefects(random, W, H);
    const BYTE aeAverage = static_cast<BYTE>(std::uniform_int_distribution<int>(0, 255)(random));

    Camera reference(settings, aeAverage, {});
    reference.pipeline.UpdateExposureTiming(size);
    reference.pipeline.Defects() = defects;
    std::vector<BYTE> referenceRaw = raw;
    std::vector<BYTE> referenceOut(3 * raw.size(), 0xEE);
    reference.pipeline.ProcessFrameReference(referenceRaw.data(), referenceOut.data(), W, H);

    for (PixelKernel kernel : AvailableKernels()) {
      SCOPED_TRACE(PixelKernelName(kernel));
      Camera fast(settings, aeAverage, KernelOptions(kernel));
      ASSERT_EQ(fast.pipeline.Kernel(), kernel);
      fast.pipeline.UpdateExposureTiming(size);
      fast.pipeline.Defects() = defects;
      std::vector<BYTE> fastRaw = raw;
      std::vector<BYTE> fastOut(3 * raw.size(), 0x11);
      fast.pipeline.ProcessFrame(fastRaw.data(), fastOut.data(), W, H);
      EXPECT_TRUE(fastRaw == referenceRaw) << "defect correction differs";
      ASSERT_TRUE(fastOut == referenceOut) << FirstDifference(fastOut, referenceOut, W);
      ExpectSameSideEffects(fast, reference);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, EquivalenceTest, ::testing::Values(0, 1, 2));

// Which kernel a pipeline runs: the fastest the processor has, unless the
// options or VIREO_SIMD ask for another; a kernel the processor lacks gives
// way to the next slower one.
TEST(ImagePipelineTest, ChoosesTheKernel) {
  const PixelKernel fastest = AvailableKernels().back();
  struct Case {
    const char* environment;  // nullptr: unset
    BOOL allowSimd;
    PixelKernel asked;
    PixelKernel expected;
  };
  const auto best = [](PixelKernel kernel) {
    if (kernel == PixelKernel::kAvx512 && !PixelKernelAvailable(kernel))
      kernel = PixelKernel::kAvx2;
    if (kernel == PixelKernel::kAvx2 && !PixelKernelAvailable(kernel))
      kernel = PixelKernel::kPortable;
    return kernel;
  };
  const Case cases[] = {
      {nullptr, TRUE, PixelKernel::kAuto, fastest},
      {nullptr, FALSE, PixelKernel::kAuto, PixelKernel::kPortable},
      {nullptr, FALSE, PixelKernel::kAvx512, PixelKernel::kPortable},
      {nullptr, TRUE, PixelKernel::kPortable, PixelKernel::kPortable},
      {nullptr, TRUE, PixelKernel::kAvx2, best(PixelKernel::kAvx2)},
      {nullptr, TRUE, PixelKernel::kAvx512, best(PixelKernel::kAvx512)},
      {"none", TRUE, PixelKernel::kAuto, PixelKernel::kPortable},
      {"avx2", TRUE, PixelKernel::kAuto, best(PixelKernel::kAvx2)},
      {"avx512", TRUE, PixelKernel::kAuto, best(PixelKernel::kAvx512)},
      {"unknown", TRUE, PixelKernel::kAuto, fastest},
      // The options of a test or a measurement win over the environment.
      {"none", TRUE, PixelKernel::kAvx2, best(PixelKernel::kAvx2)},
      {"avx2", FALSE, PixelKernel::kAuto, PixelKernel::kPortable},
  };
  const char* saved = std::getenv("VIREO_SIMD");
  const std::string savedValue = saved != nullptr ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.environment != nullptr ? c.environment : "(unset)") + " " +
                 PixelKernelName(c.asked) + (c.allowSimd ? "" : " no SIMD"));
    if (c.environment != nullptr) {
      setenv("VIREO_SIMD", c.environment, 1);
    } else {
      unsetenv("VIREO_SIMD");
    }
    CameraSettings settings;
    TestLock lock;
    RecordingSink sink;
    ImagePipelineOptions options;
    options.allowSimd = c.allowSimd;
    options.kernel = c.asked;
    ImagePipeline pipeline(settings, lock, sink, 100, options);
    EXPECT_EQ(PixelKernelName(pipeline.Kernel()), std::string(PixelKernelName(c.expected)));
    EXPECT_EQ(pipeline.UsesSimd(), c.expected != PixelKernel::kPortable ? TRUE : FALSE);
  }
  if (saved != nullptr) {
    setenv("VIREO_SIMD", savedValue.c_str(), 1);
  } else {
    unsetenv("VIREO_SIMD");
  }
}

// Frames narrower than two vector steps, widths that are not a multiple of
// a step and odd sizes, on every kernel.
TEST(ImagePipelineTest, OddAndSmallSizesMatchReference) {
  const std::pair<int, int> sizes[] = {{1, 1},   {2, 3},   {3, 2},    {5, 7},   {33, 4},
                                       {65, 3},  {66, 9},  {67, 5},   {95, 6},  {97, 7},
                                       {127, 4}, {129, 5}, {130, 11}, {160, 3}, {321, 17}};
  for (const auto& [W, H] : sizes) {
    for (int flags : {0, 3, 12, 18, 21, 42, 63}) {
      SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(H) + " flags " + std::to_string(flags));
      std::mt19937 random(static_cast<unsigned>(W * 31 + H * 7 + flags));
      const CameraSettings settings = RandomSettings(random, flags, 1);
      const std::vector<BYTE> raw = RandomFrame(random, W, H);
      Camera reference(settings, 100, {});
      reference.pipeline.UpdateExposureTiming(1);
      std::vector<BYTE> rawA = raw;
      std::vector<BYTE> outA(3 * raw.size(), 0xEE);
      reference.pipeline.ProcessFrameReference(rawA.data(), outA.data(), W, H);
      for (PixelKernel kernel : AvailableKernels()) {
        SCOPED_TRACE(PixelKernelName(kernel));
        Camera fast(settings, 100, KernelOptions(kernel));
        fast.pipeline.UpdateExposureTiming(1);
        std::vector<BYTE> rawB = raw;
        std::vector<BYTE> outB(3 * raw.size(), 0x11);
        fast.pipeline.ProcessFrame(rawB.data(), outB.data(), W, H);
        ASSERT_TRUE(outA == outB) << FirstDifference(outB, outA, W);
        ExpectSameSideEffects(fast, reference);
      }
    }
  }
}

// Automatic exposure over a run of frames from dark to bright scenes: the
// control law sees the same measures and asks for the same writes.
TEST(ImagePipelineTest, AutoExposureRunMatchesReference) {
  const int W = 640, H = 480;
  CameraSettings settings;
  settings.eVireoSize = 2;
  settings.AutoExposure = 1;
  settings.ExposureTime = 40;
  settings.AnalogGain = 4;
  Camera reference(settings, 80, {});
  Camera fast(settings, 80, {1, TRUE});
  reference.pipeline.UpdateExposureTiming(2);
  fast.pipeline.UpdateExposureTiming(2);
  std::mt19937 random(11);
  for (int frame = 0; frame < 40; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const int level = frame < 15 ? 2 : frame < 25 ? 250 : 90;  // black, white, middle
    std::vector<BYTE> raw =
        RandomFrame(random, W, H, level > 5 ? level - 5 : 0, level + 5 > 255 ? 255 : level + 5);
    std::vector<BYTE> rawB = raw;
    std::vector<BYTE> outA(3 * raw.size()), outB(3 * raw.size());
    reference.sink.Clear();
    fast.sink.Clear();
    reference.pipeline.ProcessFrameReference(raw.data(), outA.data(), W, H);
    fast.pipeline.ProcessFrame(rawB.data(), outB.data(), W, H);
    ASSERT_TRUE(outA == outB);
    ExpectSameSideEffects(fast, reference);
  }
  EXPECT_NE(fast.settings.ExposureTime, 40);  // the law did act
}

// The tables a frame derives from the settings (the composed gain-and-tone
// tables, the enhancement matrix) follow every change made between frames:
// a new tone curve, new gains, a new saturation, a path switch.
TEST(ImagePipelineTest, SettingChangesBetweenFramesApplyToTheNextFrame) {
  const int W = 160, H = 12;
  std::mt19937 random(5);
  const std::vector<BYTE> raw = RandomFrame(random, W, H);
  for (PixelKernel kernel : AvailableKernels()) {
    SCOPED_TRACE(PixelKernelName(kernel));
    CameraSettings initial;
    initial.AutoExposure = 0;
    Camera fast(initial, 100, KernelOptions(kernel));
    Camera reference(initial, 100, {});
    for (int frame = 0; frame < 12; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      for (Camera* camera : {&fast, &reference}) {
        SettingsLockHolder hold(camera->lock);
        CameraSettings& s = camera->settings;
        switch (frame % 4) {
          case 0:
            s.Gamma = static_cast<BYTE>(40 + 20 * frame);
            camera->pipeline.BuildToneTable();
            break;
          case 1:
            s.r = static_cast<BYTE>(30 + 17 * frame);
            s.b = static_cast<BYTE>(200 - 9 * frame);
            camera->pipeline.BuildGainTables();
            break;
          case 2:
            s.Saturation = static_cast<BYTE>(frame * 23);
            break;
          case 3:
            s.EnableSaturation = s.EnableSaturation ? 0 : 1;
            break;
        }
      }
      std::vector<BYTE> rawA = raw, rawB = raw;
      std::vector<BYTE> outA(3 * raw.size(), 0xEE), outB(3 * raw.size(), 0x11);
      reference.pipeline.ProcessFrameReference(rawA.data(), outA.data(), W, H);
      fast.pipeline.ProcessFrame(rawB.data(), outB.data(), W, H);
      ASSERT_TRUE(outA == outB) << FirstDifference(outB, outA, W);
    }
  }
}

TEST(ImagePipelineTest, WhiteBalanceRequestAppliesItsGainsToTheSameFrame) {
  const int W = 64 + 2, H = 6;
  CameraSettings settings;
  settings.AutoExposure = 0;
  settings.EnableSaturation = 0;
  settings.Gamma = 100;
  settings.Contrast = 0;
  settings.VFlip = 1;
  settings.HFlip = 0;
  settings.r = 10;
  settings.g = 200;
  settings.b = 30;
  settings.bAutoWB = 1;
  Camera camera(settings, 100, {1, TRUE});
  // A uniform grey frame: the interior is grey, the measurement gives 64/64/64
  // and the frame comes out unchanged.
  std::vector<BYTE> raw(static_cast<size_t>(W) * H, 100);
  std::vector<BYTE> out(3 * raw.size());
  camera.pipeline.ProcessFrame(raw.data(), out.data(), W, H);
  EXPECT_EQ(camera.settings.bAutoWB, 0);
  EXPECT_EQ(camera.settings.r, 64);
  EXPECT_EQ(camera.settings.g, 64);
  EXPECT_EQ(camera.settings.b, 64);
  for (int i = 1; i + 1 < H; ++i) {
    for (int j = 1; j + 1 < W; ++j) {
      const BYTE* p = out.data() + 3 * (i * W + j);
      ASSERT_TRUE(p[0] == 100 && p[1] == 100 && p[2] == 100) << i << "," << j;
    }
  }
  EXPECT_EQ(camera.pipeline.Gains().red[100], 100);

  // A frame too dark to measure clears the request and keeps the gains.
  camera.settings.r = 70;
  camera.settings.bAutoWB = 1;
  std::fill(raw.begin(), raw.end(), 0);
  camera.pipeline.ProcessFrame(raw.data(), out.data(), W, H);
  EXPECT_EQ(camera.settings.bAutoWB, 0);
  EXPECT_EQ(camera.settings.r, 70);
  EXPECT_EQ(camera.pipeline.Gains().red[64], 70);  // rebuilt all the same
}

// A raw-to-RGB step of the camera's own choosing: each 2 × 2 cell's
// photosites copied to all four pixels (nothing like the bilinear step).
void CellCopyRawToRgb(const BYTE* raw, BYTE* out, int W, int H) {
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const int cellX = x & ~1;
      const int cellY = y & ~1;
      auto at = [&](int dx, int dy) {
        const int sx = cellX + dx < W ? cellX + dx : cellX;
        const int sy = cellY + dy < H ? cellY + dy : cellY;
        return raw[static_cast<size_t>(sy) * W + sx];
      };
      BYTE* pixel = out + 3 * (static_cast<size_t>(y) * W + x);
      pixel[0] = at(0, 1);  // G R / B G: blue below the first green
      pixel[1] = at(0, 0);
      pixel[2] = at(1, 0);
    }
  }
}

TEST(ImagePipelineTest, ChosenRawToRgbStepRunsInTheDemosaicsPlaceUntilBilinearIsChosenAgain) {
  constexpr int W = 66, H = 10;
  for (int flags : {0, 12, 21, 63}) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    std::mt19937 random(static_cast<unsigned>(flags + 5));
    const CameraSettings settings = RandomSettings(random, flags, 1);
    const std::vector<BYTE> raw = RandomFrame(random, W, H);
    Camera expected(settings, 100, {});
    Camera chosen(settings, 100, {1, TRUE});
    expected.pipeline.UpdateExposureTiming(1);
    chosen.pipeline.UpdateExposureTiming(1);
    EXPECT_EQ(chosen.pipeline.RawToRgb(), nullptr);

    chosen.pipeline.SetRawToRgb(&CellCopyRawToRgb);
    EXPECT_EQ(chosen.pipeline.RawToRgb(), &CellCopyRawToRgb);
    std::vector<BYTE> rawA = raw, rawB = raw;
    std::vector<BYTE> outA(3 * raw.size(), 0xEE), outB(3 * raw.size(), 0x11);
    // The expectation: the single steps with the chosen step in the
    // demosaic's place, on tables built from the same settings.
    const PipelineState state{expected.settings,
                              expected.lock,
                              expected.sink,
                              const_cast<ToneTable&>(expected.pipeline.Tone()),
                              const_cast<GainTables&>(expected.pipeline.Gains()),
                              expected.pipeline.Exposure(),
                              expected.pipeline.Defects()};
    ReferenceProcessFrame(state, rawA.data(), outA.data(), W, H, &CellCopyRawToRgb);
    chosen.pipeline.ProcessFrame(rawB.data(), outB.data(), W, H);
    ASSERT_TRUE(outA == outB) << FirstDifference(outB, outA, W);
    ExpectSameSideEffects(chosen, expected);

    // Bilinear again: the fused path, which gives other bytes for the frame.
    chosen.pipeline.SetRawToRgb(nullptr);
    Camera bilinear(chosen.settings, chosen.pipeline.Exposure().AEAverage, {});
    bilinear.pipeline.UpdateExposureTiming(1);
    std::vector<BYTE> rawC = raw, rawD = raw;
    std::vector<BYTE> outC(3 * raw.size(), 0xEE), outD(3 * raw.size(), 0x11);
    bilinear.pipeline.ProcessFrameReference(rawC.data(), outC.data(), W, H);
    chosen.pipeline.ProcessFrame(rawD.data(), outD.data(), W, H);
    ASSERT_TRUE(outC == outD) << FirstDifference(outD, outC, W);
    EXPECT_FALSE(outD == outB);
  }
}

}  // namespace
