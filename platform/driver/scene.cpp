#include "scene.h"

#include <algorithm>
#include <cctype>
#include <cmath>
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
constexpr float kBackground = 0.20f;
constexpr float kHueValue = 0.6f;

// Linear reflectances of the patches, row by row. The colours are chosen so
// that, with the neutral ramp, band and background, the chart averages to
// about grey.
constexpr Radiance kPatches[ChartScene::kColumns * ChartScene::kRows] = {
    // teal, light skin, sky, foliage, blue flower, bluish green
    {0.05f, 0.30f, 0.30f},
    {0.55f, 0.30f, 0.22f},
    {0.12f, 0.19f, 0.34f},
    {0.10f, 0.15f, 0.05f},
    {0.23f, 0.21f, 0.44f},
    {0.13f, 0.51f, 0.41f},
    // violet, purplish blue, moderate red, mint, yellow green, light cyan
    {0.30f, 0.12f, 0.45f},
    {0.07f, 0.11f, 0.39f},
    {0.54f, 0.09f, 0.12f},
    {0.12f, 0.35f, 0.20f},
    {0.33f, 0.50f, 0.05f},
    {0.10f, 0.40f, 0.45f},
    // primaries and secondaries: blue, green, red, yellow, magenta, cyan
    {0.03f, 0.05f, 0.29f},
    {0.07f, 0.29f, 0.06f},
    {0.44f, 0.03f, 0.04f},
    {0.80f, 0.58f, 0.01f},
    {0.50f, 0.08f, 0.30f},
    {0.00f, 0.24f, 0.39f},
    // grey steps, white to black
    {0.90f, 0.90f, 0.90f},
    {0.59f, 0.59f, 0.59f},
    {0.36f, 0.36f, 0.36f},
    {0.19f, 0.19f, 0.19f},
    {0.09f, 0.09f, 0.09f},
    {0.03f, 0.03f, 0.03f},
};

Radiance Grey(float level) {
  return {level, level, level};
}

// Fully saturated hue h (0 … 6) at value kHueValue.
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
  return {c.red * kHueValue, c.green * kHueValue, c.blue * kHueValue};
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

}  // namespace

Radiance ChartScene::At(double u, double v) const {
  if (v < kRampBottom) return Grey(static_cast<float>(std::clamp(u, 0.0, 1.0)));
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
