// Reading snapshot files and screenshots back for tests: JPEG (libjpeg), PNG
// (libpng) and 24-bit BMP into top-down red-green-blue pixels, and the mean
// colour of an area.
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

// Mean colour of the pixels left ≤ x < right, top ≤ y < bottom, with the
// lowest and highest green seen (a flat area has them equal).
struct MeanColour {
  double r = 0, g = 0, b = 0;
  int greenLow = 255, greenHigh = 0;
};
MeanColour MeanOf(const DecodedImage& image, int left, int top, int right, int bottom);

}  // namespace vireo::testing
