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
// bottom, and between them 4 rows of 6 patches on a light grey card — two
// rows of everyday colours (skin, sky, foliage …), primaries and
// secondaries, and six grey steps from white to dark grey. Its colours
// average to about neutral, so a grey-world white balance finds the light,
// and its centre is bright enough that the exposure law clips only white.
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

// A natural-looking view for judging demosaicing: a sky graded from deep
// blue to a pale horizon with soft clouds and a sun disc, a jagged mountain
// ridge, hills with fine grass texture, a house with sloped roof, windows
// and a fence of thin posts, and a round tree — smooth gradients, detail at
// the photosite scale and edges at every angle.
class LandscapeScene : public Scene {
 public:
  Radiance At(double u, double v) const override;
};

// The raw response of the sensor's red, green and blue channels to a neutral
// surface under the scene's light (green = 1). The camera's default
// white-balance gains (105, 64, 122 with 64 = 1) were made for this sensor
// and light: 64/105 and 64/122.
struct Illuminant {
  static constexpr float kRed = 64.0f / 105.0f;
  static constexpr float kGreen = 1.0f;
  static constexpr float kBlue = 64.0f / 122.0f;
};

// The overlap of the sensor's colour filters: raw channel c sees
// sum_j kSensorCrosstalk[c][j] × scene channel j (red, green, blue), before
// the light's tint above. Each row sums to 1, so neutral stays neutral. It is
// the inverse of the camera's fixed colour-correction matrix, which was
// made to undo exactly this overlap: with colour enhancement at its neutral
// saturation the picture shows the scene's own colours.
inline constexpr float kSensorCrosstalk[3][3] = {
    {0.7055f, 0.2382f, 0.0563f},
    {0.2257f, 0.6878f, 0.0865f},
    {0.1821f, 0.3287f, 0.4892f},
};

}  // namespace vireo::sim
