// The fused row kernel in plain C++: used where the AVX-512 kernel cannot run,
// and for frames too narrow for it.
#include "imaging/row_kernels.h"

namespace vireo::imaging {
namespace {

template <ColourStep kStep, bool kMirror>
void Rows(const FrameJob& job, int rowBegin, int rowEnd, BandSums* sums) {
  const int W = job.width;
  const int H = job.height;
  const size_t stride = 3 * static_cast<size_t>(W);
  for (int i = rowBegin; i < rowEnd; ++i) {
    BYTE* dst = nullptr;
    if constexpr (kStep != ColourStep::kMeasure) {
      dst = job.out + stride * (job.reverseRows ? H - 1 - i : i);
    }
    if (i == 0 || i == H - 1) {
      if constexpr (kStep != ColourStep::kMeasure) {
        for (int j = 0; j < W; ++j) PutBorder(job, dst + 3 * j);
      }
      continue;
    }
    const BYTE* above = job.raw + static_cast<size_t>(i - 1) * W;
    const BYTE* here = above + W;
    const BYTE* below = here + W;
    const bool lumaRow = i >= job.lumaRowBegin && i < job.lumaRowEnd;
    const bool oddRow = (i & 1) != 0;
    uint64_t luma[3] = {0, 0, 0};
    uint64_t frame[3] = {0, 0, 0};
    for (int j = 1; j + 1 < W; ++j) {
      const int c = here[j];
      const int up = above[j], down = below[j], left = here[j - 1], right = here[j + 1];
      const int ur = above[j + 1];
      const int diagonal = above[j - 1] + ur + below[j - 1] + below[j + 1];
      int blue, green, red;
      if ((j & 1) == 0) {
        if (!oddRow) {  // green on a red row
          blue = (up + down) >> 1;
          green = (c + ur) >> 1;
          red = (left + right) >> 1;
        } else {  // blue
          blue = c;
          green = (up + down + left + right) >> 2;
          red = diagonal >> 2;
        }
      } else {
        if (!oddRow) {  // red
          blue = diagonal >> 2;
          green = (up + down + left + right) >> 2;
          red = c;
        } else {  // green on a blue row
          blue = (left + right) >> 1;
          green = (c + ur) >> 1;
          red = (up + down) >> 1;
        }
      }
      if constexpr (kStep == ColourStep::kMeasure) {
        frame[0] += blue;
        frame[1] += green;
        frame[2] += red;
        continue;
      }
      if (lumaRow && j >= job.lumaColumnBegin && j < job.lumaColumnEnd) {
        luma[0] += blue;
        luma[1] += green;
        luma[2] += red;
      }
      if constexpr (kStep != ColourStep::kMeasure) {
        FinishPixelAs<kStep>(job, blue, green, red, dst + 3 * (kMirror ? W - 1 - j : j));
      }
    }
    if constexpr (kStep != ColourStep::kMeasure) {
      PutBorder(job, dst);
      PutBorder(job, dst + 3 * (W - 1));
    }
    for (int k = 0; k < 3; ++k) {
      sums->luma[k] += luma[k];
      sums->frame[k] += frame[k];
    }
  }
}

template <ColourStep kStep>
void RowsForStep(const FrameJob& job, int rowBegin, int rowEnd, BandSums* sums) {
  if (job.mirror) {
    Rows<kStep, true>(job, rowBegin, rowEnd, sums);
  } else {
    Rows<kStep, false>(job, rowBegin, rowEnd, sums);
  }
}

}  // namespace

void ProcessRowsPortable(const FrameJob& job, int rowBegin, int rowEnd, BandSums* sums) {
  switch (job.step) {
    case ColourStep::kGains:
      RowsForStep<ColourStep::kGains>(job, rowBegin, rowEnd, sums);
      break;
    case ColourStep::kMatrix:
      RowsForStep<ColourStep::kMatrix>(job, rowBegin, rowEnd, sums);
      break;
    case ColourStep::kMono:
      RowsForStep<ColourStep::kMono>(job, rowBegin, rowEnd, sums);
      break;
    case ColourStep::kMeasure:
      RowsForStep<ColourStep::kMeasure>(job, rowBegin, rowEnd, sums);
      break;
  }
}

}  // namespace vireo::imaging
