// The fused row kernel with AVX2, for the processors without AVX-512: the
// same exact byte arithmetic as the other kernels, 32 pixels per step.
//
// AVX2 has no byte permute across a whole register, so a 256-entry table is
// looked up with sixteen 16-byte shuffles (the low four bits of the index
// into each 16-byte chunk) and a tree of fifteen byte blends that picks the
// chunk by the upper four bits, 35 operations for 32 bytes. (Measured
// against two telescoping XOR chains of saturated indices, 46 operations,
// and against 32-bit gathers: this is the fastest here.)
//
// Steps start at multiples of 32 columns, so odd lanes are odd columns. The
// first step of a row takes its left neighbours by shifting the loaded
// bytes; the last takes its rows from a small copy, so nothing outside the
// frame is read.
#include <cstring>

#include "imaging/row_kernels.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

#define VIREO_AVX2 __attribute__((target("avx2")))
#define VIREO_AVX2_INLINE VIREO_AVX2 __attribute__((always_inline)) inline

namespace vireo::imaging {
namespace {

constexpr int kLanes = 32;  // pixels per step

// A 256-byte table as sixteen 16-byte chunks, each in both halves of a
// register.
struct ShuffleTable {
  __m256i chunk[16];
};

// Byte shuffles that interleave three planes of 16 pixels (one 128-bit half)
// into 48 bytes of blue, green, red: per output chunk m, the source byte of
// each plane or 0x80 (none). Index 1 is the mirrored order. mono takes all
// three bytes from one plane.
struct InterleaveMasks {
  __m256i blue[2][3];
  __m256i green[2][3];
  __m256i red[2][3];
  __m256i mono[2][3];
};

VIREO_AVX2 InterleaveMasks MakeInterleaveMasks() {
  InterleaveMasks masks;
  for (int mirrored = 0; mirrored < 2; ++mirrored) {
    for (int m = 0; m < 3; ++m) {
      alignas(32) uint8_t plane[3][32];
      alignas(32) uint8_t mono[32];
      for (int b = 0; b < 32; ++b) {
        const int byte = 16 * m + (b % 16);
        const int pixel = mirrored ? 15 - byte / 3 : byte / 3;
        for (int c = 0; c < 3; ++c)
          plane[c][b] = static_cast<uint8_t>(byte % 3 == c ? pixel : 0x80);
        mono[b] = static_cast<uint8_t>(pixel);
      }
      masks.blue[mirrored][m] = _mm256_load_si256(reinterpret_cast<const __m256i*>(plane[0]));
      masks.green[mirrored][m] = _mm256_load_si256(reinterpret_cast<const __m256i*>(plane[1]));
      masks.red[mirrored][m] = _mm256_load_si256(reinterpret_cast<const __m256i*>(plane[2]));
      masks.mono[mirrored][m] = _mm256_load_si256(reinterpret_cast<const __m256i*>(mono));
    }
  }
  return masks;
}

// Built once; only read afterwards.
VIREO_AVX2 const InterleaveMasks& Masks() {
  static const InterleaveMasks masks = MakeInterleaveMasks();
  return masks;
}

// Constants of one band.
struct Kernel {
  ShuffleTable table[3];  // per channel: blue, green, red
  ShuffleTable tone;
  __m256i matrix[3][4];  // per output channel: red, green, blue weights, offset
  __m256i pairs[3][2];   // per output channel: (red, green) and (blue, offset) weights
  const InterleaveMasks* masks;
};

VIREO_AVX2 void LoadTable(const BYTE* table, ShuffleTable* out) {
  for (int k = 0; k < 16; ++k) {
    out->chunk[k] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k)));
  }
}

VIREO_AVX2 void Setup(const FrameJob& job, Kernel* k) {
  for (int c = 0; c < 3; ++c) {
    if (job.channelTable[c] != nullptr) LoadTable(job.channelTable[c], &k->table[c]);
  }
  if (job.tone != nullptr) LoadTable(job.tone, &k->tone);
  for (int o = 0; o < 3; ++o) {
    for (int t = 0; t < 4; ++t) k->matrix[o][t] = _mm256_set1_epi32(job.matrix[o][t]);
  }
  if (job.matrixFits16) {
    for (int o = 0; o < 3; ++o) {
      const int32_t* m = job.matrix[o];
      k->pairs[o][0] = _mm256_set1_epi32(
          static_cast<int32_t>((static_cast<uint32_t>(m[1]) << 16) | (m[0] & 0xFFFF)));
      k->pairs[o][1] = _mm256_set1_epi32(
          static_cast<int32_t>((static_cast<uint32_t>(m[3]) << 16) | (m[2] & 0xFFFF)));
    }
  }
  k->masks = &Masks();
}

// blendv looks at bit 7 of each byte: shifting the 16-bit lanes left by 3, 2
// and 1 brings bits 4, 5 and 6 of every byte there.
VIREO_AVX2_INLINE __m256i Lookup(__m256i index, const ShuffleTable& table) {
  const __m256i* chunk = table.chunk;
  const __m256i low = _mm256_and_si256(index, _mm256_set1_epi8(0x0F));
  __m256i level[8];
  const __m256i bit4 = _mm256_slli_epi16(index, 3);
  for (int k = 0; k < 8; ++k) {
    level[k] = _mm256_blendv_epi8(_mm256_shuffle_epi8(chunk[2 * k], low),
                                  _mm256_shuffle_epi8(chunk[2 * k + 1], low), bit4);
  }
  const __m256i bit5 = _mm256_slli_epi16(index, 2);
  for (int k = 0; k < 4; ++k) level[k] = _mm256_blendv_epi8(level[2 * k], level[2 * k + 1], bit5);
  const __m256i bit6 = _mm256_slli_epi16(index, 1);
  for (int k = 0; k < 2; ++k) level[k] = _mm256_blendv_epi8(level[2 * k], level[2 * k + 1], bit6);
  return _mm256_blendv_epi8(level[0], level[1], index);
}

// Truncating byte means, as in the AVX-512 kernel: avg_epu8 rounds up, and
// the lost low bit is subtracted and kept for the four-term mean.
struct Half {
  __m256i mean;  // (a + b) >> 1
  __m256i odd;   // (a + b) & 1
};

VIREO_AVX2_INLINE Half MeanOf(__m256i a, __m256i b, __m256i one) {
  const __m256i odd = _mm256_and_si256(_mm256_xor_si256(a, b), one);
  return {_mm256_sub_epi8(_mm256_avg_epu8(a, b), odd), odd};
}

VIREO_AVX2_INLINE __m256i MeanOf4(Half x, Half y, __m256i one) {
  const __m256i odd = _mm256_and_si256(_mm256_xor_si256(x.mean, y.mean), one);
  const __m256i mean = _mm256_sub_epi8(_mm256_avg_epu8(x.mean, y.mean), odd);
  return _mm256_add_epi8(mean, _mm256_and_si256(_mm256_and_si256(x.odd, y.odd), odd));
}

VIREO_AVX2_INLINE __m256i Load(const BYTE* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Lane l takes lane l − 1 (lane 0 gets 0): the left neighbours of a row's
// first step.
VIREO_AVX2_INLINE __m256i ShiftLeftNeighbour(__m256i v) {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 15);
}

template <bool kOddRow, bool kFirst>
VIREO_AVX2_INLINE void Demosaic32(const BYTE* above, const BYTE* here, const BYTE* below,
                                  __m256i* blue, __m256i* green, __m256i* red) {
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i up = Load(above);
  const __m256i c = Load(here);
  const __m256i down = Load(below);
  __m256i ul, left, dl;
  if constexpr (kFirst) {
    ul = ShiftLeftNeighbour(up);
    left = ShiftLeftNeighbour(c);
    dl = ShiftLeftNeighbour(down);
  } else {
    ul = Load(above - 1);
    left = Load(here - 1);
    dl = Load(below - 1);
  }
  const __m256i ur = Load(above + 1);
  const __m256i right = Load(here + 1);
  const __m256i dr = Load(below + 1);
  const Half vertical = MeanOf(up, down, one);
  const Half horizontal = MeanOf(left, right, one);
  const __m256i pairedGreen = MeanOf(c, ur, one).mean;
  const __m256i diagonal = MeanOf4(MeanOf(ul, ur, one), MeanOf(dl, dr, one), one);
  const __m256i cross = MeanOf4(vertical, horizontal, one);
  // 0xFF in odd lanes: blendv takes its second operand there.
  const __m256i oddColumns = _mm256_set1_epi16(static_cast<short>(0xFF00));
  if constexpr (!kOddRow) {
    *blue = _mm256_blendv_epi8(vertical.mean, diagonal, oddColumns);
    *green = _mm256_blendv_epi8(pairedGreen, cross, oddColumns);
    *red = _mm256_blendv_epi8(horizontal.mean, c, oddColumns);
  } else {
    *blue = _mm256_blendv_epi8(c, horizontal.mean, oddColumns);
    *green = _mm256_blendv_epi8(cross, pairedGreen, oddColumns);
    *red = _mm256_blendv_epi8(diagonal, vertical.mean, oddColumns);
  }
}

// The enhancement matrix, 32-bit products; the packs limit to 0 … 255 and
// restore the pixel order of Quarters.
VIREO_AVX2_INLINE __m256i MatrixChannel(const Kernel& k, int o, const __m256i* red,
                                        const __m256i* green, const __m256i* blue) {
  const __m256i* m = k.matrix[o];
  __m256i sum[4];
  for (int q = 0; q < 4; ++q) {
    const __m256i v = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(m[0], red[q]), _mm256_mullo_epi32(m[1], green[q])),
        _mm256_add_epi32(_mm256_mullo_epi32(m[2], blue[q]), m[3]));
    sum[q] = _mm256_srai_epi32(v, 14);
  }
  return _mm256_packus_epi16(_mm256_packs_epi32(sum[0], sum[1]),
                             _mm256_packs_epi32(sum[2], sum[3]));
}

// With 16-bit weights: pairs (red, green) and (blue, 1) multiply-added.
VIREO_AVX2_INLINE __m256i MatrixChannel16(const Kernel& k, int o, const __m256i* redGreen,
                                          const __m256i* blueOne) {
  __m256i sum[4];
  for (int q = 0; q < 4; ++q) {
    const __m256i v = _mm256_add_epi32(_mm256_madd_epi16(redGreen[q], k.pairs[o][0]),
                                       _mm256_madd_epi16(blueOne[q], k.pairs[o][1]));
    sum[q] = _mm256_srai_epi32(v, 14);
  }
  return _mm256_packus_epi16(_mm256_packs_epi32(sum[0], sum[1]),
                             _mm256_packs_epi32(sum[2], sum[3]));
}

VIREO_AVX2_INLINE void PairQuarters(__m256i red, __m256i green, __m256i blue, __m256i* redGreen,
                                    __m256i* blueOne) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i red16[2] = {_mm256_unpacklo_epi8(red, zero), _mm256_unpackhi_epi8(red, zero)};
  const __m256i green16[2] = {_mm256_unpacklo_epi8(green, zero), _mm256_unpackhi_epi8(green, zero)};
  const __m256i blue16[2] = {_mm256_unpacklo_epi8(blue, zero), _mm256_unpackhi_epi8(blue, zero)};
  for (int h = 0; h < 2; ++h) {
    redGreen[2 * h] = _mm256_unpacklo_epi16(red16[h], green16[h]);
    redGreen[2 * h + 1] = _mm256_unpackhi_epi16(red16[h], green16[h]);
    blueOne[2 * h] = _mm256_unpacklo_epi16(blue16[h], ones);
    blueOne[2 * h + 1] = _mm256_unpackhi_epi16(blue16[h], ones);
  }
}

VIREO_AVX2_INLINE void Quarters(__m256i bytes, __m256i* out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low = _mm256_unpacklo_epi8(bytes, zero);
  const __m256i high = _mm256_unpackhi_epi8(bytes, zero);
  out[0] = _mm256_unpacklo_epi16(low, zero);
  out[1] = _mm256_unpackhi_epi16(low, zero);
  out[2] = _mm256_unpacklo_epi16(high, zero);
  out[3] = _mm256_unpackhi_epi16(high, zero);
}

VIREO_AVX2_INLINE __m256i Low16(__m256i v) {
  return _mm256_unpacklo_epi8(v, _mm256_setzero_si256());
}
VIREO_AVX2_INLINE __m256i High16(__m256i v) {
  return _mm256_unpackhi_epi8(v, _mm256_setzero_si256());
}

// (11·blue + 30·red + 59·green) / 100; the sum is at most 25500, where
// (x · 5243) >> 19 equals x / 100.
VIREO_AVX2_INLINE __m256i Grey16(__m256i blue, __m256i green, __m256i red) {
  const __m256i x =
      _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(blue, _mm256_set1_epi16(11)),
                                        _mm256_mullo_epi16(red, _mm256_set1_epi16(30))),
                       _mm256_mullo_epi16(green, _mm256_set1_epi16(59)));
  return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(5243)), 3);
}

// 0xFF in lanes begin … end − 1 (0 ≤ begin, end ≤ 32).
VIREO_AVX2_INLINE __m256i LaneRange(int begin, int end) {
  const __m256i lane = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                        17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  const __m256i fromBegin = _mm256_cmpgt_epi8(lane, _mm256_set1_epi8(static_cast<char>(begin - 1)));
  const __m256i beforeEnd = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(end)), lane);
  return _mm256_and_si256(fromBegin, beforeEnd);
}

VIREO_AVX2_INLINE __m256i SumBytes(__m256i sum, __m256i bytes, __m256i lanes) {
  return _mm256_add_epi64(sum,
                          _mm256_sad_epu8(_mm256_and_si256(bytes, lanes), _mm256_setzero_si256()));
}

struct RowContext {
  int width;
  bool lumaRow;
  int lumaColumnBegin, lumaColumnEnd;
  __m256i luma[3];
  __m256i frame[3];
};

VIREO_AVX2_INLINE void Store16(BYTE* to, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
}

// Writes the in-lane interleaved chunks a, b, c (48 bytes per half) as 96
// bytes: in pixel order, or, mirrored, the upper half's pixels first.
template <bool kMirror>
VIREO_AVX2_INLINE void Store96(BYTE* p, __m256i a, __m256i b, __m256i c) {
  const int first = kMirror ? 48 : 0;
  const int second = kMirror ? 0 : 48;
  Store16(p + first, _mm256_castsi256_si128(a));
  Store16(p + first + 16, _mm256_castsi256_si128(b));
  Store16(p + first + 32, _mm256_castsi256_si128(c));
  Store16(p + second, _mm256_extracti128_si256(a, 1));
  Store16(p + second + 16, _mm256_extracti128_si256(b, 1));
  Store16(p + second + 32, _mm256_extracti128_si256(c, 1));
}

// One step of 32 pixels from rows whose bytes −1 … 32 around the pointers
// may be read; sums over lanes sumBegin … sumEnd − 1 (the interior columns of
// the step); writes 96 bytes at out.
template <ColourStep kStep, bool kNarrow, bool kMirror, bool kOddRow, bool kFirst>
VIREO_AVX2_INLINE void Step(const Kernel& k, RowContext& row, const BYTE* above, const BYTE* here,
                            const BYTE* below, int j0, int sumBegin, int sumEnd, BYTE* out) {
  __m256i blue, green, red;
  Demosaic32<kOddRow, kFirst>(above, here, below, &blue, &green, &red);

  if constexpr (kStep == ColourStep::kMeasure) {
    const __m256i lanes = kFirst || sumEnd < kLanes ? LaneRange(sumBegin, sumEnd)
                                                    : _mm256_set1_epi8(static_cast<char>(0xFF));
    row.frame[0] = SumBytes(row.frame[0], blue, lanes);
    row.frame[1] = SumBytes(row.frame[1], green, lanes);
    row.frame[2] = SumBytes(row.frame[2], red, lanes);
    return;
  } else {
    if (row.lumaRow) {
      const int begin = row.lumaColumnBegin - j0 > sumBegin ? row.lumaColumnBegin - j0 : sumBegin;
      const int end = row.lumaColumnEnd - j0 < sumEnd ? row.lumaColumnEnd - j0 : sumEnd;
      if (begin < end) {
        const __m256i lanes = LaneRange(begin, end);
        row.luma[0] = SumBytes(row.luma[0], blue, lanes);
        row.luma[1] = SumBytes(row.luma[1], green, lanes);
        row.luma[2] = SumBytes(row.luma[2], red, lanes);
      }
    }
    const InterleaveMasks& masks = *k.masks;
    constexpr int order = kMirror ? 1 : 0;
    __m256i chunk[3];
    if constexpr (kStep == ColourStep::kMono) {
      const __m256i low = Grey16(Low16(blue), Low16(green), Low16(red));
      const __m256i high = Grey16(High16(blue), High16(green), High16(red));
      const __m256i grey = Lookup(_mm256_packus_epi16(low, high), k.tone);
      for (int m = 0; m < 3; ++m) chunk[m] = _mm256_shuffle_epi8(grey, masks.mono[order][m]);
    } else {
      blue = Lookup(blue, k.table[0]);
      green = Lookup(green, k.table[1]);
      red = Lookup(red, k.table[2]);
      if constexpr (kStep == ColourStep::kMatrix) {
        if constexpr (kNarrow) {
          __m256i redGreen[4], blueOne[4];
          PairQuarters(red, green, blue, redGreen, blueOne);
          blue = Lookup(MatrixChannel16(k, 0, redGreen, blueOne), k.tone);
          green = Lookup(MatrixChannel16(k, 1, redGreen, blueOne), k.tone);
          red = Lookup(MatrixChannel16(k, 2, redGreen, blueOne), k.tone);
        } else {
          __m256i r[4], g[4], b[4];
          Quarters(red, r);
          Quarters(green, g);
          Quarters(blue, b);
          blue = Lookup(MatrixChannel(k, 0, r, g, b), k.tone);
          green = Lookup(MatrixChannel(k, 1, r, g, b), k.tone);
          red = Lookup(MatrixChannel(k, 2, r, g, b), k.tone);
        }
      }
      for (int m = 0; m < 3; ++m) {
        chunk[m] =
            _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(blue, masks.blue[order][m]),
                                            _mm256_shuffle_epi8(green, masks.green[order][m])),
                            _mm256_shuffle_epi8(red, masks.red[order][m]));
      }
    }
    Store96<kMirror>(out, chunk[0], chunk[1], chunk[2]);
  }
}

template <ColourStep kStep, bool kNarrow, bool kMirror, bool kOddRow>
VIREO_AVX2 void Interior(const Kernel& k, RowContext& row, const BYTE* above, const BYTE* here,
                         const BYTE* below, BYTE* dst, int lastStart) {
  const int W = row.width;
  auto at = [&](int j0) {
    return dst == nullptr ? nullptr : dst + 3 * (kMirror ? W - j0 - kLanes : j0);
  };
  Step<kStep, kNarrow, kMirror, kOddRow, true>(k, row, above, here, below, 0, 1, kLanes, at(0));
  for (int j0 = kLanes; j0 < lastStart; j0 += kLanes) {
    Step<kStep, kNarrow, kMirror, kOddRow, false>(k, row, above + j0, here + j0, below + j0, j0, 0,
                                                  kLanes, at(j0));
  }
  // The last step, from copies of columns lastStart − 1 … W − 1; lanes past
  // the row compute from stale bytes and are neither summed nor written.
  const int n = W - lastStart;
  alignas(32) BYTE rows[3][2 * kLanes] = {};
  alignas(32) BYTE finished[3 * kLanes];
  std::memcpy(rows[0], above + lastStart - 1, n + 1);
  std::memcpy(rows[1], here + lastStart - 1, n + 1);
  std::memcpy(rows[2], below + lastStart - 1, n + 1);
  Step<kStep, kNarrow, kMirror, kOddRow, false>(k, row, rows[0] + 1, rows[1] + 1, rows[2] + 1,
                                                lastStart, 0, n - 1, finished);
  if constexpr (kStep != ColourStep::kMeasure) {
    if constexpr (kMirror) {
      std::memcpy(dst, finished + 3 * (kLanes - n), 3 * n);
    } else {
      std::memcpy(dst + 3 * lastStart, finished, 3 * n);
    }
  }
}

VIREO_AVX2_INLINE uint64_t Total(__m256i v) {
  const __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(sum)) +
         static_cast<uint64_t>(_mm_extract_epi64(sum, 1));
}

template <ColourStep kStep, bool kNarrow, bool kMirror>
VIREO_AVX2 void Rows(const FrameJob& job, int rowBegin, int rowEnd, BandSums* sums) {
  const int W = job.width;
  const int H = job.height;
  const size_t stride = 3 * static_cast<size_t>(W);
  // The last step starts at the last multiple of 32 below W (W > 64).
  const int lastStart = kLanes * ((W - 1) / kLanes);
  Kernel k;
  Setup(job, &k);
  RowContext row;
  row.width = W;
  row.lumaColumnBegin = job.lumaColumnBegin;
  row.lumaColumnEnd = job.lumaColumnEnd;
  for (int c = 0; c < 3; ++c) row.luma[c] = row.frame[c] = _mm256_setzero_si256();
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
    row.lumaRow = i >= job.lumaRowBegin && i < job.lumaRowEnd;
    if (i & 1) {
      Interior<kStep, kNarrow, kMirror, true>(k, row, above, here, below, dst, lastStart);
    } else {
      Interior<kStep, kNarrow, kMirror, false>(k, row, above, here, below, dst, lastStart);
    }
    if constexpr (kStep != ColourStep::kMeasure) {
      PutBorder(job, dst);
      PutBorder(job, dst + 3 * (W - 1));
    }
  }
  for (int c = 0; c < 3; ++c) {
    sums->luma[c] += Total(row.luma[c]);
    sums->frame[c] += Total(row.frame[c]);
  }
}

template <ColourStep kStep, bool kNarrow = false>
VIREO_AVX2 void RowsForStep(const FrameJob& job, int rowBegin, int rowEnd, BandSums* sums) {
  if (job.mirror) {
    Rows<kStep, kNarrow, true>(job, rowBegin, rowEnd, sums);
  } else {
    Rows<kStep, kNarrow, false>(job, rowBegin, rowEnd, sums);
  }
}

}  // namespace

bool Avx2KernelAvailable() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available;
}

void ProcessRowsAvx2(const FrameJob& job, int rowBegin, int rowEnd, BandSums* sums) {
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

#else  // no AVX2 kernel for this compiler or processor family

namespace vireo::imaging {

bool Avx2KernelAvailable() {
  return false;
}

void ProcessRowsAvx2(const FrameJob& job, int rowBegin, int rowEnd, BandSums* sums) {
  ProcessRowsPortable(job, rowBegin, rowEnd, sums);
}

}  // namespace vireo::imaging

#endif
