// What ImagePipeline::ProcessFrame runs a frame with, kept out of the
// pipeline's public header: the row kernel chosen for this processor, the
// band pool, and the per-frame working state, held here so that a frame
// allocates nothing. Internal to the pipeline.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "imaging/band_pool.h"
#include "imaging/exposure.h"
#include "imaging/image_pipeline.h"
#include "imaging/row_kernels.h"

namespace vireo::imaging {

class FrameEngine {
 public:
  FrameEngine(unsigned threadCount, PixelKernel kernel);
  FrameEngine(const FrameEngine&) = delete;
  FrameEngine& operator=(const FrameEngine&) = delete;

  unsigned ThreadCount() const { return pool_.ThreadCount(); }

  // Runs job over the whole frame in row bands and keeps each band's sums.
  void Run();
  // The kept sums, added up: over the brightness window, or the whole frame.
  ChannelSums TotalSums(bool luma) const;

  FrameJob job;
  // Derived from the tables and the saturation; rebuilt when they change.
  BYTE composed[3][256] = {};  // tone of gain, blue, green, red
  unsigned composedVersion = 0;
  bool composedValid = false;
  int32_t matrix[3][4] = {};
  bool matrixFits16 = false;
  int matrixSaturation = -1;  // none yet

 private:
  static void RunBand(void* context, unsigned band, unsigned bands);
  unsigned BandsFor(int W, int H) const;

  const RowKernel kernel_;
  RowBandPool pool_;
  const unsigned maxBands_;
  unsigned bands_ = 0;  // bands of the frame in progress
  std::unique_ptr<BandSums[]> bandSums_;
};

}  // namespace vireo::imaging
