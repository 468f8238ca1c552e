// The fused row kernel in plain C++: used where no vector kernel runs, and
// for frames too narrow for them.
//
// Each row is cut into chunks of columns. The demosaic of a chunk is written
// without branches into three small planes, so that the compiler vectorises
// it with whatever the baseline instruction set offers (SSE2 on x86-64), and
// so are the sums; the table look-ups and the interleave to blue-green-red,
// which baseline vectors cannot do, follow in a plain loop over the planes.
#include "imaging/row_kernels.h"

namespace vireo::imaging {
namespace {

// Columns per chunk: the three planes stay in the first-level cache.
constexpr int kChunk = 256;

// Columns j0 … j0 + n − 1 of one interior row, j0 odd (chunks start at
// column 1 and are an even number of columns long).
template <bool kOddRow>
void DemosaicChunk(const BYTE* above, const BYTE* here, const BYTE* below, int n,
                   BYTE* __restrict blue, BYTE* __restrict green, BYTE* __restrict red) {
  for (int k = 0; k < n; ++k) {
    const int c = here[k];
    const int up = above[k], down = below[k], left = here[k - 1], right = here[k + 1];
    const int ur = above[k + 1];
    const int vertical = (up + down) >> 1;
    const int horizontal = (left + right) >> 1;
    const int paired = (c + ur) >> 1;
    const int diagonal = (above[k - 1] + ur + below[k - 1] + below[k + 1]) >> 2;
    const int cross = (up + down + left + right) >> 2;
    // Column j0 + k is odd when k is even: all ones there. Picking by a
    // mask rather than a branch keeps the loop vectorisable.
    const int odd = (k & 1) - 1;
    auto pick = [odd](int inOdd, int inEven) {
      return static_cast<BYTE>((inOdd & odd) | (inEven & ~odd));
    };
    if constexpr (!kOddRow) {  // green-red row: red sites in odd columns
      blue[k] = pick(diagonal, vertical);
      green[k] = pick(cross, paired);
      red[k] = pick(c, horizontal);
    } else {  // blue-green row: blue sites in even columns
      blue[k] = pick(horizontal, c);
      green[k] = pick(paired, cross);
      red[k] = pick(vertical, diagonal);
    }
  }
}

// Adds the planes' values at k = begin … end − 1.
void AddSums(const BYTE* blue, const BYTE* green, const BYTE* red, int begin, int end,
             uint64_t* sums) {
  uint32_t b = 0, g = 0, r = 0;  // at most kChunk · 255 each
  for (int k = begin; k < end; ++k) {
    b += blue[k];
    g += green[k];
    r += red[k];
  }
  sums[0] += b;
  sums[1] += g;
  sums[2] += r;
}

template <ColourStep kStep, bool kMirror>
void FinishChunk(const FrameJob& job, const BYTE* blue, const BYTE* green, const BYTE* red, int n,
                 int j0, BYTE* dst) {
  const int W = job.width;
  if constexpr (kStep == ColourStep::kMono) {
    BYTE grey[kChunk];
    for (int k = 0; k < n; ++k)
      grey[k] = static_cast<BYTE>((11 * blue[k] + 30 * red[k] + 59 * green[k]) / 100);
    for (int k = 0; k < n; ++k) {
      const int j = j0 + k;
      BYTE* pixel = dst + 3 * (kMirror ? W - 1 - j : j);
      pixel[0] = pixel[1] = pixel[2] = job.tone[grey[k]];
    }
  } else {
    for (int k = 0; k < n; ++k) {
      const int j = j0 + k;
      FinishPixelAs<kStep>(job, blue[k], green[k], red[k], dst + 3 * (kMirror ? W - 1 - j : j));
    }
  }
}

template <ColourStep kStep, bool kMirror, bool kOddRow>
void Row(const FrameJob& job, const BYTE* above, const BYTE* here, const BYTE* below, BYTE* dst,
         bool lumaRow, BandSums* sums) {
  const int W = job.width;
  alignas(64) BYTE blue[kChunk];
  alignas(64) BYTE green[kChunk];
  alignas(64) BYTE red[kChunk];
  for (int j0 = 1; j0 < W - 1; j0 += kChunk) {
    const int n = W - 1 - j0 < kChunk ? W - 1 - j0 : kChunk;
    DemosaicChunk<kOddRow>(above + j0, here + j0, below + j0, n, blue, green, red);
    if constexpr (kStep == ColourStep::kMeasure) {
      AddSums(blue, green, red, 0, n, sums->frame);
      continue;
    }
    if (lumaRow) {
      const int begin = job.lumaColumnBegin - j0 > 0 ? job.lumaColumnBegin - j0 : 0;
      const int end = job.lumaColumnEnd - j0 < n ? job.lumaColumnEnd - j0 : n;
      if (begin < end) AddSums(blue, green, red, begin, end, sums->luma);
    }
    if constexpr (kStep != ColourStep::kMeasure) {
      FinishChunk<kStep, kMirror>(job, blue, green, red, n, j0, dst);
    }
  }
}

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
    if (i & 1) {
      Row<kStep, kMirror, true>(job, above, here, below, dst, lumaRow, sums);
    } else {
      Row<kStep, kMirror, false>(job, above, here, below, dst, lumaRow, sums);
    }
    if constexpr (kStep != ColourStep::kMeasure) {
      PutBorder(job, dst);
      PutBorder(job, dst + 3 * (W - 1));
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
