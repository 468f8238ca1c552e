/*
 * Copies each raw photosite into all three bytes of its output pixel for a band of rows, the least
 * memory traffic a row kernel can have. FloorRows turns the row range into a span of photosites
 * and, on GCC x86-64 builds where the processor reports the AVX-512 kernel as available, hands the
 * span to the byte-permute path; otherwise a scalar loop does the same copy.
 */
#include "bench/floor_kernel.h"

#include "imaging/row_kernels.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define VIREO_HAVE_AVX512_FLOOR 1
// GCC 12's byte permute starts from a deliberately undefined vector, which
// its flow analysis reports as uninitialised once inlined.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace vireo::bench {
namespace {

#ifdef VIREO_HAVE_AVX512_FLOOR
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void FloorAvx512(const BYTE* raw,
                                                                                 BYTE* out,
                                                                                 size_t count) {
  // Output byte 64m+b of a 64-photosite block takes photosite (64m+b)/3. For example, byte 64
  // (m=1, b=0) takes photosite 21, its second copy. The largest index is 191/3 = 63, so every
  // index stays inside the loaded vector.
  alignas(64) uint8_t index[3][64];
  for (int m = 0; m < 3; ++m) {
    for (int b = 0; b < 64; ++b) index[m][b] = static_cast<uint8_t>((64 * m + b) / 3);
  }
  const __m512i i0 = _mm512_load_si512(index[0]);
  const __m512i i1 = _mm512_load_si512(index[1]);
  const __m512i i2 = _mm512_load_si512(index[2]);
  size_t p = 0;
  for (; p + 64 <= count; p += 64) {
    const __m512i v = _mm512_loadu_si512(raw + p);
    _mm512_storeu_si512(out + 3 * p, _mm512_permutexvar_epi8(i0, v));
    _mm512_storeu_si512(out + 3 * p + 64, _mm512_permutexvar_epi8(i1, v));
    _mm512_storeu_si512(out + 3 * p + 128, _mm512_permutexvar_epi8(i2, v));
  }
  // Photosites left over after the last whole block of 64, between 0 and 63 of them, are copied
  // one by one.
  for (; p < count; ++p) out[3 * p] = out[3 * p + 1] = out[3 * p + 2] = raw[p];
}
#endif

}  // namespace

void FloorRows(const BYTE* raw, BYTE* out, int W, int rowBegin, int rowEnd) {
  // The row range becomes a flat photosite span. Rows 2 to 4 of a 2048-wide frame start at
  // photosite 4096 and cover 4096 photosites, written from output byte 12288.
  const size_t first = static_cast<size_t>(rowBegin) * W;
  const size_t count = static_cast<size_t>(rowEnd - rowBegin) * W;
#ifdef VIREO_HAVE_AVX512_FLOOR
  if (vireo::imaging::Avx512KernelAvailable()) {
    FloorAvx512(raw + first, out + 3 * first, count);
    return;
  }
#endif
  for (size_t p = first; p < first + count; ++p)
    out[3 * p] = out[3 * p + 1] = out[3 * p + 2] = raw[p];
}

}  // namespace vireo::bench
