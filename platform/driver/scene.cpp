#include "scene.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace vireo::sim {
namespace {

// Chart layout in field-of-view coordinates.
constexpr double kRampBottom = 0.10;  // grey ramp above
constexpr double kHueTop = 0.90;      // hue band below
constexpr double kGridLeft = 0.06;
constexpr double kGridRight = 0.94;
constexpr double kGridTop = 0.14;
constexpr double kGridBottom = 0.86;
constexpr double kCellWidth = (kGridRight - kGridLeft) / ChartScene::kColumns;
constexpr double kCellHeight = (kGridBottom - kGridTop) / ChartScene::kRows;
constexpr double kPatchMargin = 0.1;  // of a cell, on each side
// A light grey card: with it the centre of the chart averages about half of
// white, so the exposure law, aiming at a mid-level picture, leaves the
// bright patches below clipping and the dark ones above black after the
// default contrast.
constexpr float kBackground = 0.40f;
constexpr float kRampTop = 0.60f;
constexpr float kHueFloor = 0.08f;
constexpr float kHueSpan = 0.42f;

// Linear reflectances of the patches, row by row. Colours of everyday things,
// moderately saturated, with hues at least 7 degrees apart; the eighteen
// colours sum to nearly the same in red, green and blue, so with the neutral
// ramp, band, steps and card the chart averages to grey and a grey-world white
// balance finds the light. The grey steps span what the default tone curve
// shows without clipping; white may reach the top of it. Nothing on the chart
// (ramp and white included) saturates a photosite while the exposure law
// holds the picture in its band, so the grey-world sums see the light's
// true tint.
constexpr Radiance kPatches[ChartScene::kColumns * ChartScene::kRows] = {
    // dark skin, light skin, sky, foliage, blue flower, bluish green
    {0.18f, 0.12f, 0.09f},
    {0.45f, 0.32f, 0.30f},
    {0.16f, 0.24f, 0.38f},
    {0.14f, 0.26f, 0.12f},
    {0.28f, 0.26f, 0.42f},
    {0.16f, 0.50f, 0.40f},
    // orange, purplish blue, moderate red, purple, yellow green, teal
    {0.46f, 0.28f, 0.10f},
    {0.22f, 0.15f, 0.42f},
    {0.36f, 0.18f, 0.19f},
    {0.30f, 0.14f, 0.38f},
    {0.32f, 0.50f, 0.12f},
    {0.12f, 0.34f, 0.34f},
    // blue, green, red, yellow, magenta, cyan
    {0.10f, 0.10f, 0.32f},
    {0.12f, 0.36f, 0.13f},
    {0.38f, 0.11f, 0.11f},
    {0.49f, 0.48f, 0.10f},
    {0.38f, 0.15f, 0.38f},
    {0.10f, 0.30f, 0.42f},
    // grey steps, white to dark grey
    {0.60f, 0.60f, 0.60f},
    {0.43f, 0.43f, 0.43f},
    {0.30f, 0.30f, 0.30f},
    {0.205f, 0.205f, 0.205f},
    {0.14f, 0.14f, 0.14f},
    {0.11f, 0.11f, 0.11f},
};

Radiance Grey(float level) {
  return {level, level, level};
}

// Hue h (0 … 6) over a floor, so no channel is quite black.
Radiance Hue(double h) {
  const float x = static_cast<float>(1.0 - std::fabs(std::fmod(h, 2.0) - 1.0));
  Radiance c;
  switch (static_cast<int>(h) % 6) {
    case 0:
      c = {1, x, 0};
      break;
    case 1:
      c = {x, 1, 0};
      break;
    case 2:
      c = {0, 1, x};
      break;
    case 3:
      c = {0, x, 1};
      break;
    case 4:
      c = {x, 0, 1};
      break;
    default:
      c = {1, 0, x};
      break;
  }
  return {kHueFloor + c.red * kHueSpan, kHueFloor + c.green * kHueSpan,
          kHueFloor + c.blue * kHueSpan};
}

// Reads the next header number of a PNM file, skipping white space and
// comments. Returns -1 when there is none.
long ReadHeaderNumber(const std::vector<std::uint8_t>& data, std::size_t* pos) {
  while (*pos < data.size()) {
    if (data[*pos] == '#') {
      while (*pos < data.size() && data[*pos] != '\n') ++*pos;
    } else if (std::isspace(data[*pos])) {
      ++*pos;
    } else {
      break;
    }
  }
  long value = 0;
  int digits = 0;
  while (*pos < data.size() && std::isdigit(data[*pos]) && digits < 9) {
    value = value * 10 + (data[*pos] - '0');
    ++*pos;
    ++digits;
  }
  return digits == 0 ? -1 : value;
}

// ------------------------------------------------------------ landscape

// Smooth value noise in 0 … 1: pseudo-random values on an integer lattice,
// blended with a smooth step, the same on every platform.
float Lattice(int x, int y, std::uint32_t seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x27d4eb2dU ^
                    static_cast<std::uint32_t>(y) * 0x165667b1U ^ seed * 0x9e3779b9U;
  h ^= h >> 15;
  h *= 0x85ebca6bU;
  h ^= h >> 13;
  h *= 0xc2b2ae35U;
  h ^= h >> 16;
  return static_cast<float>(h & 0xffffff) / 16777215.0f;
}

float Noise(double x, double y, std::uint32_t seed) {
  const double fx = std::floor(x), fy = std::floor(y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const float tx = static_cast<float>(x - fx), ty = static_cast<float>(y - fy);
  const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const float top =
      Lattice(ix, iy, seed) + sx * (Lattice(ix + 1, iy, seed) - Lattice(ix, iy, seed));
  const float bottom =
      Lattice(ix, iy + 1, seed) + sx * (Lattice(ix + 1, iy + 1, seed) - Lattice(ix, iy + 1, seed));
  return top + sy * (bottom - top);
}

// Several octaves of noise, each twice as fine and half as strong: 0 … 1.
float Fractal(double x, double y, int octaves, std::uint32_t seed) {
  float sum = 0, weight = 0.5f, total = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += weight * Noise(x, y, seed + static_cast<std::uint32_t>(i));
    total += weight;
    x *= 2.03;
    y *= 2.03;
    weight *= 0.5f;
  }
  return sum / total;
}

Radiance Mix(const Radiance& a, const Radiance& b, float t) {
  return {a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t,
          a.blue + (b.blue - a.blue) * t};
}

Radiance Scaled(const Radiance& c, float k) {
  return {c.red * k, c.green * k, c.blue * k};
}

float SmoothStep(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// The landscape works in units of the picture height: x runs 0 … 4/3.
constexpr double kAspect = 4.0 / 3.0;

double MountainRidge(double x) {
  // Ridged noise: sharp peaks and notches, so the outline turns through
  // many angles.
  const double n = Fractal(x * 5.0, 0.37, 5, 11);
  return 0.47 - 0.20 * (1.0 - std::fabs(2.0 * n - 1.0)) - 0.04 * std::sin(x * 2.1);
}

double HillLine(double x) {
  return 0.60 + 0.035 * std::sin(x * 5.3 + 1.0) + 0.02 * std::sin(x * 12.7 + 0.3);
}

Radiance Sky(double x, double y) {
  const float t = static_cast<float>(std::clamp(y / 0.5, 0.0, 1.0));
  Radiance sky = Mix({0.05f, 0.12f, 0.40f}, {0.40f, 0.50f, 0.62f}, t);
  // Soft clouds, thinner near the top.
  const float cloud = SmoothStep(0.52f, 0.72f, Fractal(x * 3.0, y * 7.0, 5, 3)) * (0.4f + t * 0.6f);
  sky = Mix(sky, {0.78f, 0.78f, 0.80f}, cloud * 0.85f);
  // The sun: a bright disc with a glow around it.
  const double dx = x - 1.08, dy = y - 0.15;
  const double d = std::sqrt(dx * dx + dy * dy);
  if (d < 0.04) return {1.0f, 0.96f, 0.86f};
  const float glow = static_cast<float>(std::exp(-(d - 0.04) / 0.05)) * 0.45f;
  return {sky.red + glow, sky.green + glow * 0.9f, sky.blue + glow * 0.6f};
}

Radiance Mountain(double x, double y, double ridge) {
  // Rock faces lit from the left: the slope of a rough height field.
  constexpr double kStep = 0.003;
  const double slope =
      Fractal((x + kStep) * 9.0, y * 7.0, 5, 21) - Fractal((x - kStep) * 9.0, y * 7.0, 5, 21);
  const float light = std::clamp(0.9f - static_cast<float>(slope) * 14.0f, 0.45f, 1.3f);
  const float rock = 0.85f + 0.3f * Fractal(x * 60.0, y * 60.0, 3, 27);
  Radiance c = Scaled({0.20f, 0.23f, 0.30f}, light * rock);
  // Snow on the upper slopes, with a ragged lower edge.
  const double snowLine = ridge + 0.035 + 0.03 * Fractal(x * 30.0, 1.7, 3, 31);
  if (y < snowLine && ridge < 0.36) c = Scaled({0.72f, 0.74f, 0.78f}, light);
  // Haze towards the valley.
  const float haze = static_cast<float>(std::clamp((y - ridge) / 0.25, 0.0, 1.0));
  return Mix(c, {0.36f, 0.44f, 0.52f}, haze * 0.5f);
}

Radiance Grass(double x, double y, double hill) {
  // Finer texture towards the horizon, as perspective shrinks it.
  const double depth = std::max(0.02, y - hill + 0.02);
  const double fine = 300.0 / std::sqrt(depth);
  const float blades = 0.65f + 0.7f * Noise(x * fine, y * fine * 3.0, 41);
  const float meadow = Fractal(x * 4.0, y * 6.0, 4, 51);
  Radiance c = Mix({0.09f, 0.20f, 0.05f}, {0.30f, 0.30f, 0.08f}, SmoothStep(0.45f, 0.75f, meadow));
  return Scaled(c, blades * static_cast<float>(0.8 + 0.6 * (y - hill)));
}

// A house with a pitched roof, two windows with crossbars and a door.
bool House(double x, double y, Radiance* out) {
  constexpr double left = 0.18, right = 0.46, eaves = 0.62, ground = 0.80, apex = 0.49;
  const double centre = (left + right) / 2;
  // Roof: a triangle overhanging the walls a little.
  const double half = (right - left) / 2 + 0.025;
  if (y >= apex && y < eaves) {
    const double reach = half * (y - apex) / (eaves - apex);
    if (std::fabs(x - centre) <= reach) {
      // Rows of tiles.
      const bool groove = std::fmod((y - apex) * 160.0, 1.0) < 0.18;
      *out = groove ? Radiance{0.12f, 0.05f, 0.04f} : Radiance{0.42f, 0.14f, 0.09f};
      return true;
    }
  }
  if (x < left || x >= right || y < eaves || y >= ground) return false;
  // Two windows with a frame and a cross of glazing bars.
  for (double wx : {left + 0.04, right - 0.10}) {
    if (x >= wx && x < wx + 0.06 && y >= 0.65 && y < 0.72) {
      const double fx = x - wx, fy = y - 0.65;
      const bool frame = fx < 0.005 || fx >= 0.055 || fy < 0.005 || fy >= 0.065 ||
                         std::fabs(fx - 0.03) < 0.0025 || std::fabs(fy - 0.035) < 0.0025;
      *out = frame ? Radiance{0.80f, 0.80f, 0.76f} : Radiance{0.10f, 0.13f, 0.18f};
      return true;
    }
  }
  if (std::fabs(x - centre) < 0.025 && y >= 0.70) {
    *out = {0.25f, 0.14f, 0.08f};
    return true;
  }
  // Plaster walls with a faint texture.
  *out = Scaled({0.62f, 0.55f, 0.44f}, 0.9f + 0.2f * Noise(x * 400.0, y * 400.0, 61));
  return true;
}

// A round tree: a canopy with a ragged edge on a trunk.
bool Tree(double x, double y, Radiance* out) {
  const double dx = x - 1.02, dy = y - 0.54;
  const double angle = std::atan2(dy, dx);
  const double radius = 0.085 + 0.012 * (Fractal(angle * 3.0 + 10.0, 0.5, 3, 71) - 0.5);
  if (std::sqrt(dx * dx + dy * dy) < radius) {
    const float leaves = 0.5f + 0.8f * Noise(x * 500.0, y * 500.0, 81);
    const float shade = static_cast<float>(0.7 - 1.5 * (dx + dy));
    *out = Scaled({0.07f, 0.17f, 0.05f}, leaves * std::clamp(shade, 0.4f, 1.2f));
    return true;
  }
  if (std::fabs(x - 1.02) < 0.012 && y >= 0.60 && y < 0.74) {
    *out = {0.16f, 0.10f, 0.06f};
    return true;
  }
  return false;
}

// A fence of thin posts with two rails in front of the meadow.
bool Fence(double x, double y, Radiance* out) {
  if (x < 0.50 || y < 0.76 || y >= 0.86) return false;
  const bool post = std::fmod(x - 0.50, 0.016) < 0.004;
  const bool rail = std::fabs(y - 0.785) < 0.003 || std::fabs(y - 0.825) < 0.003;
  if (!post && !rail) return false;
  *out = post ? Radiance{0.58f, 0.52f, 0.42f} : Radiance{0.48f, 0.42f, 0.34f};
  return true;
}

// A sandy path winding from the bottom edge to the door.
bool Path(double x, double y, Radiance* out) {
  if (y < 0.80) return false;
  const double t = (y - 0.80) / 0.20;
  const double middle = 0.32 + 0.18 * t * t + 0.05 * std::sin(t * 3.0);
  const double half = 0.02 + 0.09 * t;
  if (std::fabs(x - middle) > half) return false;
  *out = Scaled({0.52f, 0.46f, 0.36f}, 0.85f + 0.3f * Noise(x * 250.0, y * 250.0, 91));
  return true;
}

}  // namespace

Radiance ChartScene::At(double u, double v) const {
  if (v < kRampBottom) return Grey(kRampTop * static_cast<float>(std::clamp(u, 0.0, 1.0)));
  if (v >= kHueTop) return Hue(std::clamp(u, 0.0, 0.999999) * 6.0);
  if (u < kGridLeft || u >= kGridRight || v < kGridTop || v >= kGridBottom) {
    return Grey(kBackground);
  }
  const double cu = (u - kGridLeft) / kCellWidth;
  const double cv = (v - kGridTop) / kCellHeight;
  const int column = std::min(kColumns - 1, static_cast<int>(cu));
  const int row = std::min(kRows - 1, static_cast<int>(cv));
  const double inU = cu - column;
  const double inV = cv - row;
  if (inU < kPatchMargin || inU >= 1 - kPatchMargin || inV < kPatchMargin ||
      inV >= 1 - kPatchMargin) {
    return Grey(kBackground);
  }
  return kPatches[row * kColumns + column];
}

Radiance ChartScene::PatchColour(int patch) {
  return kPatches[patch];
}

void ChartScene::PatchCentre(int patch, double* u, double* v) {
  *u = kGridLeft + (patch % kColumns + 0.5) * kCellWidth;
  *v = kGridTop + (patch / kColumns + 0.5) * kCellHeight;
}

void ChartScene::PatchHalfSize(double* halfU, double* halfV) {
  *halfU = (0.5 - kPatchMargin) * kCellWidth;
  *halfV = (0.5 - kPatchMargin) * kCellHeight;
}

Radiance LandscapeScene::At(double u, double v) const {
  const double x = u * kAspect, y = v;
  // Nearest first: whatever a nearer thing covers hides what lies behind.
  Radiance c;
  const bool foreground = Fence(x, y, &c) || Tree(x, y, &c) || House(x, y, &c) || Path(x, y, &c);
  if (!foreground) {
    const double hill = HillLine(x);
    const double ridge = MountainRidge(x);
    c = y >= hill ? Grass(x, y, hill) : y >= ridge ? Mountain(x, y, ridge) : Sky(x, y);
  }
  return {std::clamp(c.red, 0.0f, 1.0f), std::clamp(c.green, 0.0f, 1.0f),
          std::clamp(c.blue, 0.0f, 1.0f)};
}

std::shared_ptr<ImageScene> ImageScene::Load(const std::string& path, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot open " + path;
    return nullptr;
  }
  // Large enough for a 16-bit colour image of 8192 × 8192.
  constexpr std::size_t kMaxFileBytes = 8192ull * 8192 * 6 + 4096;
  std::vector<std::uint8_t> data;
  {
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (size < 0 || static_cast<std::uint64_t>(size) > kMaxFileBytes) {
      *error = "not a usable image file: " + path;
      return nullptr;
    }
    data.resize(static_cast<std::size_t>(size));
    file.read(reinterpret_cast<char*>(data.data()), size);
    if (!file) {
      *error = "cannot read " + path;
      return nullptr;
    }
  }
  if (data.size() < 2 || data[0] != 'P' || (data[1] != '5' && data[1] != '6')) {
    *error = "not a binary PPM/PGM file: " + path;
    return nullptr;
  }
  const int channels = data[1] == '6' ? 3 : 1;
  std::size_t pos = 2;
  const long width = ReadHeaderNumber(data, &pos);
  const long height = ReadHeaderNumber(data, &pos);
  const long maxval = ReadHeaderNumber(data, &pos);
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192 || maxval <= 0 || maxval > 65535 ||
      pos >= data.size() || !std::isspace(data[pos])) {
    *error = "bad PPM/PGM header: " + path;
    return nullptr;
  }
  ++pos;  // the single white-space byte before the samples
  const std::size_t sampleBytes = maxval > 255 ? 2 : 1;
  const std::size_t samples = static_cast<std::size_t>(width) * height * channels;
  if (data.size() - pos < samples * sampleBytes) {
    *error = "truncated PPM/PGM file: " + path;
    return nullptr;
  }

  auto scene = std::shared_ptr<ImageScene>(new ImageScene);
  scene->width_ = static_cast<int>(width);
  scene->height_ = static_cast<int>(height);
  scene->pixels_.resize(static_cast<std::size_t>(width) * height);
  const float scale = 1.0f / static_cast<float>(maxval);
  auto sample = [&](std::size_t index) {
    const std::uint8_t* p = &data[pos + index * sampleBytes];
    const unsigned value = sampleBytes == 2 ? (p[0] << 8 | p[1]) : p[0];
    return std::min(1.0f, static_cast<float>(value) * scale);
  };
  for (std::size_t i = 0; i < scene->pixels_.size(); ++i) {
    if (channels == 3) {
      scene->pixels_[i] = {sample(3 * i), sample(3 * i + 1), sample(3 * i + 2)};
    } else {
      scene->pixels_[i] = Grey(sample(i));
    }
  }
  return scene;
}

Radiance ImageScene::At(double u, double v) const {
  const int x = std::clamp(static_cast<int>(u * width_), 0, width_ - 1);
  const int y = std::clamp(static_cast<int>(v * height_), 0, height_ - 1);
  return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

}  // namespace vireo::sim
