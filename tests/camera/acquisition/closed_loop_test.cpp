// Automatic exposure and one-push white balance closing their loops through
// the simulated camera: the pipeline measures delivered frames, the camera
// core writes the results to the sensor, and the sensor renders the next
// frames with them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "camera/camera_core.h"
#include "imaging/exposure.h"
#include "imaging/pipeline_steps.h"
#include "scene.h"
#include "tests/camera/acquisition/acquisition_fixture.h"

namespace {

using vireo::sim::ChartScene;
using vireo::sim::RegisterWrite;

// The brightness measure of the frame the sensor delivers now, taken as the
// exposure law takes it: on the demosaiced image.
int SensorLuma(int W, int H) {
  const std::vector<std::uint8_t> raw = SimCameraTest::Sim().RenderFrame();
  std::vector<BYTE> image(3u * W * H);
  Demosaic(raw.data(), image.data(), W, H);
  return MeasureLuma(image.data(), W, H);
}

struct ExposureCase {
  const char* name;
  WORD exposureTime;
  WORD analogGain;
  BOOL hz;  // 1 = 50 Hz, 0 = 60 Hz
  DWORD processors;
};

class AutoExposureTest : public AcquisitionTest,
                         public ::testing::WithParamInterface<ExposureCase> {};

const ExposureCase kExposureCases[] = {
    {"FarTooDark50Hz", 1, 1, 1, 1},
    {"FarTooBright50Hz", 4000, 80, 1, 1},
    {"FarTooDark60HzWithReader", 1, 1, 0, 4},
    {"FarTooBright60HzWithReader", 4000, 80, 0, 4},
};

INSTANTIATE_TEST_SUITE_P(Starts, AutoExposureTest, ::testing::ValuesIn(kExposureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(AutoExposureTest, SettlesInTheDeadBandWithWholeFlickerSteps) {
  constexpr int kMaxFrames = 150;
  constexpr int kQuietFrames = 10;
  const ExposureCase& start = GetParam();
  CameraCore& core = MakeCore(kFilterModuleProfile, start.processors);
  CameraSettings& settings = core.Settings();
  settings.AutoExposure = 1;
  settings.ExposureTime = start.exposureTime;
  settings.AnalogGain = start.analogGain;
  settings.HZ = start.hz;
  Start(core);
  const int target = settings.AETarget;
  const WORD step = core.Pipeline().Exposure().FlickerStep;
  ASSERT_EQ(step, start.hz ? 116 : 97);  // 1024 × 768 at 24 MHz

  // Every exposure the law writes, and the frame after which it stopped
  // writing for good.
  std::vector<WORD> exposures;
  std::vector<BYTE> out = OutputFor(core);
  int quiet = 0;
  int frames = 0;
  while (quiet < kQuietFrames && frames < kMaxFrames) {
    ASSERT_EQ(GrabNext(core, out, Wake()), 1);
    ++frames;
    const std::vector<RegisterWrite> writes = Sim().RegisterWrites();
    Sim().ClearLogs();
    for (const RegisterWrite& write : writes) {
      if (write.address == 0x09) exposures.push_back(write.value);
    }
    quiet = writes.empty() ? quiet + 1 : 0;
  }
  ASSERT_EQ(quiet, kQuietFrames) << "still adjusting after " << frames << " frames";
  EXPECT_FALSE(exposures.empty());

  // Settled: the averaged measure sits on the target, and the frames the
  // sensor now delivers average into the dead band with it.
  EXPECT_EQ(core.Pipeline().Exposure().AEAverage.Load(), target);
  const int luma = SensorLuma(1024, 768);
  EXPECT_LT(std::abs((luma + target) / 2 - target), 10) << "measure " << luma;

  for (WORD rows : exposures) {
    SCOPED_TRACE(rows);
    EXPECT_GE(rows, 1);
    if (rows >= step) {
      EXPECT_EQ(rows % step, 0);
    }
  }
  EXPECT_EQ(Sim().Register(0x09), settings.ExposureTime.Load());
}

// Mean blue, green and red over the inner half of a chart patch of a frame
// whose rows are reversed and mirrored (VFlip 0, HFlip 1), which holds the
// scene upright from its top row, the lens having turned it on the sensor.
struct Mean {
  double blue, green, red;
};
Mean PatchMean(const std::vector<BYTE>& image, int W, int H, int patch) {
  double u, v, halfU, halfV;
  ChartScene::PatchCentre(patch, &u, &v);
  ChartScene::PatchHalfSize(&halfU, &halfV);
  const int x0 = static_cast<int>((u - halfU / 2) * W), x1 = static_cast<int>((u + halfU / 2) * W);
  const int y0 = static_cast<int>((v - halfV / 2) * H), y1 = static_cast<int>((v + halfV / 2) * H);
  double sum[3] = {0, 0, 0};
  int count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      for (int c = 0; c < 3; ++c) sum[c] += image[3 * (static_cast<size_t>(y) * W + x) + c];
      ++count;
    }
  }
  return {sum[0] / count, sum[1] / count, sum[2] / count};
}

// The grey steps of the chart that are neither black nor clipped.
constexpr int kGreyPatches[] = {ChartScene::kWhitePatch, ChartScene::kWhitePatch + 1,
                                ChartScene::kMidGreyPatch, ChartScene::kMidGreyPatch + 1};

TEST_F(AcquisitionTest, OnePushWhiteBalanceNeutralisesTheIlluminant) {
  constexpr double kLevels = 4;
  CameraCore& core = MakeCore(kFilterModuleProfile, 4);
  CameraSettings& settings = core.Settings();
  settings.VFlip = 0;
  settings.HFlip = 1;
  // Half the default exposure: no photosite clips, so the grey-world sums see
  // the illuminant undistorted.
  settings.ExposureTime = 150;
  core.SetWhiteBalance(0, 64, 64, 64);
  Start(core);
  std::vector<BYTE> out = OutputFor(core);

  // Unity gains show the warm light: red and blue well below green.
  ASSERT_EQ(GrabNext(core, out, Wake()), 1);
  const Mean tinted = PatchMean(out, 1024, 768, ChartScene::kMidGreyPatch);
  EXPECT_GT(tinted.green - tinted.red, 20);
  EXPECT_GT(tinted.green - tinted.blue, 20);

  settings.bAutoWB = 1;
  ASSERT_EQ(GrabNext(core, out, Wake()), 1);
  EXPECT_EQ(settings.bAutoWB.Load(), 0);
  EXPECT_EQ(settings.g.Load(), 64);
  EXPECT_GT(settings.r.Load(), 64);
  EXPECT_GT(settings.b.Load(), settings.r.Load());

  for (int frame = 0; frame < 2; ++frame) {
    if (frame == 1) {
      ASSERT_EQ(GrabNext(core, out, Wake()), 1);
    }
    for (int patch : kGreyPatches) {
      SCOPED_TRACE(testing::Message() << "frame " << frame << " patch " << patch);
      const Mean grey = PatchMean(out, 1024, 768, patch);
      EXPECT_GT(grey.green, 10);
      EXPECT_NEAR(grey.red, grey.green, kLevels);
      EXPECT_NEAR(grey.blue, grey.green, kLevels);
    }
  }
}

}  // namespace
