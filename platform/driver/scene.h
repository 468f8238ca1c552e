// What the simulated camera looks at: linear scene radiance over the field
// of view, either a built-in colour chart or an image file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vireo::sim {

struct Radiance {
  float red = 0;
  float green = 0;
  float blue = 0;
};

class Scene {
 public:
  virtual ~Scene() = default;
  // Radiance at (u, v): 0 … 1 across the sensor's active array from its
  // left/top edge.
  virtual Radiance At(double u, double v) const = 0;
};

// The built-in chart: a grey ramp along the top, a band of hues along the
// bottom, and between them 4 rows of 6 patches on a mid-grey background —
// two rows of mixed hues (skin, sky, foliage …), the saturated primaries and
// secondaries, and six grey steps from white to black. Its colours average to about neutral, so a
// grey-world white balance finds the illuminant.
class ChartScene : public Scene {
 public:
  static constexpr int kColumns = 6;
  static constexpr int kRows = 4;
  // A few patches by index (row × 6 + column).
  static constexpr int kBluePatch = 12;
  static constexpr int kGreenPatch = 13;
  static constexpr int kRedPatch = 14;
  static constexpr int kWhitePatch = 18;
  static constexpr int kMidGreyPatch = 20;

  Radiance At(double u, double v) const override;

  static Radiance PatchColour(int patch);
  // The centre of a patch in field-of-view coordinates.
  static void PatchCentre(int patch, double* u, double* v);
  // Half the patch size (u, v): a region around the centre this large lies
  // inside the patch.
  static void PatchHalfSize(double* halfU, double* halfV);
};

// An image file stretched over the field of view, its pixel values taken as
// linear radiance (0 … maxval → 0 … 1). Binary PPM (P6) and PGM (P5), 8 or
// 16 bits per sample.
class ImageScene : public Scene {
 public:
  static std::shared_ptr<ImageScene> Load(const std::string& path, std::string* error);
  Radiance At(double u, double v) const override;
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Radiance> pixels_;
};

// The illuminant's tint on the sensor's raw channels (green = 1): a warm
// light, so raw greys come out with red and blue well below green.
struct Illuminant {
  static constexpr float kRed = 0.72f;
  static constexpr float kGreen = 1.0f;
  static constexpr float kBlue = 0.50f;
};

}  // namespace vireo::sim
