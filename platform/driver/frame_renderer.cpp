#include "frame_renderer.h"

#include <algorithm>
#include <cmath>

#include "nv_memory.h"

namespace vireo::sim {
namespace {

constexpr std::size_t kBaseCacheSize = 3;
constexpr std::size_t kCleanCacheSize = 3;
constexpr std::size_t kNoiseTableSize = 1 << 16;
constexpr double kNoiseSigma = 1.5;
constexpr int kNoiseLimit = 6;

// The geometry the host programs for 1024 × 768, which the scene brightness
// is calibrated at.
SensorGeometry ReferenceGeometry() {
  SensorGeometry g;
  g.firstRow = SensorModel::kArrayFirstRow;
  g.firstColumn = SensorModel::kArrayFirstColumn;
  g.windowHeight = SensorModel::kArrayHeight;
  g.windowWidth = SensorModel::kArrayWidth;
  g.rowStep = 2;
  g.columnStep = 2;
  g.width = 1024;
  g.height = 768;
  return g;
}

// The brightness measure the host's automatic exposure uses (BT.601 luma on
// the studio range) applied to channel means.
double Luma(double red, double green, double blue) {
  return (16425.0 * green + 8432.0 * red + 3176.0 * blue) / 32768.0 + 16.0;
}
constexpr double kCalibratedLuma = 100.0;

// Which channel a photosite of the output mosaic carries: row 0 is G R G R,
// row 1 is B G B G.
enum Channel { kRed, kGreen, kBlue };
Channel ChannelAt(int row, int column) {
  if (row % 2 == 0) return column % 2 == 0 ? kGreen : kRed;
  return column % 2 == 0 ? kBlue : kGreen;
}

// What one photosite of `channel` reads from the scene: the colour filters'
// overlap, then the light's tint on the channel.
float Tinted(const Radiance& radiance, Channel channel) {
  const float* weights = kSensorCrosstalk[channel];
  const float mixed =
      weights[0] * radiance.red + weights[1] * radiance.green + weights[2] * radiance.blue;
  switch (channel) {
    case kRed:
      return mixed * Illuminant::kRed;
    case kGreen:
      return mixed * Illuminant::kGreen;
    default:
      return mixed * Illuminant::kBlue;
  }
}

// A fixed pseudo-random sequence (splitmix64), the same on every platform.
std::uint64_t NextRandom(std::uint64_t* state) {
  std::uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Gaussian noise as two tables of magnitudes, one to add and one to take
// away, so applying it is two saturating byte operations.
void MakeNoiseTables(std::vector<std::uint8_t>* up, std::vector<std::uint8_t>* down) {
  up->assign(kNoiseTableSize, 0);
  down->assign(kNoiseTableSize, 0);
  std::uint64_t state = 0x5eed;
  for (std::size_t i = 0; i < kNoiseTableSize; ++i) {
    // Box–Muller from two uniform numbers in (0, 1].
    const double a = (static_cast<double>(NextRandom(&state) >> 11) + 1.0) / 9007199254740992.0;
    const double b = static_cast<double>(NextRandom(&state) >> 11) / 9007199254740992.0;
    const double gaussian = std::sqrt(-2.0 * std::log(a)) * std::cos(6.283185307179586 * b);
    const long value =
        std::clamp<long>(std::lround(gaussian * kNoiseSigma), -kNoiseLimit, kNoiseLimit);
    (value >= 0 ? *up : *down)[i] = static_cast<std::uint8_t>(value >= 0 ? value : -value);
  }
}

}  // namespace

void StampDefects(const DefectList& stuck, int width, int height, std::uint8_t* frame) {
  if (stuck == nullptr) return;
  for (std::size_t k = 0; k < stuck->size(); ++k) {
    const DefectSite& site = (*stuck)[k];
    if (site.column >= width || site.row >= height) continue;
    frame[static_cast<std::size_t>(site.row) * width + site.column] = StuckValue(k);
  }
}

FrameRenderer::FrameRenderer() {
  MakeNoiseTables(&noiseUp_, &noiseDown_);
  SetScene(std::make_shared<ChartScene>());
}

void FrameRenderer::SetScene(std::shared_ptr<const Scene> scene) {
  std::lock_guard lock(mutex_);
  scene_ = std::move(scene);
  bases_.clear();
  cleans_.clear();
  scale_ = Calibrate();
}

double FrameRenderer::SceneScale() const {
  std::lock_guard lock(mutex_);
  return scale_;
}

std::vector<float> FrameRenderer::Sample(const SensorGeometry& g, int rowBegin, int rowEnd,
                                         int columnBegin, int columnEnd) const {
  // Each output photosite sees the scene at the centre of the sensor
  // photosites it stands for. The lens turns the image upside down on the
  // array, so the first photosite read out sees the scene's bottom-right
  // corner; the host's default flips (rows kept in read-out order in a
  // bottom-up bitmap, each row mirrored) show the scene upright.
  std::vector<double> us(static_cast<std::size_t>(columnEnd - columnBegin));
  for (int x = columnBegin; x < columnEnd; ++x) {
    const double column = g.firstColumn + x * g.columnStep + (g.columnStep - 1) / 2.0;
    us[x - columnBegin] =
        1.0 - (column - SensorModel::kArrayFirstColumn + 0.5) / SensorModel::kArrayWidth;
  }
  std::vector<float> plane(static_cast<std::size_t>(rowEnd - rowBegin) * us.size());
  float* out = plane.data();
  for (int y = rowBegin; y < rowEnd; ++y) {
    const double row = g.firstRow + y * g.rowStep + (g.rowStep - 1) / 2.0;
    const double v = 1.0 - (row - SensorModel::kArrayFirstRow + 0.5) / SensorModel::kArrayHeight;
    for (int x = columnBegin; x < columnEnd; ++x) {
      *out++ = Tinted(scene_->At(us[x - columnBegin], v), ChannelAt(y, x));
    }
  }
  return plane;
}

double FrameRenderer::Calibrate() const {
  // The host measures the centre half of the frame in each direction; the
  // demosaiced channel means there are the mosaic's channel means.
  const SensorGeometry g = ReferenceGeometry();
  const int rowBegin = g.height / 4, rowEnd = 3 * g.height / 4;
  const int columnBegin = g.width / 4, columnEnd = 3 * g.width / 4;
  const std::vector<float> centre = Sample(g, rowBegin, rowEnd, columnBegin, columnEnd);
  std::vector<float> channels[3];
  std::size_t i = 0;
  for (int y = rowBegin; y < rowEnd; ++y) {
    for (int x = columnBegin; x < columnEnd; ++x) channels[ChannelAt(y, x)].push_back(centre[i++]);
  }
  auto lumaAt = [&](double scale) {
    double means[3];
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (float value : channels[c]) sum += std::min(255.0, std::floor(value * scale + 0.5));
      means[c] = channels[c].empty() ? 0 : sum / static_cast<double>(channels[c].size());
    }
    return Luma(means[kRed], means[kGreen], means[kBlue]);
  };
  // Brightness grows with the scale until everything clips; a black scene
  // gets the largest scale tried.
  double low = 0, high = 1e6;
  for (int step = 0; step < 60; ++step) {
    const double mid = (low + high) / 2;
    if (lumaAt(mid) < kCalibratedLuma) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return high;
}

FrameRenderer::Plane FrameRenderer::BaseLocked(const SensorGeometry& geometry) {
  for (std::size_t i = 0; i < bases_.size(); ++i) {
    if (bases_[i].geometry == geometry) {
      std::rotate(bases_.begin(), bases_.begin() + static_cast<std::ptrdiff_t>(i),
                  bases_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return bases_.front().base;
    }
  }
  auto plane =
      std::make_shared<std::vector<float>>(Sample(geometry, 0, geometry.height, 0, geometry.width));
  for (float& value : *plane) value = static_cast<float>(value * scale_);
  bases_.insert(bases_.begin(), BaseEntry{geometry, std::move(plane)});
  if (bases_.size() > kBaseCacheSize) bases_.pop_back();
  return bases_.front().base;
}

RawFrame FrameRenderer::Clean(const SensorGeometry& geometry, double brightness,
                              const DefectList& stuck) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < cleans_.size(); ++i) {
    const CleanEntry& entry = cleans_[i];
    if (entry.geometry == geometry && entry.brightness == brightness && entry.stuck == stuck) {
      std::rotate(cleans_.begin(), cleans_.begin() + static_cast<std::ptrdiff_t>(i),
                  cleans_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return cleans_.front().frame;
    }
  }
  const Plane base = BaseLocked(geometry);
  auto frame = std::make_shared<std::vector<std::uint8_t>>(base->size());
  const float factor = static_cast<float>(brightness);
  const float* in = base->data();
  std::uint8_t* out = frame->data();
  const std::size_t count = base->size();
  // The photosites' charge is continuous; its noise spreads it over the
  // converter's steps, so a region's mean keeps the fractions that rounding
  // each photosite would lose. A fixed threshold per photosite (a Weyl
  // sequence, evenly spread over 0 … 1) gives the same unbiased means.
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t weyl = static_cast<std::uint32_t>(i) * 2654435769u;
    const float threshold = static_cast<float>(weyl >> 8) * (1.0f / 16777216.0f);
    const float value = std::min(in[i] * factor + threshold, 255.0f);
    out[i] = static_cast<std::uint8_t>(value);
  }
  StampDefects(stuck, geometry.width, geometry.height, out);
  cleans_.insert(cleans_.begin(), CleanEntry{geometry, brightness, stuck, frame});
  if (cleans_.size() > kCleanCacheSize) cleans_.pop_back();
  return frame;
}

void FrameRenderer::AddNoise(const std::vector<std::uint8_t>& clean, int width,
                             const DefectList& stuck, std::uint64_t seed, std::uint8_t* out) const {
  const std::uint8_t* in = clean.data();
  const std::size_t count = clean.size();
  std::size_t offset = static_cast<std::size_t>(seed % kNoiseTableSize);
  for (std::size_t done = 0; done < count;) {
    const std::size_t run = std::min(count - done, kNoiseTableSize - offset);
    const std::uint8_t* src = in + done;
    const std::uint8_t* up = noiseUp_.data() + offset;
    const std::uint8_t* down = noiseDown_.data() + offset;
    std::uint8_t* dst = out + done;
    for (std::size_t i = 0; i < run; ++i) {
      const std::uint8_t value = src[i];
      std::uint8_t raised = static_cast<std::uint8_t>(value + up[i]);
      raised = raised < value ? 255 : raised;
      std::uint8_t lowered = static_cast<std::uint8_t>(raised - down[i]);
      lowered = lowered > raised ? 0 : lowered;
      dst[i] = value == 255 ? 255 : lowered;
    }
    done += run;
    offset = 0;
  }
  const int height = width > 0 ? static_cast<int>(count / static_cast<std::size_t>(width)) : 0;
  StampDefects(stuck, width, height, out);
}

}  // namespace vireo::sim
