// The fused per-row work of ImagePipeline::ProcessFrame, shared by the plain
// C++ kernel and the vector kernels. Internal to the pipeline.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vireo::imaging {

enum class ColourStep {
  kGains,    // composed gain-then-tone table per channel
  kMatrix,   // gain tables, enhancement matrix, tone table
  kMono,     // grey, tone table
  kMeasure,  // demosaic and whole-frame sums only; nothing is written
};

// Everything one frame's row bands need, fixed before the bands start.
struct FrameJob {
  const BYTE* raw = nullptr;
  BYTE* out = nullptr;
  int width = 0;
  int height = 0;
  ColourStep step = ColourStep::kGains;
  bool reverseRows = false;  // VFlip = 0: sensor row i goes to output row H − 1 − i
  bool mirror = false;       // HFlip = 1: pixel j goes to W − 1 − j
  // Per channel, indexed blue, green, red: the composed table (kGains) or
  // the gain table (kMatrix).
  const BYTE* channelTable[3] = {};
  const BYTE* tone = nullptr;  // kMatrix, kMono
  // Enhancement matrix by output channel (blue, green, red): weights of the
  // red, green and blue inputs, then the offset; scale 16384.
  int32_t matrix[3][4] = {};
  // Every weight and offset fits 16 signed bits (saturation up to 114 with
  // the sensor's matrix): products can then be summed in pairs.
  bool matrixFits16 = false;
  BYTE border[3] = {};  // finished value of a black (border) pixel
  // Centre window of the brightness measure (half-open); empty when
  // automatic exposure is off.
  int lumaRowBegin = 0, lumaRowEnd = 0, lumaColumnBegin = 0, lumaColumnEnd = 0;
};

// Sums of the demosaiced channels of one band, before any gain: over the
// brightness window, and over the whole frame for ColourStep::kMeasure.
struct alignas(64) BandSums {
  uint64_t luma[3];   // blue, green, red
  uint64_t frame[3];  // blue, green, red
};

// Processes sensor rows [rowBegin, rowEnd) of the job and adds to *sums.
using RowKernel = void (*)(const FrameJob& job, int rowBegin, int rowEnd, BandSums* sums);

void ProcessRowsPortable(const FrameJob& job, int rowBegin, int rowEnd, BandSums* sums);
// Only where Avx512KernelAvailable(); frames narrower than two steps go to
// the plain kernel.
void ProcessRowsAvx512(const FrameJob& job, int rowBegin, int rowEnd, BandSums* sums);
// Only where Avx2KernelAvailable(); the same for narrow frames.
void ProcessRowsAvx2(const FrameJob& job, int rowBegin, int rowEnd, BandSums* sums);

// True when this processor runs the AVX-512 kernel (BW, VL and VBMI).
bool Avx512KernelAvailable();
// True when this processor runs the AVX2 kernel.
bool Avx2KernelAvailable();

}  // namespace vireo::imaging

namespace vireo::imaging {

// The finished bytes (blue, green, red) of one demosaiced pixel.
template <ColourStep kStep>
inline void FinishPixelAs(const FrameJob& job, int blue, int green, int red, BYTE* pixel) {
  if constexpr (kStep == ColourStep::kGains) {
    pixel[0] = job.channelTable[0][blue];
    pixel[1] = job.channelTable[1][green];
    pixel[2] = job.channelTable[2][red];
  } else if constexpr (kStep == ColourStep::kMatrix) {
    const int32_t B = job.channelTable[0][blue];
    const int32_t G = job.channelTable[1][green];
    const int32_t R = job.channelTable[2][red];
    for (int o = 0; o < 3; ++o) {
      const int32_t* m = job.matrix[o];
      int32_t v = (m[0] * R + m[1] * G + m[2] * B + m[3]) >> 14;
      v = v < 0 ? 0 : v > 255 ? 255 : v;
      pixel[o] = job.tone[v];
    }
  } else if constexpr (kStep == ColourStep::kMono) {
    pixel[0] = pixel[1] = pixel[2] = job.tone[(11 * blue + 30 * red + 59 * green) / 100];
  }
}

inline void PutBorder(const FrameJob& job, BYTE* pixel) {
  pixel[0] = job.border[0];
  pixel[1] = job.border[1];
  pixel[2] = job.border[2];
}

inline void FinishPixel(const FrameJob& job, int blue, int green, int red, BYTE* pixel) {
  switch (job.step) {
    case ColourStep::kGains:
      FinishPixelAs<ColourStep::kGains>(job, blue, green, red, pixel);
      break;
    case ColourStep::kMatrix:
      FinishPixelAs<ColourStep::kMatrix>(job, blue, green, red, pixel);
      break;
    case ColourStep::kMono:
      FinishPixelAs<ColourStep::kMono>(job, blue, green, red, pixel);
      break;
    case ColourStep::kMeasure:
      break;
  }
}

}  // namespace vireo::imaging
