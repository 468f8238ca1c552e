#include "imaging/edge_demosaic.h"

#include <cstdlib>
#include <initializer_list>

namespace {

// Mirror an index about the first and last row or column: -1 → 1, W → W − 2.
// Mirroring keeps the parity of the index, so a mirrored photosite has the
// colour the missing one would have had.
inline int Mirror(int k, int n) {
  if (k < 0) k = -k;
  if (k >= n) k = 2 * (n - 1) - k;
  return k;
}

// n / d rounded to the nearest integer, halves away from zero (d > 0).
inline int DivRound(int n, int d) {
  return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

inline BYTE ClampByte(int v) {
  return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// G R / B G: green where row + column is even, red on even rows, blue on odd.
inline bool IsGreen(int i, int j) {
  return ((i + j) & 1) == 0;
}

class Mosaic {
 public:
  Mosaic(const BYTE* raw, int W, int H) : raw_(raw), W_(W), H_(H) {}
  int operator()(int i, int j) const {
    return raw_[static_cast<size_t>(Mirror(i, H_)) * W_ + Mirror(j, W_)];
  }

 private:
  const BYTE* raw_;
  int W_, H_;
};

// One channel of the output image, read with the same mirroring.
class Plane {
 public:
  Plane(BYTE* out, int W, int H, int channel) : out_(out), W_(W), H_(H), channel_(channel) {}
  int operator()(int i, int j) const { return *At(Mirror(i, H_), Mirror(j, W_)); }
  BYTE* At(int i, int j) const { return out_ + 3 * (static_cast<size_t>(i) * W_ + j) + channel_; }

 private:
  BYTE* out_;
  int W_, H_, channel_;
};

constexpr int kBlue = 0, kGreen = 1, kRed = 2;

// Index of the channel a photosite measures.
inline int ChannelAt(int i, int j) {
  return IsGreen(i, j) ? kGreen : (i % 2 == 0 ? kRed : kBlue);
}

// Green at a red or blue photosite, Hamilton–Adams.
int GreenHamiltonAdams(const Mosaic& c, int i, int j) {
  const int centre = 2 * c(i, j);
  const int left = c(i, j - 1), right = c(i, j + 1), up = c(i - 1, j), down = c(i + 1, j);
  const int curveH = centre - c(i, j - 2) - c(i, j + 2);
  const int curveV = centre - c(i - 2, j) - c(i + 2, j);
  const int gradH = std::abs(left - right) + std::abs(curveH);
  const int gradV = std::abs(up - down) + std::abs(curveV);
  // Four times the estimates (mean of the neighbours plus a quarter of the
  // curvature), rounded once at the end.
  const int fourH = 2 * (left + right) + curveH;
  const int fourV = 2 * (up + down) + curveV;
  if (gradH < gradV) return DivRound(fourH, 4);
  if (gradV < gradH) return DivRound(fourV, 4);
  return DivRound(fourH + fourV, 8);
}

// Green at a red or blue photosite, Laroche–Prescott.
int GreenLarochePrescott(const Mosaic& c, int i, int j) {
  const int centre = 2 * c(i, j);
  const int changeH = std::abs(c(i, j - 2) + c(i, j + 2) - centre);
  const int changeV = std::abs(c(i - 2, j) + c(i + 2, j) - centre);
  const int left = c(i, j - 1), right = c(i, j + 1), up = c(i - 1, j), down = c(i + 1, j);
  if (changeH < changeV) return DivRound(left + right, 2);
  if (changeV < changeH) return DivRound(up + down, 2);
  return DivRound(left + right + up + down, 4);
}

// The green plane into out's green bytes; measured green copied as it is.
template <int (*Estimate)(const Mosaic&, int, int)>
void FillGreen(const Mosaic& c, BYTE* out, int W, int H) {
  Plane green(out, W, H, kGreen);
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      *green.At(i, j) = ClampByte(IsGreen(i, j) ? c(i, j) : Estimate(c, i, j));
    }
  }
}

// Red or blue (channel `want`) at (i, j), Hamilton–Adams, given the green plane.
int ChromaHamiltonAdams(const Mosaic& c, const Plane& g, int i, int j, int want) {
  const int own = ChannelAt(i, j);
  const int centre = 2 * g(i, j);
  if (own == kGreen) {
    // The wanted colour sits left and right on its own row, else above and below.
    const bool alongRow = (want == kRed) == (i % 2 == 0);
    const int di = alongRow ? 0 : 1, dj = alongRow ? 1 : 0;
    const int sum = c(i - di, j - dj) + c(i + di, j + dj);
    return DivRound(sum + centre - g(i - di, j - dj) - g(i + di, j + dj), 2);
  }
  // Red at blue or blue at red: the four diagonal neighbours.
  const int nw = c(i - 1, j - 1), se = c(i + 1, j + 1), ne = c(i - 1, j + 1), sw = c(i + 1, j - 1);
  const int curveN = centre - g(i - 1, j - 1) - g(i + 1, j + 1);
  const int curveP = centre - g(i - 1, j + 1) - g(i + 1, j - 1);
  const int gradN = std::abs(nw - se) + std::abs(curveN);
  const int gradP = std::abs(ne - sw) + std::abs(curveP);
  // Twice the estimates (mean of the neighbours plus half the curvature).
  const int twiceN = nw + se + curveN;
  const int twiceP = ne + sw + curveP;
  if (gradN < gradP) return DivRound(twiceN, 2);
  if (gradP < gradN) return DivRound(twiceP, 2);
  return DivRound(twiceN + twiceP, 4);
}

// Red or blue at (i, j), Laroche–Prescott: green plus the mean colour
// difference of the neighbours that measured the wanted colour.
int ChromaLarochePrescott(const Mosaic& c, const Plane& g, int i, int j, int want) {
  const int own = ChannelAt(i, j);
  int sum = 0, count = 0;
  auto add = [&](int y, int x) {
    sum += c(y, x) - g(y, x);
    ++count;
  };
  if (own == kGreen) {
    const bool alongRow = (want == kRed) == (i % 2 == 0);
    if (alongRow) {
      add(i, j - 1);
      add(i, j + 1);
    } else {
      add(i - 1, j);
      add(i + 1, j);
    }
  } else {
    add(i - 1, j - 1);
    add(i - 1, j + 1);
    add(i + 1, j - 1);
    add(i + 1, j + 1);
  }
  return g(i, j) + DivRound(sum, count);
}

template <int (*Estimate)(const Mosaic&, const Plane&, int, int, int)>
void FillChroma(const Mosaic& c, BYTE* out, int W, int H) {
  Plane green(out, W, H, kGreen);
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      BYTE* pixel = out + 3 * (static_cast<size_t>(i) * W + j);
      const int own = ChannelAt(i, j);
      for (int want : {kBlue, kRed}) {
        pixel[want] = ClampByte(want == own ? c(i, j) : Estimate(c, green, i, j, want));
      }
    }
  }
}

}  // namespace

void DemosaicHamiltonAdams(const BYTE* raw, BYTE* out, int W, int H) {
  if (W < 3 || H < 3) return;
  const Mosaic mosaic(raw, W, H);
  FillGreen<GreenHamiltonAdams>(mosaic, out, W, H);
  FillChroma<ChromaHamiltonAdams>(mosaic, out, W, H);
}

void DemosaicLarochePrescott(const BYTE* raw, BYTE* out, int W, int H) {
  if (W < 3 || H < 3) return;
  const Mosaic mosaic(raw, W, H);
  FillGreen<GreenLarochePrescott>(mosaic, out, W, H);
  FillChroma<ChromaLarochePrescott>(mosaic, out, W, H);
}
