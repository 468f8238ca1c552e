/*
 * Carries out the single steps of the raw-to-image chain, each in its own whole-frame pass over
 * 24-bit blue-green-red rows of 3·W bytes. ReferenceProcessFrame chains them in a fixed order. It
 * corrects defects in raw in place, converts raw to colour, measures exposure and a pending
 * one-push white balance on the pre-gain image, then applies mono, matrix or gains under the
 * settings lock. Tone, row order and mirror come last. The one-push rebuild of the gain tables has
 * to come before the colour step, which reads them.
 */
#include "imaging/pipeline_steps.h"

#include <cstring>
#include <vector>

using vireo::imaging::kBlue;
using vireo::imaging::kGreen;
using vireo::imaging::kOffset;
using vireo::imaging::kRed;

namespace {

// The offset is worked out in size_t, so large frames cannot overflow int. For example, W = 640, i
// = 2, j = 5 gives 3·1285 = 3855.
BYTE* PixelAt(BYTE* image, int W, int i, int j) {
  return image + 3 * (static_cast<size_t>(i) * W + j);
}

BYTE ClampByte(LONG v) {
  return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

void Demosaic(const BYTE* raw, BYTE* out, int W, int H) {
  // Borders are zeroed first. The interior loops below then skip the outermost rows and columns,
  // which have no full neighbourhood.
  if (W <= 0 || H <= 0) return;
  // Border pixels are not interpolated.
  for (int j = 0; j < W; ++j) {
    std::memset(PixelAt(out, W, 0, j), 0, 3);
    std::memset(PixelAt(out, W, H - 1, j), 0, 3);
  }
  for (int i = 0; i < H; ++i) {
    std::memset(PixelAt(out, W, i, 0), 0, 3);
    std::memset(PixelAt(out, W, i, W - 1), 0, 3);
  }
  for (int i = 1; i + 1 < H; ++i) {
    const BYTE* above = raw + static_cast<size_t>(i - 1) * W;
    const BYTE* here = raw + static_cast<size_t>(i) * W;
    const BYTE* below = raw + static_cast<size_t>(i + 1) * W;
    for (int j = 1; j + 1 < W; ++j) {
      const int c = here[j];
      const int up = above[j], down = below[j], left = here[j - 1], right = here[j + 1];
      const int ul = above[j - 1], ur = above[j + 1], dl = below[j - 1], dr = below[j + 1];
      int blue, green, red;
      // Even rows hold G R and odd rows hold B G. For example, (2,3) is a red site and (3,2) is a
      // blue site.
      if (i % 2 == 0) {
        if (j % 2 == 0) {  // green on a red row
          blue = (up + down) >> 1;
          // The upper-right neighbour of a green site is also green. The shift truncates, so 101
          // and 104 give 102.
          green = (c + ur) >> 1;
          red = (left + right) >> 1;
        } else {  // red
          // The four diagonals of a red site are blue. For example, 10, 11, 12 and 13 sum to 46,
          // and 46 >> 2 = 11.
          blue = (ul + ur + dl + dr) >> 2;
          green = (up + down + left + right) >> 2;
          red = c;
        }
      } else {
        if (j % 2 == 0) {  // blue
          blue = c;
          green = (up + down + left + right) >> 2;
          red = (ul + ur + dl + dr) >> 2;
        } else {  // green on a blue row
          blue = (left + right) >> 1;
          green = (c + ur) >> 1;
          red = (up + down) >> 1;
        }
      }
      BYTE* pixel = PixelAt(out, W, i, j);
      pixel[0] = static_cast<BYTE>(blue);
      pixel[1] = static_cast<BYTE>(green);
      pixel[2] = static_cast<BYTE>(red);
    }
  }
}

void ConvertToMono(BYTE* image, int W, int H) {
  const size_t pixels = static_cast<size_t>(W) * H;
  for (size_t p = 0; p < pixels; ++p) {
    BYTE* pixel = image + 3 * p;
    // The weights sum to 100, so grey stays at or below 25500 / 100 = 255. Byte 0 is blue and byte
    // 2 is red.
    const BYTE grey = static_cast<BYTE>((11 * pixel[0] + 30 * pixel[2] + 59 * pixel[1]) / 100);
    pixel[0] = pixel[1] = pixel[2] = grey;
  }
}

void ApplyGainTables(BYTE* image, int W, int H, const GainTables& gains) {
  const size_t pixels = static_cast<size_t>(W) * H;
  for (size_t p = 0; p < pixels; ++p) {
    BYTE* pixel = image + 3 * p;
    pixel[0] = gains.blue[pixel[0]];
    pixel[1] = gains.green[pixel[1]];
    pixel[2] = gains.red[pixel[2]];
  }
}

void ApplyColorMatrix(BYTE* image, int W, int H, const GainTables& gains, const ColorMatrix& colour,
                      BYTE saturation) {
  // The matrix is built once per call and is scaled by 16384, which is why the sum is shifted
  // right by 14 below.
  const ColorMatrix c = ColorEnhancementMatrix(colour, saturation);
  const size_t pixels = static_cast<size_t>(W) * H;
  for (size_t p = 0; p < pixels; ++p) {
    BYTE* pixel = image + 3 * p;
    const LONG R = gains.red[pixel[2]];
    const LONG G = gains.green[pixel[1]];
    const LONG B = gains.blue[pixel[0]];
    LONG value[3];
    for (int o = 0; o < 3; ++o) {
      // Each output channel sums the weighted gained inputs plus an offset. With weights summing
      // to 16384, zero offset and inputs of 100, the result is 100. Negative sums clamp to 0.
      value[o] =
          (c.m[kRed][o] * R + c.m[kGreen][o] * G + c.m[kBlue][o] * B + c.m[kOffset][o]) >> 14;
    }
    pixel[2] = ClampByte(value[kRed]);
    pixel[1] = ClampByte(value[kGreen]);
    pixel[0] = ClampByte(value[kBlue]);
  }
}

void ApplyToneTable(BYTE* image, int W, int H, const ToneTable& tone, SettingsLock& lock) {
  // The setters rebuild the tone table under this lock, so the lock is held for the whole pass.
  SettingsLockHolder hold(lock);
  const size_t bytes = 3 * static_cast<size_t>(W) * H;
  for (size_t k = 0; k < bytes; ++k) image[k] = tone.value[image[k]];
}

void FlipRows(BYTE* image, int W, int H) {
  const size_t stride = 3 * static_cast<size_t>(W);
  std::vector<BYTE> temporary(stride);
  // This does H/2 swaps, so the middle row of an odd height stays in place.
  for (int i = 0; i < H / 2; ++i) {
    BYTE* top = image + i * stride;
    BYTE* bottom = image + (H - 1 - i) * stride;
    std::memcpy(temporary.data(), top, stride);
    std::memcpy(top, bottom, stride);
    std::memcpy(bottom, temporary.data(), stride);
  }
}

void MirrorRows(BYTE* image, int W, int H) {
  for (int i = 0; i < H; ++i) {
    for (int k = 0; k < W / 2; ++k) {
      BYTE* left = PixelAt(image, W, i, k);
      BYTE* right = PixelAt(image, W, i, W - 1 - k);
      for (int c = 0; c < 3; ++c) {
        const BYTE t = left[c];
        left[c] = right[c];
        right[c] = t;
      }
    }
  }
}

void RepackForTransfer(const BYTE* src, BYTE* dst, int W, int H, BOOL swap) {
  if (W <= 0 || H <= 0) return;
  const size_t stride = 3 * static_cast<size_t>(W);
  if (!swap) {
    std::memcpy(dst, src, stride * H);
    return;
  }
  // A single pass reads src row H − 1 − i and exchanges bytes 0 and 2 of each pixel.
  for (int i = 0; i < H; ++i) {
    const BYTE* from = src + (H - 1 - i) * stride;
    BYTE* to = dst + i * stride;
    for (int j = 0; j < W; ++j) {
      to[3 * j] = from[3 * j + 2];
      to[3 * j + 1] = from[3 * j + 1];
      to[3 * j + 2] = from[3 * j];
    }
  }
}

void ReferenceProcessFrame(const PipelineState& state, BYTE* raw, BYTE* out, int W, int H,
                           RawToRgbFunction rawToRgb) {
  // On null or empty input the function returns and leaves out unchanged.
  if (raw == nullptr || out == nullptr || W <= 0 || H <= 0) return;
  CameraSettings& settings = state.settings;
  // Defect correction writes into raw before the demosaic, so the corrected values spread into
  // their neighbours.
  if (state.defects.count != 0) CorrectDefectPixels(raw, W, H, state.defects);
  rawToRgb(raw, out, W, H);
  // Both automatic exposure and white balance measure the demosaiced image before any gain is
  // applied.
  if (settings.AutoExposure) RunAutoExposure(out, W, H, settings, state.exposure, state.sink);
  if (settings.bAutoWB) {
    MeasureWhiteBalance(out, W, H, settings);
    // The tables are shared with the setters, which rebuild them under the
    // lock; the one-push rebuild takes it too.
    SettingsLockHolder hold(state.lock);
    // Clearing the flag makes the one-push run once. The rebuilt tables are then used by the
    // colour step of this same frame.
    settings.bAutoWB = 0;
    BuildGainTables(settings.r, settings.g, settings.b, &state.gains);
  }
  {
    // The setters change the colour settings and rebuild the gain tables
    // under the lock from other threads; the colour step reads both.
    SettingsLockHolder hold(state.lock);
    if (settings.WhiteBlack) {
      ConvertToMono(out, W, H);
    } else if (settings.EnableSaturation) {
      ApplyColorMatrix(out, W, H, state.gains, kColorMatrix, settings.Saturation);
    } else {
      ApplyGainTables(out, W, H, state.gains);
    }
  }
  ApplyToneTable(out, W, H, state.tone, state.lock);
  // VFlip = 0 reverses the rows, and HFlip = 1 mirrors them afterwards.
  if (!settings.VFlip) FlipRows(out, W, H);
  if (settings.HFlip) MirrorRows(out, W, H);
}
