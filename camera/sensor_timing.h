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
  if (width == 640) return speed == 1 ? 2432u : 2176u;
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

}  // namespace vireo::camera
