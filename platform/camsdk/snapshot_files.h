// Snapshot files of the camera library: one still written as JPG, BMP, RAW
// and/or PNG next to a base path the caller gives without an extension.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vireo::camsdk {

// File type bits of the snapshot mask.
enum : BYTE {
  kSnapJpg = 0x01,
  kSnapBmp = 0x02,
  kSnapRaw = 0x04,
  kSnapPng = 0x08,
};

struct SnapshotImage {
  const BYTE* bgr = nullptr;  // finished image: blue, green, red; rows bottom-up as in a DIB
  const BYTE* raw = nullptr;  // the Bayer bytes, width × height, rows as the sensor sends them
  int width = 0;
  int height = 0;
};

// Encoders into memory. JPEG quality is limited to 1 … 100.
bool EncodeJpeg(const SnapshotImage& image, int quality, std::vector<BYTE>& out);
bool EncodePng(const SnapshotImage& image, std::vector<BYTE>& out);
// 24-bit BI_RGB bitmap file: 14-byte file header, 40-byte info header, rows
// bottom-up padded to four bytes.
bool EncodeBmp(const SnapshotImage& image, std::vector<BYTE>& out);

// Writes every type in typeMask as base + extension (".jpg", ".bmp", ".raw",
// ".png"). An existing file is never replaced: when any of the chosen names
// is taken, the whole set moves to base + "_1", "_2" … so the files of one
// snapshot keep one name. Each file is created exclusively, so a file that
// appears meanwhile (another process) is not overwritten either. Returns the
// number of files written; their paths go to `written` when it is given.
// Unknown mask bits are ignored; RAW needs image.raw.
int WriteSnapshot(const std::string& basePath, BYTE typeMask, int quality,
                  const SnapshotImage& image, std::vector<std::string>* written = nullptr);

}  // namespace vireo::camsdk
