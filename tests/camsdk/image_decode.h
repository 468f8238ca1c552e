// Reading snapshot files back for tests: JPEG (libjpeg), PNG (libpng) and
// 24-bit BMP into top-down red-green-blue pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vireo::testing {

struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // top-down rows, 3 bytes a pixel
  bool ok() const { return width > 0 && height > 0; }
};

DecodedImage DecodeJpegFile(const std::string& path);
DecodedImage DecodePngFile(const std::string& path);
DecodedImage DecodeBmpFile(const std::string& path);
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);

}  // namespace vireo::testing
