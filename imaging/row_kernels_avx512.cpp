// The fused row kernel with AVX-512 (BW, VL and VBMI): two output rows per
// pass over four sensor rows, demosaic in byte lanes with exact truncating
// means, 256-entry byte tables looked up 64 at a
// time with two-table byte permutes, the colour matrix in 32-bit lanes, and
// the planes interleaved to blue-green-red with byte permutes that also
// mirror. Steps of 64 pixels start at multiples of 64 columns, so rows of the
// usual widths are read and written in whole aligned lines.
// Runs only when the processor has these extensions (chosen at run time);
// everything here computes exactly what the plain kernel computes.
#include "imaging/row_kernels.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

// GCC 12's intrinsics start some results from a deliberately undefined
// vector, which its flow analysis reports as uninitialised once inlined.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#define VIREO_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
#define VIREO_AVX512_INLINE VIREO_AVX512 __attribute__((always_inline)) inline

namespace vireo::imaging {
namespace {

constexpr int kLanes = 64;  // pixels per step

// Constants of one band, loaded once.
struct Kernel {
  __m512i table[3][4];  // per channel (blue, green, red): 256 bytes in 4 vectors
  __m512i tone[4];
  __m512i matrix[3][4];  // per output channel: red, green, blue weights, offset
  __m512i pairs[3][2];   // per output channel: (red, green) and (blue, offset) weights
  // Interleaving three planes of 64 pixels into 192 bytes of blue, green,
  // red, in pixel order and in mirrored order: first blue and green, then red
  // into the remaining bytes; mono takes every byte from one plane.
  __m512i blueGreen[2][3];
  __m512i addRed[2][3];
  __m512i mono[2][3];
  __m512i shiftLeft;    // lane l takes lane l − 1
  __m512i reverseLast;  // reverses the lanes of the last step of a row
};

// Steps start at multiples of 64 columns, so odd lanes are odd columns.
constexpr __mmask64 kOddColumns = 0xAAAAAAAAAAAAAAAAull;

VIREO_AVX512 void LoadTable(const BYTE* table, __m512i* out) {
  for (int k = 0; k < 4; ++k) out[k] = _mm512_loadu_si512(table + 64 * k);
}

// The byte permutes' constant indices, made by the compiler: interleaving in
// pixel order and mirrored, mono, the one-lane shift, and the reversal of a
// last step of 1 … 64 lanes.
struct PermuteIndices {
  alignas(64) uint8_t blueGreen[2][3][64];
  alignas(64) uint8_t addRed[2][3][64];
  alignas(64) uint8_t mono[2][3][64];
  alignas(64) uint8_t shift[64];
  alignas(64) uint8_t reverse[64][64];
};

constexpr PermuteIndices MakePermuteIndices() {
  PermuteIndices p{};
  for (int mirrored = 0; mirrored < 2; ++mirrored) {
    for (int m = 0; m < 3; ++m) {
      for (int b = 0; b < 64; ++b) {
        const int byte = 64 * m + b;
        const int pixel = mirrored ? 63 - byte / 3 : byte / 3;
        const int channel = byte % 3;
        p.blueGreen[mirrored][m][b] = static_cast<uint8_t>(channel == 1 ? 64 + pixel : pixel);
        p.addRed[mirrored][m][b] = static_cast<uint8_t>(channel == 2 ? 64 + pixel : b);
        p.mono[mirrored][m][b] = static_cast<uint8_t>(pixel);
      }
    }
  }
  for (int l = 0; l < 64; ++l) {
    p.shift[l] = static_cast<uint8_t>(l > 0 ? l - 1 : 0);
    for (int lanes = 1; lanes <= 64; ++lanes) {
      p.reverse[lanes - 1][l] = static_cast<uint8_t>(l < lanes ? lanes - 1 - l : 0);
    }
  }
  return p;
}

constexpr PermuteIndices kIndices = MakePermuteIndices();

VIREO_AVX512 void Setup(const FrameJob& job, int lastLanes, Kernel* k) {
  for (int c = 0; c < 3; ++c) {
    if (job.channelTable[c] != nullptr) LoadTable(job.channelTable[c], k->table[c]);
  }
  if (job.tone != nullptr) LoadTable(job.tone, k->tone);
  for (int o = 0; o < 3; ++o) {
    for (int t = 0; t < 4; ++t) k->matrix[o][t] = _mm512_set1_epi32(job.matrix[o][t]);
  }
  if (job.matrixFits16) {
    for (int o = 0; o < 3; ++o) {
      const int32_t* m = job.matrix[o];
      k->pairs[o][0] = _mm512_set1_epi32(
          static_cast<int32_t>((static_cast<uint32_t>(m[1]) << 16) | (m[0] & 0xFFFF)));
      k->pairs[o][1] = _mm512_set1_epi32(
          static_cast<int32_t>((static_cast<uint32_t>(m[3]) << 16) | (m[2] & 0xFFFF)));
    }
  }
  for (int mirrored = 0; mirrored < 2; ++mirrored) {
    for (int m = 0; m < 3; ++m) {
      k->blueGreen[mirrored][m] = _mm512_load_si512(kIndices.blueGreen[mirrored][m]);
      k->addRed[mirrored][m] = _mm512_load_si512(kIndices.addRed[mirrored][m]);
      k->mono[mirrored][m] = _mm512_load_si512(kIndices.mono[mirrored][m]);
    }
  }
  k->shiftLeft = _mm512_load_si512(kIndices.shift);
  k->reverseLast = _mm512_load_si512(kIndices.reverse[lastLanes - 1]);
}

// 64 look-ups in a 256-byte table: bit 7 of the index picks the half, the
// two-table permutes look up the low seven bits in each half.
VIREO_AVX512_INLINE __m512i Lookup(__m512i index, const __m512i* table) {
  const __m512i low = _mm512_permutex2var_epi8(table[0], index, table[1]);
  const __m512i high = _mm512_permutex2var_epi8(table[2], index, table[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

// Truncating byte averages. avg_epu8 rounds up; subtracting the lost low bit
// gives (a + b) >> 1, and that bit is kept for the four-term mean.
constexpr int kXorAnd = 0x28;     // (a ^ b) & c
constexpr int kAndAndAnd = 0x80;  // a & b & c

struct Half {
  __m512i mean;  // (a + b) >> 1
  __m512i odd;   // (a + b) & 1
};

VIREO_AVX512_INLINE Half MeanOf(__m512i a, __m512i b, __m512i one) {
  const __m512i odd = _mm512_ternarylogic_epi32(a, b, one, kXorAnd);
  return {_mm512_sub_epi8(_mm512_avg_epu8(a, b), odd), odd};
}

// (a + b + c + d) >> 2 from the halves of a + b and c + d: the mean of the
// two halves, one more when both halves lost a bit and their sum is odd.
VIREO_AVX512_INLINE __m512i MeanOf4(Half x, Half y, __m512i one) {
  const __m512i odd = _mm512_ternarylogic_epi32(x.mean, y.mean, one, kXorAnd);
  const __m512i mean = _mm512_sub_epi8(_mm512_avg_epu8(x.mean, y.mean), odd);
  return _mm512_add_epi8(mean, _mm512_ternarylogic_epi32(x.odd, y.odd, odd, kAndAndAnd));
}

VIREO_AVX512_INLINE __m512i SumBytes(__m512i sum, __m512i bytes, __mmask64 lanes) {
  return _mm512_add_epi64(
      sum, _mm512_sad_epu8(_mm512_maskz_mov_epi8(lanes, bytes), _mm512_setzero_si512()));
}

// Lanes begin … end − 1 (empty when end ≤ begin).
VIREO_AVX512_INLINE __mmask64 LaneRange(int begin, int end) {
  if (end <= begin) return 0;
  const __mmask64 upTo = end >= 64 ? ~__mmask64{0} : (__mmask64{1} << end) - 1;
  return upTo & ~((__mmask64{1} << begin) - 1);
}

// Where a step lies in its row: the first step has no column to the left of
// its lane 0, the last none to the right of its last lane; both of those
// lanes are border columns, whose results are thrown away.
enum class Place { kFirst, kMiddle, kLast };

// One sensor row's bytes at a step (columns j0 … j0 + n − 1, j0 a multiple
// of 64): the photosites and their left and right neighbours, and the
// truncating mean of the neighbours. That mean is the row's horizontal
// interpolation and, for the rows above and below, half of their diagonal
// one, so a pass over two output rows computes it once for each of the four
// rows it reads. Nothing outside the row's bytes is read.
struct RowBytes {
  __m512i c, left, right;
  Half horizontal;
};

template <Place kPlace>
VIREO_AVX512_INLINE RowBytes LoadRow(const Kernel& k, const BYTE* p, int n, __m512i one) {
  RowBytes row;
  if constexpr (kPlace == Place::kLast) {
    const __mmask64 lanes = LaneRange(0, n);
    row.c = _mm512_maskz_loadu_epi8(lanes, p);
    row.left = _mm512_maskz_loadu_epi8(lanes, p - 1);
    row.right = _mm512_maskz_loadu_epi8(LaneRange(0, n - 1), p + 1);
  } else {
    row.c = _mm512_loadu_si512(p);
    if constexpr (kPlace == Place::kFirst) {
      row.left = _mm512_permutexvar_epi8(k.shiftLeft, row.c);
    } else {
      row.left = _mm512_loadu_si512(p - 1);
    }
    row.right = _mm512_loadu_si512(p + 1);
  }
  row.horizontal = MeanOf(row.left, row.right, one);
  return row;
}

// The demosaiced blue, green and red of one step of the row `here`, exactly
// as the single step computes them, in byte arithmetic throughout.
template <bool kOddRow>
VIREO_AVX512_INLINE void Interpolate(const RowBytes& above, const RowBytes& here,
                                     const RowBytes& below, __m512i one, __m512i* blue,
                                     __m512i* green, __m512i* red) {
  const Half vertical = MeanOf(above.c, below.c, one);
  const __m512i pairedGreen = MeanOf(here.c, above.right, one).mean;
  const __m512i diagonal = MeanOf4(above.horizontal, below.horizontal, one);
  const __m512i cross = MeanOf4(vertical, here.horizontal, one);
  const __m512i c = here.c;
  // mask_blend picks its second operand in odd-column lanes.
  if constexpr (!kOddRow) {
    *blue = _mm512_mask_blend_epi8(kOddColumns, vertical.mean, diagonal);
    *green = _mm512_mask_blend_epi8(kOddColumns, pairedGreen, cross);
    *red = _mm512_mask_blend_epi8(kOddColumns, here.horizontal.mean, c);
  } else {
    *blue = _mm512_mask_blend_epi8(kOddColumns, c, here.horizontal.mean);
    *green = _mm512_mask_blend_epi8(kOddColumns, cross, pairedGreen);
    *red = _mm512_mask_blend_epi8(kOddColumns, diagonal, vertical.mean);
  }
}

// The enhancement matrix on 64 gain-corrected pixels, for output channel o:
// 32-bit products and sums, the arithmetic shift, and the packs limit the
// result to 0 … 255 while putting the pixels back in order.
VIREO_AVX512_INLINE __m512i MatrixChannel(const Kernel& k, int o, const __m512i* red,
                                          const __m512i* green, const __m512i* blue) {
  const __m512i* m = k.matrix[o];
  __m512i sum[4];
  for (int q = 0; q < 4; ++q) {
    const __m512i v = _mm512_add_epi32(
        _mm512_add_epi32(_mm512_mullo_epi32(m[0], red[q]), _mm512_mullo_epi32(m[1], green[q])),
        _mm512_add_epi32(_mm512_mullo_epi32(m[2], blue[q]), m[3]));
    sum[q] = _mm512_srai_epi32(v, 14);
  }
  return _mm512_packus_epi16(_mm512_packs_epi32(sum[0], sum[1]),
                             _mm512_packs_epi32(sum[2], sum[3]));
}

// The same with 16-bit weights: each 32-bit lane holds the pixel's (red,
// green) and (blue, 1) as 16-bit pairs, and one multiply-add of pairs gives
// red · wr + green · wg, the other blue · wb + offset, exactly.
VIREO_AVX512_INLINE __m512i MatrixChannel16(const Kernel& k, int o, const __m512i* redGreen,
                                            const __m512i* blueOne) {
  __m512i sum[4];
  for (int q = 0; q < 4; ++q) {
    const __m512i v = _mm512_add_epi32(_mm512_madd_epi16(redGreen[q], k.pairs[o][0]),
                                       _mm512_madd_epi16(blueOne[q], k.pairs[o][1]));
    sum[q] = _mm512_srai_epi32(v, 14);
  }
  return _mm512_packus_epi16(_mm512_packs_epi32(sum[0], sum[1]),
                             _mm512_packs_epi32(sum[2], sum[3]));
}

// Quarters by unpacking within 128-bit blocks: quarter 0 holds bytes 0 … 3
// of every block, quarter 1 bytes 4 … 7, and so on; the two packs of
// MatrixChannel undo exactly this order.
VIREO_AVX512_INLINE void PairQuarters(__m512i red, __m512i green, __m512i blue, __m512i* redGreen,
                                      __m512i* blueOne) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i ones = _mm512_set1_epi16(1);
  const __m512i red16[2] = {_mm512_unpacklo_epi8(red, zero), _mm512_unpackhi_epi8(red, zero)};
  const __m512i green16[2] = {_mm512_unpacklo_epi8(green, zero), _mm512_unpackhi_epi8(green, zero)};
  const __m512i blue16[2] = {_mm512_unpacklo_epi8(blue, zero), _mm512_unpackhi_epi8(blue, zero)};
  for (int h = 0; h < 2; ++h) {
    redGreen[2 * h] = _mm512_unpacklo_epi16(red16[h], green16[h]);
    redGreen[2 * h + 1] = _mm512_unpackhi_epi16(red16[h], green16[h]);
    blueOne[2 * h] = _mm512_unpacklo_epi16(blue16[h], ones);
    blueOne[2 * h + 1] = _mm512_unpackhi_epi16(blue16[h], ones);
  }
}

VIREO_AVX512_INLINE void Quarters(__m512i bytes, __m512i* out) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i low = _mm512_unpacklo_epi8(bytes, zero);
  const __m512i high = _mm512_unpackhi_epi8(bytes, zero);
  out[0] = _mm512_unpacklo_epi16(low, zero);
  out[1] = _mm512_unpackhi_epi16(low, zero);
  out[2] = _mm512_unpacklo_epi16(high, zero);
  out[3] = _mm512_unpackhi_epi16(high, zero);
}

// Widening to 16 bits within 128-bit blocks; packus_epi16 of the two halves
// restores the byte order.
VIREO_AVX512_INLINE __m512i Low16(__m512i v) {
  return _mm512_unpacklo_epi8(v, _mm512_setzero_si512());
}
VIREO_AVX512_INLINE __m512i High16(__m512i v) {
  return _mm512_unpackhi_epi8(v, _mm512_setzero_si512());
}

// grey = (11·blue + 30·red + 59·green) / 100 on 16-bit lanes; the sum is at
// most 25500, where (x · 5243) >> 19 equals x / 100.
VIREO_AVX512_INLINE __m512i Grey16(__m512i blue, __m512i green, __m512i red) {
  const __m512i x =
      _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(blue, _mm512_set1_epi16(11)),
                                        _mm512_mullo_epi16(red, _mm512_set1_epi16(30))),
                       _mm512_mullo_epi16(green, _mm512_set1_epi16(59)));
  return _mm512_srli_epi16(_mm512_mulhi_epu16(x, _mm512_set1_epi16(5243)), 3);
}

// The state of one band: the frame's geometry and the running sums.
struct BandContext {
  int width;
  int lumaColumnBegin, lumaColumnEnd;
  __m512i luma[3];
  __m512i frame[3];
};

// One output row of one step: sums, look-ups, matrix, interleave, store.
template <ColourStep kStep, bool kNarrow, bool kMirror, Place kPlace>
VIREO_AVX512_INLINE void Finish(const Kernel& k, BandContext& band, bool lumaRow, BYTE* dst, int j0,
                                int n, __m512i blue, __m512i green, __m512i red) {
  // Lanes of interior columns (the sums leave the black borders out).
  const __mmask64 interior = kPlace == Place::kFirst  ? LaneRange(1, kLanes)
                             : kPlace == Place::kLast ? LaneRange(0, n - 1)
                                                      : ~__mmask64{0};

  if constexpr (kStep == ColourStep::kMeasure) {
    band.frame[0] = SumBytes(band.frame[0], blue, interior);
    band.frame[1] = SumBytes(band.frame[1], green, interior);
    band.frame[2] = SumBytes(band.frame[2], red, interior);
    return;
  } else {
    if (lumaRow) {
      const int lumaEnd = band.lumaColumnEnd - j0 < n ? band.lumaColumnEnd - j0 : n;
      const __mmask64 lanes =
          interior &
          LaneRange(band.lumaColumnBegin - j0 > 0 ? band.lumaColumnBegin - j0 : 0, lumaEnd);
      if (lanes != 0) {
        band.luma[0] = SumBytes(band.luma[0], blue, lanes);
        band.luma[1] = SumBytes(band.luma[1], green, lanes);
        band.luma[2] = SumBytes(band.luma[2], red, lanes);
      }
    }
    // A full step mirrors through the interleave; the last step of a row
    // whose width is not a multiple of 64 reverses its planes first.
    constexpr bool kPartial = kPlace == Place::kLast;
    const bool reverse = kMirror && kPartial && n < kLanes;
    const int order = kMirror && !reverse ? 1 : 0;
    __m512i out[3];
    if constexpr (kStep == ColourStep::kMono) {
      const __m512i low = Grey16(Low16(blue), Low16(green), Low16(red));
      const __m512i high = Grey16(High16(blue), High16(green), High16(red));
      __m512i grey = Lookup(_mm512_packus_epi16(low, high), k.tone);
      if (reverse) grey = _mm512_permutexvar_epi8(k.reverseLast, grey);
      for (int m = 0; m < 3; ++m) out[m] = _mm512_permutexvar_epi8(k.mono[order][m], grey);
    } else {
      blue = Lookup(blue, k.table[0]);
      green = Lookup(green, k.table[1]);
      red = Lookup(red, k.table[2]);
      if constexpr (kStep == ColourStep::kMatrix) {
        // The output channels are in the order blue, green, red.
        if constexpr (kNarrow) {
          __m512i redGreen[4], blueOne[4];
          PairQuarters(red, green, blue, redGreen, blueOne);
          blue = Lookup(MatrixChannel16(k, 0, redGreen, blueOne), k.tone);
          green = Lookup(MatrixChannel16(k, 1, redGreen, blueOne), k.tone);
          red = Lookup(MatrixChannel16(k, 2, redGreen, blueOne), k.tone);
        } else {
          __m512i r[4], g[4], b[4];
          Quarters(red, r);
          Quarters(green, g);
          Quarters(blue, b);
          blue = Lookup(MatrixChannel(k, 0, r, g, b), k.tone);
          green = Lookup(MatrixChannel(k, 1, r, g, b), k.tone);
          red = Lookup(MatrixChannel(k, 2, r, g, b), k.tone);
        }
      }
      if (reverse) {
        blue = _mm512_permutexvar_epi8(k.reverseLast, blue);
        green = _mm512_permutexvar_epi8(k.reverseLast, green);
        red = _mm512_permutexvar_epi8(k.reverseLast, red);
      }
      for (int m = 0; m < 3; ++m) {
        const __m512i blueGreen = _mm512_permutex2var_epi8(blue, k.blueGreen[order][m], green);
        out[m] = _mm512_permutex2var_epi8(blueGreen, k.addRed[order][m], red);
      }
    }
    const int first = kMirror ? band.width - j0 - n : j0;
    BYTE* p = dst + 3 * first;
    if constexpr (!kPartial) {
      for (int m = 0; m < 3; ++m) _mm512_storeu_si512(p + 64 * m, out[m]);
    } else {
      const int bytes = 3 * n;
      for (int m = 0; m < 3; ++m) {
        const int count = bytes - 64 * m;
        if (count <= 0) break;
        _mm512_mask_storeu_epi8(p + 64 * m, LaneRange(0, count), out[m]);
      }
    }
  }
}

// The output rows of one pass: one row, or two (the second one below the
// first), with what the pass reads.
struct Pass {
  const BYTE* rows[4];  // sensor rows from the one above the first output row
  BYTE* dst[2];
  bool lumaRow[2];
};

// One step of one output row (sensor row rows[1]), or of two (rows[1] and
// rows[2]): the four sensor rows are read once, and each row's horizontal
// mean serves the rows above and below it too.
template <ColourStep kStep, bool kNarrow, bool kMirror, bool kFirstOdd, bool kTwoRows, Place kPlace>
VIREO_AVX512_INLINE void Step(const Kernel& k, BandContext& band, const Pass& pass, int j0, int n) {
  const __m512i one = _mm512_set1_epi8(1);
  const RowBytes r0 = LoadRow<kPlace>(k, pass.rows[0] + j0, n, one);
  const RowBytes r1 = LoadRow<kPlace>(k, pass.rows[1] + j0, n, one);
  const RowBytes r2 = LoadRow<kPlace>(k, pass.rows[2] + j0, n, one);
  __m512i blue, green, red;
  Interpolate<kFirstOdd>(r0, r1, r2, one, &blue, &green, &red);
  Finish<kStep, kNarrow, kMirror, kPlace>(k, band, pass.lumaRow[0], pass.dst[0], j0, n, blue, green,
                                          red);
  if constexpr (kTwoRows) {
    const RowBytes r3 = LoadRow<kPlace>(k, pass.rows[3] + j0, n, one);
    Interpolate<!kFirstOdd>(r1, r2, r3, one, &blue, &green, &red);
    Finish<kStep, kNarrow, kMirror, kPlace>(k, band, pass.lumaRow[1], pass.dst[1], j0, n, blue,
                                            green, red);
  }
}

template <ColourStep kStep, bool kNarrow, bool kMirror, bool kFirstOdd, bool kTwoRows>
VIREO_AVX512 void Interior(const Kernel& k, BandContext& band, const Pass& pass, int lastStart) {
  Step<kStep, kNarrow, kMirror, kFirstOdd, kTwoRows, Place::kFirst>(k, band, pass, 0, kLanes);
  for (int j0 = kLanes; j0 < lastStart; j0 += kLanes) {
    Step<kStep, kNarrow, kMirror, kFirstOdd, kTwoRows, Place::kMiddle>(k, band, pass, j0, kLanes);
  }
  Step<kStep, kNarrow, kMirror, kFirstOdd, kTwoRows, Place::kLast>(k, band, pass, lastStart,
                                                                   band.width - lastStart);
}

VIREO_AVX512_INLINE uint64_t Total(__m512i v) {
  return static_cast<uint64_t>(_mm512_reduce_add_epi64(v));
}

template <ColourStep kStep, bool kNarrow, bool kMirror>
VIREO_AVX512 void Rows(const FrameJob& job, int rowBegin, int rowEnd, BandSums* sums) {
  const int W = job.width;
  const int H = job.height;
  const size_t stride = 3 * static_cast<size_t>(W);
  // The last step starts at the last multiple of 64 below W (W > 64).
  const int lastStart = kLanes * ((W - 1) / kLanes);
  Kernel k;
  Setup(job, W - lastStart, &k);
  BandContext band;
  band.width = W;
  band.lumaColumnBegin = job.lumaColumnBegin;
  band.lumaColumnEnd = job.lumaColumnEnd;
  for (int c = 0; c < 3; ++c) band.luma[c] = band.frame[c] = _mm512_setzero_si512();
  auto output = [&](int i) -> BYTE* {
    return kStep == ColourStep::kMeasure ? nullptr
                                         : job.out + stride * (job.reverseRows ? H - 1 - i : i);
  };
  for (int i = rowBegin; i < rowEnd;) {
    if (i == 0 || i == H - 1) {
      if constexpr (kStep != ColourStep::kMeasure) {
        BYTE* dst = output(i);
        for (int j = 0; j < W; ++j) PutBorder(job, dst + 3 * j);
      }
      ++i;
      continue;
    }
    // Two rows while both are interior rows of this band. The matrix path
    // keeps one: its weights and four tables leave too few registers for
    // four rows' bytes, and the spills cost more than the shared loads save
    // (measured).
    const bool two = kStep != ColourStep::kMatrix && i + 1 < rowEnd && i + 1 < H - 1;
    Pass pass;
    for (int r = 0; r < (two ? 4 : 3); ++r) {
      pass.rows[r] = job.raw + static_cast<size_t>(i - 1 + r) * W;
    }
    for (int r = 0; r < (two ? 2 : 1); ++r) {
      pass.dst[r] = output(i + r);
      pass.lumaRow[r] = i + r >= job.lumaRowBegin && i + r < job.lumaRowEnd;
    }
    const bool odd = (i & 1) != 0;
    if constexpr (kStep == ColourStep::kMatrix) {
      if (odd) {
        Interior<kStep, kNarrow, kMirror, true, false>(k, band, pass, lastStart);
      } else {
        Interior<kStep, kNarrow, kMirror, false, false>(k, band, pass, lastStart);
      }
    } else if (two) {
      if (odd) {
        Interior<kStep, kNarrow, kMirror, true, true>(k, band, pass, lastStart);
      } else {
        Interior<kStep, kNarrow, kMirror, false, true>(k, band, pass, lastStart);
      }
    } else {
      if (odd) {
        Interior<kStep, kNarrow, kMirror, true, false>(k, band, pass, lastStart);
      } else {
        Interior<kStep, kNarrow, kMirror, false, false>(k, band, pass, lastStart);
      }
    }
    if constexpr (kStep != ColourStep::kMeasure) {
      for (int r = 0; r < (two ? 2 : 1); ++r) {
        PutBorder(job, pass.dst[r]);
        PutBorder(job, pass.dst[r] + 3 * (W - 1));
      }
    }
    i += two ? 2 : 1;
  }
  for (int c = 0; c < 3; ++c) {
    sums->luma[c] += Total(band.luma[c]);
    sums->frame[c] += Total(band.frame[c]);
  }
}

template <ColourStep kStep, bool kNarrow = false>
VIREO_AVX512 void RowsForStep(const FrameJob& job, int rowBegin, int rowEnd, BandSums* sums) {
  if (job.mirror) {
    Rows<kStep, kNarrow, true>(job, rowBegin, rowEnd, sums);
  } else {
    Rows<kStep, kNarrow, false>(job, rowBegin, rowEnd, sums);
  }
}

}  // namespace

bool Avx512KernelAvailable() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  }();
  return available;
}

void ProcessRowsAvx512(const FrameJob& job, int rowBegin, int rowEnd, BandSums* sums) {
  // Narrow frames (first and last steps would meet) go to the plain kernel.
  if (job.width <= 2 * kLanes) {
    ProcessRowsPortable(job, rowBegin, rowEnd, sums);
    return;
  }
  switch (job.step) {
    case ColourStep::kGains:
      RowsForStep<ColourStep::kGains>(job, rowBegin, rowEnd, sums);
      break;
    case ColourStep::kMatrix:
      if (job.matrixFits16) {
        RowsForStep<ColourStep::kMatrix, true>(job, rowBegin, rowEnd, sums);
      } else {
        RowsForStep<ColourStep::kMatrix, false>(job, rowBegin, rowEnd, sums);
      }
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

#else  // no AVX-512 kernel for this compiler or processor family

namespace vireo::imaging {

bool Avx512KernelAvailable() {
  return false;
}

void ProcessRowsAvx512(const FrameJob& job, int rowBegin, int rowEnd, BandSums* sums) {
  ProcessRowsPortable(job, rowBegin, rowEnd, sums);
}

}  // namespace vireo::imaging

#endif
