// Two pipelines side by side: what a frame leaves behind, compared.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/image_pipeline.h"
#include "tests/imaging/pipeline_test_support.h"

namespace vireo::imaging::testing {

// One camera object's worth of pipeline: settings, lock, sink and pipeline.
struct Camera {
  // Members initialise in declaration order, so settings, lock and sink exist before the pipeline,
  // whose constructor is given references to them.
  CameraSettings settings;
  TestLock lock;
  RecordingSink sink;
  ImagePipeline pipeline;

  // The settings are copied into the member first, so each Camera owns its own settings; aeAverage
  // and options are passed to the pipeline unchanged.
  Camera(const CameraSettings& initial, BYTE aeAverage, ImagePipelineOptions options)
      : settings(initial), pipeline(settings, lock, sink, aeAverage, options) {}
};

// Finds the first byte where the two images differ and reports it as row, column and channel,
// taking three bytes per pixel and width W, e.g. k = 1925 with W = 640 is pixel 641, row 1, column
// 1, byte 2; returns "none" if they match; b must be at least as long as a.
inline std::string FirstDifference(const std::vector<BYTE>& a, const std::vector<BYTE>& b, int W) {
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k] != b[k]) {
      std::ostringstream text;
      const size_t pixel = k / 3;
      text << "row " << pixel / W << " column " << pixel % W << " byte " << k % 3 << ": "
           << int{a[k]} << " vs " << int{b[k]};
      return text.str();
    }
  }
  return "none";
}

// Compares everything a frame can leave behind: the settings that auto exposure and one-push white
// balance write back, the exposure state, the sequence of sensor writes, and the gain tables.
inline void ExpectSameSideEffects(Camera& fast, Camera& reference) {
  const CameraSettings& f = fast.settings;
  const CameraSettings& r = reference.settings;
  EXPECT_EQ(f.ExposureTime, r.ExposureTime);
  EXPECT_EQ(f.AnalogGain, r.AnalogGain);
  EXPECT_EQ(f.r, r.r);
  EXPECT_EQ(f.g, r.g);
  EXPECT_EQ(f.b, r.b);
  EXPECT_EQ(f.bAutoWB, r.bAutoWB);
  EXPECT_EQ(fast.pipeline.Exposure().AEAverage, reference.pipeline.Exposure().AEAverage);
  EXPECT_EQ(fast.pipeline.Exposure().AEExposure, reference.pipeline.Exposure().AEExposure);
  EXPECT_TRUE(fast.sink == reference.sink)
      << "sensor writes differ: " << fast.sink.Count() << " vs " << reference.sink.Count();
  // The gain tables are compared byte for byte, so every entry of every channel must match.
  EXPECT_EQ(0,
            std::memcmp(&fast.pipeline.Gains(), &reference.pipeline.Gains(), sizeof(GainTables)));
}

// The kernels this processor runs, slowest first: every one of them is held
// to the reference.
inline std::vector<PixelKernel> AvailableKernels() {
  std::vector<PixelKernel> kernels;
  // Candidates are tried in this order, so back() is the last one the processor supports, which
  // the band test takes as the fastest.
  for (PixelKernel kernel : {PixelKernel::kPortable, PixelKernel::kAvx2, PixelKernel::kAvx512}) {
    if (PixelKernelAvailable(kernel)) kernels.push_back(kernel);
  }
  return kernels;
}

// Only the thread count and the kernel are set; every other option keeps its default.
inline ImagePipelineOptions KernelOptions(PixelKernel kernel, unsigned threads = 1) {
  ImagePipelineOptions options;
  options.threadCount = threads;
  options.kernel = kernel;
  return options;
}

// Random settings for one case of the flag table.
inline CameraSettings RandomSettings(std::mt19937& random, int flags, ResolutionMode size) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  CameraSettings s;
  s.eVireoSize = size;
  s.WhiteBlack = (flags >> 0) & 1;
  s.EnableSaturation = (flags >> 1) & 1;
  s.VFlip = (flags >> 2) & 1;
  s.HFlip = (flags >> 3) & 1;
  s.AutoExposure = (flags >> 4) & 1;
  s.bAutoWB = (flags >> 5) & 1;
  s.r = static_cast<BYTE>(pick(0, 255));
  s.g = static_cast<BYTE>(pick(0, 255));
  s.b = static_cast<BYTE>(pick(0, 255));
  // About one case in six gets a target from 0…12, so very low targets are exercised; the rest
  // fall in 40…200.
  s.AETarget = static_cast<BYTE>(pick(0, 5) == 0 ? pick(0, 12) : pick(40, 200));
  s.ExposureTime = static_cast<WORD>(pick(1, 4000));
  s.AnalogGain = static_cast<WORD>(pick(0, 85));
  s.Gamma = static_cast<BYTE>(pick(10, 250));
  s.Contrast = static_cast<BYTE>(pick(0, 100));
  s.Saturation = static_cast<BYTE>(pick(0, 255));
  s.Speed = static_cast<BYTE>(pick(0, 1));
  s.HZ = pick(0, 1);
  return s;
}

// Fills between 0 and 99 entries, so entries must hold at least 99.
inline DefectList RandomDefects(std::mt19937& random, int W, int H) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  DefectList list;
  list.count = static_cast<DWORD>(pick(0, 99));
  for (DWORD k = 0; k < list.count; ++k) {
    // Mostly inside the frame, some at the left edge or outside it.
    list.entries[k].column = static_cast<WORD>(pick(0, 9) == 0 ? pick(0, 0xFFFF) : pick(0, W - 1));
    list.entries[k].row = static_cast<WORD>(pick(0, 9) == 0 ? pick(0, 0xFFFF) : pick(0, H - 1));
  }
  return list;
}

}  // namespace vireo::imaging::testing
