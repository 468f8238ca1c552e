// The pipeline's tables: the tone curve (gamma, then contrast), the three
// white-balance gain tables and the fixed colour-correction matrix, with the
// colour-enhancement matrix formed from it and the saturation.
#pragma once

#include <windows.h>

// Output byte for every input byte.
struct ToneTable {
  BYTE value[256];
};

// One table per channel: output = input × gain / 64, limited to 255.
struct GainTables {
  BYTE red[256];
  BYTE green[256];
  BYTE blue[256];
};

// 4 × 4 signed matrix stored by rows: row = input channel (red, green, blue,
// then a row of constant offsets), column = output channel (red, green, blue,
// then a fourth column that feeds no output).
struct ColorMatrix {
  LONG m[4][4];
};

namespace vireo::imaging {
// Rows and columns of a ColorMatrix.
enum MatrixChannel : int { kRed = 0, kGreen = 1, kBlue = 2, kOffset = 3 };
}  // namespace vireo::imaging

// Colour correction of the sensor, 128 = 1.0. Its output columns sum to 128,
// 127 and 127, so grey stays (nearly) grey.
inline constexpr ColorMatrix kColorMatrix = {{
    {205, -63, -34, 0},
    {-65, 222, -125, 0},
    {-12, -32, 286, 0},
    {0, 0, 0, 0},
}};

// gamma is gamma × 100; contrast 0 leaves the gamma curve as it is.
void BuildToneTable(BYTE gamma, BYTE contrast, ToneTable* table);
void BuildGainTables(BYTE r, BYTE g, BYTE b, GainTables* tables);

// The saturation matrix for saturation s (128 = unchanged, 0 = grey), scale
// 128 = 1.0.
ColorMatrix SaturationMatrix(BYTE saturation);
// colour × SaturationMatrix(saturation): the colour correction first, the
// saturation second, scale 16384 = 1.0.
ColorMatrix ColorEnhancementMatrix(const ColorMatrix& colour, BYTE saturation);
