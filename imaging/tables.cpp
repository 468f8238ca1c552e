/*
 * Builds the pipeline's lookup tables and matrices from byte settings: a 256-entry tone table (a
 * gamma curve, then contrast stretched about 128), per-channel gain tables, and a saturation
 * matrix that ColorEnhancementMatrix multiplies onto a colour matrix. The functions share no
 * state, and each fills or returns its own result.
 */
#include "imaging/tables.h"

#include <cmath>

void BuildToneTable(BYTE gamma, BYTE contrast, ToneTable* table) {
  const double exponent = gamma / 100.0;
  const int c = contrast;
  for (int i = 0; i < 256; ++i) {
    // pow of a value in 0 … 1 stays in 0 … 1, so the conversion cannot overflow.
    int d = static_cast<int>(255.0 * std::pow(i / 255.0, exponent));
    d = d < 0 ? 0 : d > 255 ? 255 : d;
    int v;
    if (d >= 128) {
      // Contrast pushes a value away from 128 by c/128 of its distance: d = 192 with c = 64 gives
      // 192 + 64·64/128 = 224.
      v = d + ((d - 128) * c) / 128;
      if (v > 255) v = 255;
    } else {
      v = d - ((128 - d) * c) / 128;
      if (v < 0) v = 0;
    }
    table->value[i] = static_cast<BYTE>(v);
  }
}

void BuildGainTables(BYTE r, BYTE g, BYTE b, GainTables* tables) {
  for (int i = 0; i < 256; ++i) {
    // A gain of 64 is 1.0: i = 200 with r = 96 gives 300, which is limited to 255 below.
    const int red = (i * r) >> 6;
    const int green = (i * g) >> 6;
    const int blue = (i * b) >> 6;
    tables->red[i] = static_cast<BYTE>(red > 255 ? 255 : red);
    tables->green[i] = static_cast<BYTE>(green > 255 ? 255 : green);
    tables->blue[i] = static_cast<BYTE>(blue > 255 ? 255 : blue);
  }
}

ColorMatrix SaturationMatrix(BYTE saturation) {
  const LONG s = saturation;
  const LONG k = 128 - s;
  // Luminance shares of red, green and blue per 1024; the shifts are
  // arithmetic, so a saturation above 128 gives negative shares.
  const LONG a = (k * 315) >> 10;
  const LONG e = (k * 624) >> 10;
  const LONG f = (k * 84) >> 10;
  return ColorMatrix{{
      {s + a, a, a, 0},
      {e, s + e, e, 0},
      {f, f, s + f, 0},
      {0, 0, 0, 1},
  }};
}

ColorMatrix ColorEnhancementMatrix(const ColorMatrix& colour, BYTE saturation) {
  const ColorMatrix s = SaturationMatrix(saturation);
  ColorMatrix product{};
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      LONG sum = 0;
      // With both inputs at scale 128, each sum is at scale 16384.
      for (int j = 0; j < 4; ++j) sum += colour.m[row][j] * s.m[j][col];
      product.m[row][col] = sum;
    }
  }
  return product;
}
