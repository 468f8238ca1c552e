#include "imaging/exposure.h"

#include "camera/sensor_timing.h"

namespace {

int Clamp(int x, int lo, int hi) {
  return x < lo ? lo : x > hi ? hi : x;
}
int Min(int a, int b) {
  return a < b ? a : b;
}

}  // namespace

void UpdateExposureTiming(const CameraSettings& settings, ResolutionMode size,
                          ExposureState* state) {
  // The exposure time is counted in rows of this length (sensor_timing.h).
  const DWORD length = vireo::camera::ExposureRowClocks(size);
  const DWORD clock = vireo::camera::PixelClockMhz(settings.Speed);
  // Rows in 10 ms (50 Hz lighting flickers at 100 Hz) or in 1/120 s.
  const DWORD step = settings.HZ ? clock * 10000 / length : clock * 100000 / (12 * length);
  state->FlickerStep = static_cast<WORD>(step);
  state->RowTime = length / clock;
  state->AEExposure = settings.ExposureTime.Load();
}

MeasureWindow LumaWindow(int W, int H) {
  return {H / 4, 3 * H / 4, W / 4, 3 * W / 4};
}

int LumaFromWindowSums(const ChannelSums& sums, int W, int H) {
  const DWORD pixels = static_cast<DWORD>(W) * static_cast<DWORD>(H);
  if (pixels == 0) return 16;
  // The window is a quarter of the frame, so sum × 4 / (W × H) is its mean.
  const int blue = static_cast<BYTE>((sums.blue * 4) / pixels);
  const int green = static_cast<BYTE>((sums.green * 4) / pixels);
  const int red = static_cast<BYTE>((sums.red * 4) / pixels);
  return ((16425 * green + 8432 * red + 3176 * blue) >> 15) + 16;
}

int MeasureLuma(const BYTE* image, int W, int H) {
  const MeasureWindow window = LumaWindow(W, H);
  ChannelSums sums;
  for (int i = window.rowBegin; i < window.rowEnd; ++i) {
    for (int j = window.columnBegin; j < window.columnEnd; ++j) {
      const BYTE* pixel = image + 3 * (static_cast<size_t>(i) * W + j);
      sums.blue += pixel[0];
      sums.green += pixel[1];
      sums.red += pixel[2];
    }
  }
  return LumaFromWindowSums(sums, W, H);
}

void RunExposureLaw(int luma, int H, CameraSettings& settings, ExposureState& state,
                    ExposureSink& sink) {
  const int T = settings.AETarget;
  BYTE A = state.AEAverage;
  WORD E = state.AEExposure;
  WORD G = settings.AnalogGain;
  const int Q = state.FlickerStep;

  // 1. Clip very dark and very bright measures to the ends of the scale.
  int Y = luma;
  if (Y < Min(T / 4, 20)) {
    Y = 0;
  } else if (Y > Min(2 * T, 210)) {
    Y = 255;
  }

  // 2. Running average and the error, capped at the target.
  A = static_cast<BYTE>((Y + A) / 2);
  int D = A > T ? A - T : T - A;
  if (D > T) D = T;
  D = static_cast<BYTE>(D);

  // 3. Dead band: close enough, nothing written.
  if (D < 10) {
    state.AEAverage = static_cast<BYTE>(T);
    return;
  }

  if (A < T) {
    // 4. Too dark: the next average starts beyond the target.
    A = static_cast<BYTE>(T + Min(T / 4, D / 2));
    if (Y == 0) {
      E = static_cast<WORD>(E + (E >= 4 ? E / 4 : 1));
      if (E > H) E = static_cast<WORD>(H);
    }
    if (E < Q) {
      if (E < 10) E = static_cast<WORD>(E + (D < 32 ? D / 16 : 1));
      if (E < 30) {
        E = static_cast<WORD>(E + (D < 16 ? D / 8 : 1));
      } else {
        E = static_cast<WORD>(E + (D >= 8 ? D / 8 : 1));
      }
    } else if (G < 16) {
      G = static_cast<WORD>(G + (E < 4 * Q ? Clamp(D / 16, 1, 6) : Clamp(D / 8, 1, 6)));
    } else if (E < 2 * Q) {
      E = static_cast<WORD>(E + D / 4);
    } else if (E < 300) {
      E = static_cast<WORD>(E + D / 2);
    } else {
      E = static_cast<WORD>(E + D);
      if (E > H) {
        G = static_cast<WORD>(Min(G + D, 32));
        E = static_cast<WORD>(H);
      }
    }
  } else {
    // 5. Too bright.
    A = static_cast<BYTE>(T - Min(T / 4, D / 2));
    if (Y == 255) {
      G = static_cast<WORD>(G - G / 4);
      if (E > 4 * Q) {
        E = static_cast<WORD>(E - E / 4);
      } else if (E > 0) {
        E = static_cast<WORD>(E - (E >= 8 ? E / 8 : 1));
      }
    }
    if (G > 8) {
      if (E < 30) {
        G = static_cast<WORD>(G - (D < 16 ? D / 8 : 1));
      } else if (E < Q) {
        G = static_cast<WORD>(G - Clamp(D / 16, 1, 4));
      } else {
        G = static_cast<WORD>(G - Clamp(D / 8, 1, 4));
      }
    } else if (E > 4 * Q) {
      E = static_cast<WORD>(E - Min(E / 4, D));
      if (G > 4) G = static_cast<WORD>(G - (D <= 1 ? D : 1));
      if (E < 4 * Q) G = static_cast<WORD>((G + 1) * 2);
    } else if (E > 3 * Q) {
      E = static_cast<WORD>(E - Min(E / 4, D / 2));
      if (G > 4) G = static_cast<WORD>(G - (D < 8 ? D / 4 : 1));
      if (E < 3 * Q) G = static_cast<WORD>((G + 1) * 2);
    } else if (E > 2 * Q) {
      E = static_cast<WORD>(E - Min(E / 4, D / 4));
      if (G > 2) G = static_cast<WORD>(G - (D < 8 ? D / 4 : 1));
      if (E < 2 * Q) G = static_cast<WORD>((G + 1) * 2);
    } else if (E > Q) {
      E = static_cast<WORD>(E - Min(E / 4, D / 4));
      if (G > 0) G = static_cast<WORD>(G - (D < 8 ? D / 4 : 1));
      if (E < Q) G = static_cast<WORD>((G + 1) * 4);
    } else if (G > D / 4) {
      G = static_cast<WORD>(G - (D >= 8 ? D / 8 : 1));
    } else if (G > 0) {
      G = static_cast<WORD>(G - 1);
    } else if (E > 30) {
      E = static_cast<WORD>(E - Min(E / 2, D / 8));
    } else if (E > 1) {
      E = static_cast<WORD>(E - (D < 32 ? D / 16 : 1));
    }
  }

  // 6. Whole flicker periods once the exposure is longer than one; never 0.
  // A flicker step of 0 (no timing computed yet) leaves the exposure as is
  // rather than dividing by it.
  WORD X = (E < Q || Q == 0) ? E : static_cast<WORD>(Q * (E / Q));
  if (X == 0) X = 1;

  state.AEAverage = A;
  state.AEExposure = E;
  settings.AnalogGain = G;
  settings.ExposureTime = X;
  sink.WriteAnalogGain(G);
  sink.WriteExposure(X);
}

void RunAutoExposure(const BYTE* image, int W, int H, CameraSettings& settings,
                     ExposureState& state, ExposureSink& sink) {
  if (!settings.AutoExposure) return;
  RunExposureLaw(MeasureLuma(image, W, H), H, settings, state, sink);
}

BOOL WhiteBalanceFromSums(const ChannelSums& sums, BYTE* r, BYTE* g, BYTE* b) {
  const DWORD rq = sums.red / 64;
  const DWORD bq = sums.blue / 64;
  if (rq == 0 || sums.green == 0 || bq == 0) return FALSE;
  const DWORD gr = sums.green / rq;
  const DWORD gb = sums.green / bq;
  if (gr <= 255 && gb <= 255) {
    *r = static_cast<BYTE>(gr);
    *g = 64;
    *b = static_cast<BYTE>(gb);
  } else if (gr >= gb) {
    // The larger gain becomes 255 and the others shrink by the same factor.
    // The products are taken in 64 bits: gb can be as large as the green sum.
    *r = 255;
    *g = static_cast<BYTE>(16320 / gr);
    *b = static_cast<BYTE>(static_cast<ULONGLONG>(gb) * 255 / gr);
  } else {
    *b = 255;
    *r = static_cast<BYTE>(static_cast<ULONGLONG>(gr) * 255 / gb);
    *g = static_cast<BYTE>(16320 / gb);
  }
  return TRUE;
}

void MeasureWhiteBalance(const BYTE* image, int W, int H, CameraSettings& settings) {
  ChannelSums sums;
  const size_t pixels = static_cast<size_t>(W) * H;
  for (size_t p = 0; p < pixels; ++p) {
    sums.blue += image[3 * p];
    sums.green += image[3 * p + 1];
    sums.red += image[3 * p + 2];
  }
  BYTE r, g, b;
  if (WhiteBalanceFromSums(sums, &r, &g, &b)) {
    settings.r = r;
    settings.g = g;
    settings.b = b;
  }
}
