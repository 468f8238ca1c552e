// Turns the scene into raw Bayer frames as the sensor would read them out:
// one byte per photosite, G R / B G from the first byte whatever the window
// and sub-sampling, brightness proportional to exposure × gain and clipped
// at 255, listed defects stuck, optional noise.
//
// Rendering is split so a streaming frame costs little: the scene sampled
// for a geometry (cached per geometry), the noiseless frame for a geometry
// and brightness (cached), and per frame only the noise added from a fixed
// table at a random offset.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "scene.h"
#include "sensor_model.h"
#include "vireo/testing/sim_camera.h"

namespace vireo::sim {

using DefectList = std::shared_ptr<const std::vector<DefectSite>>;
using RawFrame = std::shared_ptr<const std::vector<std::uint8_t>>;

class FrameRenderer {
 public:
  FrameRenderer();

  // Replaces the scene and calibrates its brightness: at the host's default
  // programming (1024 × 768, 300 rows, gain index 20, normal speed) the
  // centre-weighted brightness of the demosaiced frame comes out at 100.
  void SetScene(std::shared_ptr<const Scene> scene);
  // Raw value of radiance 1 (green channel) at brightness factor 1.
  double SceneScale() const;

  // The noiseless frame: scene × illuminant × scale × `brightness`, rounded
  // and clipped at 255, then the `stuck` sites set hot or dead.
  RawFrame Clean(const SensorGeometry& geometry, double brightness, const DefectList& stuck);

  // `clean` plus noise into `out` (same size); saturated photosites stay at
  // 255 and stuck ones keep their value. `seed` picks the noise pattern.
  void AddNoise(const std::vector<std::uint8_t>& clean, int width, const DefectList& stuck,
                std::uint64_t seed, std::uint8_t* out) const;

 private:
  using Plane = std::shared_ptr<const std::vector<float>>;
  Plane BaseLocked(const SensorGeometry& geometry);
  std::vector<float> Sample(const SensorGeometry& geometry, int rowBegin, int rowEnd,
                            int columnBegin, int columnEnd) const;
  double Calibrate() const;

  mutable std::mutex mutex_;
  std::shared_ptr<const Scene> scene_;
  double scale_ = 1;

  struct BaseEntry {
    SensorGeometry geometry;
    Plane base;
  };
  std::vector<BaseEntry> bases_;  // most recently used first

  struct CleanEntry {
    SensorGeometry geometry;
    double brightness;
    DefectList stuck;
    RawFrame frame;
  };
  std::vector<CleanEntry> cleans_;  // most recently used first

  std::vector<std::uint8_t> noiseUp_;
  std::vector<std::uint8_t> noiseDown_;
};

// Stamps the listed sites of a frame with their stuck values (sites outside
// the frame are ignored).
void StampDefects(const DefectList& stuck, int width, int height, std::uint8_t* frame);

}  // namespace vireo::sim
