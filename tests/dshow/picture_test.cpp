// The picture a user sees: the simulated camera's chart through the capture
// filter with every setting at its default, after automatic exposure has
// settled, at every size. Greys must come out neutral, nothing but the
// white patch may clip, colours keep their order around the hue circle, and
// one-push white balance on the chart lands near the default gains and
// keeps the greys neutral.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "scene.h"
#include "tests/dshow/filter_fixture.h"

namespace vireo::dshow_test {
namespace {

using vireo::sim::ChartScene;

// Keeps a copy of the latest frame the grabber hands over.
class FrameKeeper final : public ISampleGrabberCB {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
      *ppv = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG length = sample->GetActualDataLength();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (data != nullptr && length > 0) frame_.assign(data, data + length);
      ++count_;
    }
    changed_.notify_all();
    return S_OK;
  }

  // Waits for a frame after the ones seen so far; returns a copy of it.
  bool Next(std::vector<BYTE>* frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    const long seen = count_;
    if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ > seen; })) {
      return false;
    }
    *frame = frame_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<BYTE> frame_;
  long count_ = 0;
};

struct PatchReading {
  double red = 0, green = 0, blue = 0;
  double clippedShare = 0;  // pixels with a channel at 0 or 255
};

// The part of the scene a picture shows, in the scene's coordinates.
struct Field {
  double left = 0, top = 0, width = 1, height = 1;
};
Field g_field;

// The inner half of a chart patch in a bottom-up BGR frame that shows the
// scene upright (the default flips).
PatchReading ReadPatch(const std::vector<BYTE>& frame, int W, int H, int patch) {
  double u, v, halfU, halfV;
  ChartScene::PatchCentre(patch, &u, &v);
  ChartScene::PatchHalfSize(&halfU, &halfV);
  u = (u - g_field.left) / g_field.width;
  v = (v - g_field.top) / g_field.height;
  halfU /= g_field.width;
  halfV /= g_field.height;
  const int x0 = static_cast<int>((u - halfU / 2) * W), x1 = static_cast<int>((u + halfU / 2) * W);
  const int y0 = static_cast<int>((v - halfV / 2) * H), y1 = static_cast<int>((v + halfV / 2) * H);
  double sum[3] = {0, 0, 0};
  long count = 0, clipped = 0;
  for (int y = y0; y < y1; ++y) {
    const BYTE* row = frame.data() + static_cast<size_t>(H - 1 - y) * W * 3;
    for (int x = x0; x < x1; ++x) {
      const BYTE* p = row + 3 * x;
      for (int c = 0; c < 3; ++c) sum[c] += p[c];
      if (std::min({p[0], p[1], p[2]}) == 0 || std::max({p[0], p[1], p[2]}) == 255) ++clipped;
      ++count;
    }
  }
  return {sum[2] / count, sum[1] / count, sum[0] / count, static_cast<double>(clipped) / count};
}

// Hue angle in degrees, 0 … 360.
double Hue(double r, double g, double b) {
  return std::fmod(std::atan2(std::sqrt(3.0) * (g - b), 2 * r - g - b) * 180 / M_PI + 360, 360);
}

constexpr int kWhite = ChartScene::kWhitePatch;
constexpr int kGreys[] = {kWhite + 1, kWhite + 2, kWhite + 3, kWhite + 4, kWhite + 5};
constexpr double kNeutralLevels = 4;

void ExpectNeutral(const std::vector<BYTE>& frame, int W, int H) {
  for (int patch : kGreys) {
    SCOPED_TRACE(::testing::Message() << "grey patch " << patch);
    const PatchReading grey = ReadPatch(frame, W, H, patch);
    EXPECT_NEAR(grey.red, grey.green, kNeutralLevels);
    EXPECT_NEAR(grey.blue, grey.green, kNeutralLevels);
  }
}

struct PictureCase {
  const char* name;
  INT size;
  int width, height;
  Field field;
};

class PictureTest : public FilterTest, public ::testing::WithParamInterface<PictureCase> {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    Sim().SetNoise(true);
  }
  // Outlives the grabber, which holds it until the graph goes (TearDown).
  FrameKeeper keeper;
};

// 640 × 480 reads a 1920 × 1440 window of the array in steps of 3, which
// leaves out the scene's left 128 and top 96 photosites.
const PictureCase kPictureCases[] = {
    {"Full2048x1536", 0, 2048, 1536, {}},
    {"Half1024x768", 1, 1024, 768, {}},
    {"Small640x480", 2, 640, 480, {128.0 / 2048, 96.0 / 1536, 1920.0 / 2048, 1440.0 / 1536}},
};

INSTANTIATE_TEST_SUITE_P(Sizes, PictureTest, ::testing::ValuesIn(kPictureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(PictureTest, DefaultSettingsRenderTheChartFaithfully) {
  const PictureCase& size = GetParam();
  const int W = size.width, H = size.height;
  g_field = size.field;
  Ref<IBaseFilter> filter = CreateFilter();
  ASSERT_TRUE(filter);
  Ref<IVireo> vireo = Query<IVireo>(filter.Get(), IID_IVireo);
  ASSERT_TRUE(vireo);
  ASSERT_EQ(vireo->SetVideoSize(size.size), S_OK);
  BuildGraph(filter.Get());
  ASSERT_EQ(grabber_->SetCallback(&keeper, 0), S_OK);
  Ref<IPin> out = OutputPin(filter.Get());
  ASSERT_EQ(Connect(out.Get()), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);

  // Settled: the law has left exposure and gain alone for a dozen frames.
  std::vector<BYTE> frame;
  BOOL autoExposure = 0;
  BYTE target = 0;
  WORD exposure = 0, gain = 0, lastExposure = 0, lastGain = 0;
  int quiet = 0, frames = 0;
  while (quiet < 12 && frames < 400) {
    ASSERT_TRUE(keeper.Next(&frame));
    ++frames;
    ASSERT_EQ(vireo->GetExposure(&autoExposure, &target, &exposure, &gain), S_OK);
    quiet = exposure == lastExposure && gain == lastGain ? quiet + 1 : 0;
    lastExposure = exposure;
    lastGain = gain;
  }
  ASSERT_EQ(quiet, 12) << "exposure still changing after " << frames << " frames";
  EXPECT_TRUE(autoExposure);
  EXPECT_EQ(target, 100);
  ASSERT_TRUE(keeper.Next(&frame));
  ASSERT_EQ(frame.size(), static_cast<size_t>(W) * H * 3);

  ExpectNeutral(frame, W, H);
  // Only white may clip; every other patch stays inside the range.
  for (int patch = 0; patch < ChartScene::kColumns * ChartScene::kRows; ++patch) {
    if (patch == kWhite) continue;
    SCOPED_TRACE(::testing::Message() << "patch " << patch);
    const PatchReading p = ReadPatch(frame, W, H, patch);
    EXPECT_LT(p.clippedShare, 0.02);
    EXPECT_GT(std::min({p.red, p.green, p.blue}), 3);
    EXPECT_LT(std::max({p.red, p.green, p.blue}), 252);
  }
  std::printf("[ figures  ] %dx%d, exposure %u rows, gain %u; default gains, greys:", W, H,
              exposure, gain);
  for (int patch : kGreys) {
    const PatchReading p = ReadPatch(frame, W, H, patch);
    std::printf(" (%.0f,%.0f,%.0f)", p.red, p.green, p.blue);
  }
  std::printf("\n");
  const PatchReading white = ReadPatch(frame, W, H, kWhite);
  const PatchReading light = ReadPatch(frame, W, H, kWhite + 1);
  EXPECT_GT(white.green, light.green);

  // The colour patches in the scene's order around the hue circle come out
  // in the same circular order: going round once, the rendered hue falls
  // back only where the circle closes.
  std::vector<int> colours(ChartScene::kWhitePatch);
  std::iota(colours.begin(), colours.end(), 0);
  auto sceneHue = [](int patch) {
    const vireo::sim::Radiance c = ChartScene::PatchColour(patch);
    return Hue(c.red, c.green, c.blue);
  };
  std::sort(colours.begin(), colours.end(),
            [&](int a, int b) { return sceneHue(a) < sceneHue(b); });
  int wraps = 0;
  for (size_t i = 0; i < colours.size(); ++i) {
    const PatchReading a = ReadPatch(frame, W, H, colours[i]);
    const PatchReading b = ReadPatch(frame, W, H, colours[(i + 1) % colours.size()]);
    const double from = Hue(a.red, a.green, a.blue), to = Hue(b.red, b.green, b.blue);
    if (to < from) ++wraps;
    SCOPED_TRACE(::testing::Message() << "patch " << colours[i] << " scene hue "
                                      << sceneHue(colours[i]) << " rendered " << from);
    EXPECT_NEAR(std::remainder(from - sceneHue(colours[i]), 360.0), 0, 12);
  }
  EXPECT_EQ(wraps, 1);

  // One-push white balance on the chart: the gains land near the defaults
  // the camera was made with, and greys stay neutral.
  BOOL request = 0;
  BYTE r = 0, g = 0, b = 0;
  ASSERT_EQ(vireo->GetWhiteBalance(&request, &r, &g, &b), S_OK);
  ASSERT_EQ(vireo->SetWhiteBalance(TRUE, r, g, b), S_OK);
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(keeper.Next(&frame));
    ASSERT_EQ(vireo->GetWhiteBalance(&request, &r, &g, &b), S_OK);
    if (!request) break;
  }
  EXPECT_FALSE(request);
  EXPECT_EQ(g, 64);
  EXPECT_NEAR(r, 105, 2);
  EXPECT_NEAR(b, 122, 2);
  ASSERT_TRUE(keeper.Next(&frame));
  ASSERT_TRUE(keeper.Next(&frame));
  std::printf("[ figures  ] %dx%d, one-push gains %u/%u/%u, greys:", W, H, r, g, b);
  for (int patch : kGreys) {
    const PatchReading p = ReadPatch(frame, W, H, patch);
    std::printf(" (%.0f,%.0f,%.0f)", p.red, p.green, p.blue);
  }
  std::printf("\n");
  ExpectNeutral(frame, W, H);
  control_->Stop();
}

}  // namespace
}  // namespace vireo::dshow_test
