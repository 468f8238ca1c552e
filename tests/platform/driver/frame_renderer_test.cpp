#include "frame_renderer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "nv_memory.h"
#include "scene.h"

namespace vireo::sim {
namespace {

// Output geometry of each size as the host programs it.
SensorGeometry GeometryOfSize(int size) {
  SensorGeometry g;
  g.firstRow = 0x15;
  g.firstColumn = size == 2 ? 0x24 : 0x21;
  g.windowHeight = size == 2 ? 1440 : 1536;
  g.windowWidth = size == 2 ? 1920 : 2048;
  g.rowStep = g.columnStep = size + 1;
  g.width = g.windowWidth / g.rowStep;
  g.height = g.windowHeight / g.rowStep;
  return g;
}

int ChannelOf(int row, int column) {  // 0 red, 1 green, 2 blue
  if (row % 2 == 0) return column % 2 == 0 ? 1 : 0;
  return column % 2 == 0 ? 2 : 1;
}

struct ChannelMeans {
  double red = 0, green = 0, blue = 0;
};

// Channel means over a region of a mosaic frame.
ChannelMeans MeansOver(const std::vector<std::uint8_t>& frame, int width, int top, int bottom,
                       int left, int right) {
  double sums[3] = {};
  int counts[3] = {};
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const int c = ChannelOf(y, x);
      sums[c] += frame[static_cast<std::size_t>(y) * width + x];
      ++counts[c];
    }
  }
  return {sums[0] / counts[0], sums[1] / counts[1], sums[2] / counts[2]};
}

// The region of a chart patch in output coordinates, shrunk to stay clear of
// its edges. The lens shows the scene rotated by half a turn on the array.
struct Region {
  int top, bottom, left, right;
};
Region PatchRegion(int patch, const SensorGeometry& g) {
  double u, v, halfU, halfV;
  ChartScene::PatchCentre(patch, &u, &v);
  ChartScene::PatchHalfSize(&halfU, &halfV);
  u = 1.0 - u;
  v = 1.0 - v;
  auto column = [&](double uu) {
    return static_cast<int>((uu * 2048 + 0x21 - g.firstColumn) / g.columnStep);
  };
  auto row = [&](double vv) {
    return static_cast<int>((vv * 1536 + 0x15 - g.firstRow) / g.rowStep);
  };
  return {row(v - halfV / 2), row(v + halfV / 2), column(u - halfU / 2), column(u + halfU / 2)};
}

ChannelMeans PatchMeans(const std::vector<std::uint8_t>& frame, int patch,
                        const SensorGeometry& g) {
  const Region r = PatchRegion(patch, g);
  return MeansOver(frame, g.width, r.top, r.bottom, r.left, r.right);
}

// What the host's automatic exposure measures: the demosaiced frame's
// centre-weighted luma. The demosaic is the host's bilinear one.
int HostLuma(const std::vector<std::uint8_t>& raw, int w, int h) {
  auto at = [&](int y, int x) {
    return static_cast<unsigned>(raw[static_cast<std::size_t>(y) * w + x]);
  };
  std::uint32_t sums[3] = {};  // blue, green, red
  for (int i = std::max(1, h / 4); i < 3 * h / 4; ++i) {
    for (int j = std::max(1, w / 4); j < 3 * w / 4; ++j) {
      const unsigned c = at(i, j), up = at(i - 1, j), down = at(i + 1, j), left = at(i, j - 1),
                     right = at(i, j + 1), ul = at(i - 1, j - 1), ur = at(i - 1, j + 1),
                     dl = at(i + 1, j - 1), dr = at(i + 1, j + 1);
      unsigned b, g, r;
      if (i % 2 == 0 && j % 2 == 0) {
        b = (up + down) >> 1, g = (c + ur) >> 1, r = (left + right) >> 1;
      } else if (i % 2 == 0) {
        b = (ul + ur + dl + dr) >> 2, g = (up + down + left + right) >> 2, r = c;
      } else if (j % 2 == 0) {
        b = c, g = (up + down + left + right) >> 2, r = (ul + ur + dl + dr) >> 2;
      } else {
        b = (left + right) >> 1, g = (c + ur) >> 1, r = (up + down) >> 1;
      }
      sums[0] += b, sums[1] += g, sums[2] += r;
    }
  }
  const std::uint32_t area = static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(h);
  const std::uint8_t blue = static_cast<std::uint8_t>(sums[0] * 4 / area);
  const std::uint8_t green = static_cast<std::uint8_t>(sums[1] * 4 / area);
  const std::uint8_t red = static_cast<std::uint8_t>(sums[2] * 4 / area);
  return ((16425 * green + 8432 * red + 3176 * blue) >> 15) + 16;
}

double Mean(const std::vector<std::uint8_t>& frame) {
  double sum = 0;
  for (std::uint8_t value : frame) sum += value;
  return sum / static_cast<double>(frame.size());
}

class FrameRendererTest : public ::testing::Test {
 protected:
  FrameRenderer renderer_;
};

TEST_F(FrameRendererTest, DefaultProgrammingGivesTheHostsTargetBrightness) {
  const SensorGeometry g = GeometryOfSize(1);
  const std::vector<std::uint8_t> frame = *renderer_.Clean(g, 1.0, nullptr);
  EXPECT_NEAR(HostLuma(frame, g.width, g.height), 100, 3);
  // Darker and brighter starts are far enough off for exposure control to act.
  EXPECT_LT(HostLuma(*renderer_.Clean(g, 0.05, nullptr), g.width, g.height), 25);
  EXPECT_GT(HostLuma(*renderer_.Clean(g, 10.0, nullptr), g.width, g.height), 200);
  // The other sizes look at the same scene.
  for (int size : {0, 2}) {
    SCOPED_TRACE(size);
    const SensorGeometry other = GeometryOfSize(size);
    EXPECT_NEAR(HostLuma(*renderer_.Clean(other, 1.0, nullptr), other.width, other.height), 100,
                12);
  }
}

TEST_F(FrameRendererTest, BrightnessIsProportionalToTheFactorAndClipsAt255) {
  const SensorGeometry g = GeometryOfSize(2);
  const ChannelMeans grey1 = PatchMeans(*renderer_.Clean(g, 1.0, nullptr), 21, g);
  const ChannelMeans grey2 = PatchMeans(*renderer_.Clean(g, 2.0, nullptr), 21, g);
  EXPECT_GT(grey1.green, 20);
  EXPECT_NEAR(grey2.green, 2 * grey1.green, 1.0);
  EXPECT_NEAR(grey2.red, 2 * grey1.red, 1.0);

  const std::vector<std::uint8_t> saturated = *renderer_.Clean(g, 1000.0, nullptr);
  const ChannelMeans white = PatchMeans(saturated, ChartScene::kWhitePatch, g);
  EXPECT_EQ(white.red, 255);
  EXPECT_EQ(white.green, 255);
  EXPECT_EQ(white.blue, 255);
  EXPECT_EQ(*std::max_element(saturated.begin(), saturated.end()), 255);
  EXPECT_EQ(Mean(*renderer_.Clean(g, 0.0, nullptr)), 0);
}

// The same radiance everywhere.
class UniformScene : public Scene {
 public:
  explicit UniformScene(Radiance radiance) : radiance_(radiance) {}
  Radiance At(double, double) const override { return radiance_; }

 private:
  Radiance radiance_;
};

// Row 0 reads G R G R …, row 1 B G B G …, for every size: under pure red,
// green or blue light the photosites of that colour read well above the
// others (the colour filters overlap, so the others read something too).
TEST_F(FrameRendererTest, MosaicCarriesEachColourAtItsSites) {
  struct Primary {
    const char* name;
    Radiance radiance;
    int channel;          // 0 red, 1 green, 2 blue
    double overOther[3];  // least ratio of its sites to each channel's
  };
  const Primary kPrimaries[] = {
      {"red", {1, 0, 0}, 0, {1, 1.6, 4}},
      {"green", {0, 1, 0}, 1, {3, 1, 3}},
      {"blue", {0, 0, 1}, 2, {5, 2.5, 1}},
  };
  for (const Primary& primary : kPrimaries) {
    renderer_.SetScene(std::make_shared<UniformScene>(primary.radiance));
    for (int size : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << primary.name << " size " << size);
      const SensorGeometry g = GeometryOfSize(size);
      // Half the calibrated brightness keeps the strong channel below 255.
      const std::vector<std::uint8_t> frame = *renderer_.Clean(g, 0.5, nullptr);
      const ChannelMeans m = MeansOver(frame, g.width, 0, g.height, 0, g.width);
      const double means[3] = {m.red, m.green, m.blue};
      EXPECT_LT(means[primary.channel], 255);
      for (int c = 0; c < 3; ++c) {
        if (c != primary.channel) {
          EXPECT_GT(means[primary.channel], primary.overOther[c] * means[c]);
        }
      }
      // Site by site at the centre: (even row, odd column) is red, (odd,
      // even) blue, the other two green.
      const int y = g.height / 2 & ~1, x = g.width / 2 & ~1;
      const auto at = [&](int yy, int xx) {
        return static_cast<double>(frame[static_cast<std::size_t>(yy) * g.width + xx]);
      };
      const double sites[3] = {at(y, x + 1), at(y, x), at(y + 1, x)};
      EXPECT_NEAR(at(y, x), at(y + 1, x + 1), 1);
      for (int c = 0; c < 3; ++c) {
        if (c != primary.channel) {
          EXPECT_GT(sites[primary.channel], primary.overOther[c] * sites[c]);
        }
      }
    }
  }
}

// Raw greys are tinted by the illuminant: red and blue well below green.
TEST_F(FrameRendererTest, GreyPatchesShowTheIlluminantTint) {
  const SensorGeometry g = GeometryOfSize(1);
  const std::vector<std::uint8_t> frame = *renderer_.Clean(g, 1.0, nullptr);
  const ChannelMeans grey = PatchMeans(frame, ChartScene::kMidGreyPatch, g);
  EXPECT_NEAR(grey.red / grey.green, Illuminant::kRed, 0.03);
  EXPECT_NEAR(grey.blue / grey.green, Illuminant::kBlue, 0.03);

  // A grey-world balance over the whole frame finds roughly that tint, so
  // one-push white balance neutralises the greys.
  const ChannelMeans all = MeansOver(frame, g.width, 0, g.height, 0, g.width);
  EXPECT_NEAR(all.red / all.green, Illuminant::kRed, 0.1);
  EXPECT_NEAR(all.blue / all.green, Illuminant::kBlue, 0.1);
}

TEST_F(FrameRendererTest, ListedDefectsAreStuckAtEveryBrightness) {
  const SensorGeometry g = GeometryOfSize(1);
  const DefectList stuck = std::make_shared<const std::vector<DefectSite>>(FactoryDefects(1));
  for (double brightness : {0.0, 1.0, 50.0}) {
    SCOPED_TRACE(brightness);
    const std::vector<std::uint8_t> frame = *renderer_.Clean(g, brightness, stuck);
    for (std::size_t k = 0; k < stuck->size(); ++k) {
      const DefectSite& site = (*stuck)[k];
      EXPECT_EQ(frame[static_cast<std::size_t>(site.row) * g.width + site.column], StuckValue(k));
    }
  }
  // Noise leaves them stuck too.
  const std::vector<std::uint8_t> clean = *renderer_.Clean(g, 1.0, stuck);
  std::vector<std::uint8_t> noisy(clean.size());
  renderer_.AddNoise(clean, g.width, stuck, 12345, noisy.data());
  for (std::size_t k = 0; k < stuck->size(); ++k) {
    const DefectSite& site = (*stuck)[k];
    EXPECT_EQ(noisy[static_cast<std::size_t>(site.row) * g.width + site.column], StuckValue(k));
  }
}

TEST_F(FrameRendererTest, NoiseIsSmallVariesPerSeedAndSparesSaturation) {
  const SensorGeometry g = GeometryOfSize(2);
  const std::vector<std::uint8_t> clean = *renderer_.Clean(g, 1.0, nullptr);
  std::vector<std::uint8_t> a(clean.size()), b(clean.size());
  renderer_.AddNoise(clean, g.width, nullptr, 1, a.data());
  renderer_.AddNoise(clean, g.width, nullptr, 977, b.data());
  EXPECT_NE(a, b);
  EXPECT_NE(a, clean);
  int largest = 0;
  for (std::size_t i = 0; i < clean.size(); ++i)
    largest = std::max(largest, std::abs(a[i] - clean[i]));
  EXPECT_LE(largest, 6);
  EXPECT_NEAR(Mean(a), Mean(clean), 0.2);

  const std::vector<std::uint8_t> saturated = *renderer_.Clean(g, 1000.0, nullptr);
  std::vector<std::uint8_t> noisy(saturated.size());
  renderer_.AddNoise(saturated, g.width, nullptr, 5, noisy.data());
  const Region white = PatchRegion(ChartScene::kWhitePatch, g);
  EXPECT_EQ(MeansOver(noisy, g.width, white.top, white.bottom, white.left, white.right).green, 255);
}

TEST_F(FrameRendererTest, CachedFramesAreReusedUntilSomethingChanges) {
  const SensorGeometry g = GeometryOfSize(2);
  const RawFrame first = renderer_.Clean(g, 1.0, nullptr);
  EXPECT_EQ(renderer_.Clean(g, 1.0, nullptr), first);
  EXPECT_NE(renderer_.Clean(g, 1.5, nullptr), first);
  renderer_.SetScene(std::make_shared<ChartScene>());
  EXPECT_NE(renderer_.Clean(g, 1.0, nullptr), first);
}

// The landscape is for judging demosaicing: edges in every direction, fine
// detail near the photosite scale, and smooth gradients (the sky), all
// inside the range (nothing but the sun at full white).
TEST(LandscapeSceneTest, HasEdgesAtEveryAngleFineDetailAndSmoothGradients) {
  const LandscapeScene scene;
  constexpr int kW = 1024, kH = 768;
  std::vector<double> luma(static_cast<std::size_t>(kW) * kH);
  int saturated = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Radiance r = scene.At((x + 0.5) / kW, (y + 0.5) / kH);
      luma[static_cast<std::size_t>(y) * kW + x] = 0.3 * r.red + 0.59 * r.green + 0.11 * r.blue;
      if (std::max({r.red, r.green, r.blue}) >= 1.0f) ++saturated;
    }
  }
  const auto at = [&](int x, int y) { return luma[static_cast<std::size_t>(y) * kW + x]; };
  // Strong edges by direction, in eight sectors of the half circle.
  int sectors[8] = {};
  int fine = 0;
  for (int y = 1; y < kH - 1; ++y) {
    for (int x = 1; x < kW - 1; ++x) {
      const double gx = at(x + 1, y) - at(x - 1, y), gy = at(x, y + 1) - at(x, y - 1);
      if (std::hypot(gx, gy) > 0.15) {
        const double angle = std::fmod(std::atan2(gy, gx) + 2 * M_PI, M_PI);
        ++sectors[std::min(7, static_cast<int>(angle / (M_PI / 8)))];
      }
      // Detail a photosite wide: the centre differs from both neighbours
      // the same way.
      const double left = at(x, y) - at(x - 1, y), right = at(x, y) - at(x + 1, y);
      if (left * right > 0 && std::min(std::fabs(left), std::fabs(right)) > 0.03) ++fine;
    }
  }
  for (int s = 0; s < 8; ++s) {
    SCOPED_TRACE(s);
    EXPECT_GT(sectors[s], 100);
  }
  EXPECT_GT(fine, kW * kH / 50);
  // The sky near the top changes smoothly along a column.
  for (int y = 10; y < 60; ++y) {
    EXPECT_LT(std::fabs(at(kW / 2, y + 1) - at(kW / 2, y)), 0.02) << y;
  }
  EXPECT_LT(saturated, kW * kH / 100);
}

class ImageSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("vireo-scene-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ppm"))
                .string();
  }
  void TearDown() override { std::filesystem::remove(path_); }
  void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string path_;
};

TEST_F(ImageSceneTest, ImageIsStretchedOverTheFieldOfView) {
  // Left half red, right half black, as 2 × 1 pixels with a comment.
  Write(std::string("P6\n# two pixels\n2 1\n255\n") + std::string("\xC8\x00\x00\x00\x00\x00", 6));
  std::string error;
  auto scene = ImageScene::Load(path_, &error);
  ASSERT_NE(scene, nullptr) << error;
  EXPECT_FLOAT_EQ(scene->At(0.2, 0.5).red, 200 / 255.0f);
  EXPECT_FLOAT_EQ(scene->At(0.2, 0.5).blue, 0);
  EXPECT_FLOAT_EQ(scene->At(0.8, 0.5).red, 0);

  FrameRenderer renderer;
  renderer.SetScene(scene);
  const SensorGeometry g = GeometryOfSize(2);
  // Calibrated on a half-black scene, red clips at full brightness.
  const std::vector<std::uint8_t> frame = *renderer.Clean(g, 0.3, nullptr);
  // The lens mirrors the image on the array: the scene's right half lands on
  // the first columns read out.
  const ChannelMeans first = MeansOver(frame, g.width, 0, g.height, 0, g.width / 4);
  const ChannelMeans last = MeansOver(frame, g.width, 0, g.height, 3 * g.width / 4, g.width);
  EXPECT_EQ(first.red, 0);
  EXPECT_EQ(first.green, 0);
  EXPECT_EQ(first.blue, 0);
  EXPECT_GT(last.red, 20);
  EXPECT_GT(last.red, 1.5 * last.green);
  EXPECT_GT(last.red, 4 * last.blue);
}

TEST_F(ImageSceneTest, GreyAndSixteenBitImagesLoad) {
  Write(std::string("P5 1 1 65535 ") + std::string("\x80\x00", 2));
  std::string error;
  auto scene = ImageScene::Load(path_, &error);
  ASSERT_NE(scene, nullptr) << error;
  EXPECT_NEAR(scene->At(0.5, 0.5).green, 0.5, 0.001);
  EXPECT_FLOAT_EQ(scene->At(0.5, 0.5).red, scene->At(0.5, 0.5).blue);
}

TEST_F(ImageSceneTest, BrokenFilesAreRefused) {
  const std::string cases[] = {
      "",                                  // empty
      "P3\n1 1\n255\n0 0 0\n",             // text PPM
      "P6\n2 2\n255\n\x01\x02\x03",        // too few samples
      "P6\n0 2\n255\n",                    // no pixels
      "P6\n1 1\n70000\n\x01\x02\x03\x04",  // maxval out of range
      "P6\n1 1",                           // header cut short
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    Write(bytes);
    std::string error;
    EXPECT_EQ(ImageScene::Load(path_, &error), nullptr);
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  EXPECT_EQ(ImageScene::Load(path_ + ".missing", &error), nullptr);
}

}  // namespace
}  // namespace vireo::sim
