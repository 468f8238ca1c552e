// The sensor's timing and geometry in one place: output sizes, pixel clocks,
// the two row lengths (one for the exposure time, one for the frame period),
// blanking, and the size of the bulk reads a frame is read in. Exposure
// timing, the filter's time stamps, the device link and the tools all take
// their numbers from here.
//
// Header-only, so the image pipeline (which sees no device) can use it too.
#pragma once

#include <windows.h>

#include "camera/camera_settings.h"

namespace vireo::camera {

// Pixel clock in MHz: 48 at high speed (Speed 1), 24 otherwise.
constexpr DWORD PixelClockMhz(int speed) {
  return speed == 1 ? 48u : 24u;
}

// Pixel clocks per sensor row that the exposure time is counted in,
// blanking included, by size index (any other index counts as 1).
inline constexpr DWORD kExposureRowClocks[kResolutionModeCount] = {2753, 2055, 1989};
constexpr DWORD ExposureRowClocks(ResolutionMode mode) {
  return mode == kResolution2048x1536 ? kExposureRowClocks[0]
         : mode == kResolution640x480 ? kExposureRowClocks[2]
                                      : kExposureRowClocks[1];
}

// Pixel clocks per row of the read-out that sets the frame period, by output
// width and speed: 2304 / 2560 at 2048 and 1024 wide, 2176 / 2432 at 640
// wide (normal / high speed).
constexpr DWORD ReadoutRowClocks(INT width, int speed) {
  // Narrower regions read out as 640-wide frames do.
  if (width <= 640) return speed == 1 ? 2432u : 2176u;
  return speed == 1 ? 2560u : 2304u;
}

// Rows the read-out spends beyond the image rows in every frame.
inline constexpr DWORD kBlankingRows = 25;

// Rows one frame lasts: the image and its blanking, or the exposure when it
// is longer.
constexpr DWORD FrameRows(INT height, DWORD exposureRows) {
  const DWORD readout = static_cast<DWORD>(height) + kBlankingRows;
  return exposureRows > readout ? exposureRows : readout;
}

// Pixel clocks of one frame.
constexpr LONGLONG FrameClocks(INT width, INT height, int speed, DWORD exposureRows) {
  return static_cast<LONGLONG>(ReadoutRowClocks(width, speed)) *
         static_cast<LONGLONG>(FrameRows(height, exposureRows));
}

// The sensor's frame period in whole milliseconds (truncated), as the
// filter stamps its samples.
constexpr LONG FramePeriodMs(INT width, INT height, int speed, DWORD exposureRows) {
  return static_cast<LONG>(FrameClocks(width, height, speed, exposureRows) /
                           (static_cast<LONGLONG>(PixelClockMhz(speed)) * 1000));
}

// Bytes of one bulk read of the device link at an output size: a frame is
// read in reads of this size, the last one short (or empty).
constexpr DWORD ReadChunkBytes(INT width) {
  return width == 2048 ? 524288u : width == 640 ? 81920u : 131072u;
}
// The largest read, which the link's landing buffers must hold.
inline constexpr DWORD kLargestReadBytes = ReadChunkBytes(2048);
// The largest raw frame (one byte per photosite).
inline constexpr DWORD kLargestRawFrameBytes = RawFrameBytes(kResolution2048x1536);

// The region-of-interest video size: a window of the full 2048 × 1536 frame,
// read without sub-sampling, in the size of the window (the camera library's
// fourth preview mode). Not one of the three sizes the modules offer.
inline constexpr ResolutionMode kResolutionRegion = 3;

// A window of the full frame, in photosites.
struct SensorWindow {
  INT column;
  INT row;
  INT width;
  INT height;
  bool operator==(const SensorWindow&) const = default;
};

// What a region may be: inside the full frame, at least 64 × 64, its corner
// on even photosites and its sides multiples of 4, so that every region
// starts on the same colour of the mosaic and holds whole colour cells.
inline constexpr INT kRegionMinimumSide = 64;
constexpr SensorWindow LimitRegion(SensorWindow w) {
  auto clamp = [](INT v, INT lo, INT hi) { return v < lo ? lo : v > hi ? hi : v; };
  const INT fullWidth = ResolutionWidth(kResolution2048x1536);
  const INT fullHeight = ResolutionHeight(kResolution2048x1536);
  SensorWindow r{};
  r.width = clamp(w.width, kRegionMinimumSide, fullWidth) & ~3;
  r.height = clamp(w.height, kRegionMinimumSide, fullHeight) & ~3;
  r.column = clamp(w.column, 0, fullWidth - r.width) & ~1;
  r.row = clamp(w.row, 0, fullHeight - r.height) & ~1;
  return r;
}

// Bytes of one bulk read for a region's frame: a multiple of 512, no more
// than the largest read, and small enough that a frame takes at least four
// reads besides its last one, as the link keeps four reads in flight.
constexpr DWORD RegionReadChunkBytes(DWORD frameBytes) {
  const DWORD quarter = (frameBytes / 4) & ~DWORD{511};
  return quarter < 512 ? 512 : quarter > kLargestReadBytes ? kLargestReadBytes : quarter;
}

// The size whose exposure timing a capture of `width` photosites per row
// uses: a region counts as the size of the nearest wider-or-equal row.
constexpr ResolutionMode TimingSizeForWidth(INT width) {
  return width > 1024  ? kResolution2048x1536
         : width > 640 ? kResolution1024x768
                       : kResolution640x480;
}

}  // namespace vireo::camera
