/*
 * Reads snapshot files back into DecodedImage: JPEG through libjpeg from a memory buffer, PNG
 * through libpng's simplified API, and uncompressed 24-bit BMP by hand. Every decoder returns a
 * default DecodedImage, whose zero size makes ok() false, when the file is missing or unreadable.
 * All three fill top-down rows of three bytes in red, green, blue order, the layout MeanOf
 * indexes.
 */
#include "image_decode.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vireo::testing {
namespace {

// manager must stay the first member, so the jpeg_error_mgr pointer libjpeg holds is also the
// JpegError pointer that JpegErrorExit casts.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which ends the process, with a jump back into DecodeJpeg.
void JpegErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

bool DecodeJpeg(const std::vector<std::uint8_t>& data, DecodedImage* image) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = &JpegErrorExit;
  // Any libjpeg error after this lands here, and the decompressor is destroyed before returning
  // false.
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  // The source reads straight from data, which must outlive the decode.
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  // Set between reading the header and starting decompression, so that even grayscale files come
  // out as RGB.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  image->width = static_cast<int>(info.output_width);
  image->height = static_cast<int>(info.output_height);
  image->rgb.resize(3 * static_cast<size_t>(image->width) * image->height);
  while (info.output_scanline < info.output_height) {
    // Each scanline is written at its own row in the buffer, giving top-down order.
    JSAMPROW row = image->rgb.data() + 3 * static_cast<size_t>(image->width) * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives an empty vector, which DecodeJpegFile treats as a failure.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

DecodedImage DecodeJpegFile(const std::string& path) {
  DecodedImage image;
  const std::vector<std::uint8_t> data = ReadWholeFile(path);
  if (data.empty() || !DecodeJpeg(data, &image)) return {};
  return image;
}

DecodedImage DecodePngFile(const std::string& path) {
  png_image png;
  // The simplified API needs a zeroed struct with version set before reading.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return {};
  png.format = PNG_FORMAT_RGB;
  DecodedImage image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  // With format RGB, this is height * width * 3 bytes. Stride 0 below means packed rows.
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
    png_image_free(&png);
    return {};
  }
  return image;
}

DecodedImage DecodeBmpFile(const std::string& path) {
  const std::vector<std::uint8_t> data = ReadWholeFile(path);
  // 54 bytes are the 14-byte file header plus the 40-byte info header.
  if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') return {};
  std::uint32_t offset, headerSize;
  std::int32_t width, height;
  std::uint16_t bits;
  // The fields sit at offset 10 (pixel data start), 14 (header size), 18 (width), 22 (height) and
  // 28 (bits per pixel). The memcpy reads them as little-endian.
  std::memcpy(&offset, &data[10], 4);
  std::memcpy(&headerSize, &data[14], 4);
  std::memcpy(&width, &data[18], 4);
  std::memcpy(&height, &data[22], 4);
  std::memcpy(&bits, &data[28], 2);
  if (headerSize != 40 || bits != 24 || width <= 0 || height == 0) return {};
  // A positive height means rows are stored bottom-up, a negative height top-down.
  const bool bottomUp = height > 0;
  const int rows = bottomUp ? height : -height;
  // Rows are padded to four bytes: width 10 gives 30 bytes, rounded up to 32.
  const size_t stride = (3 * static_cast<size_t>(width) + 3) & ~static_cast<size_t>(3);
  if (data.size() < offset + stride * rows) return {};
  DecodedImage image;
  image.width = width;
  image.height = rows;
  image.rgb.resize(3 * static_cast<size_t>(width) * rows);
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* src = &data[offset + stride * (bottomUp ? rows - 1 - y : y)];
    std::uint8_t* dst = &image.rgb[3 * static_cast<size_t>(width) * y];
    for (int x = 0; x < width; ++x) {
      // BMP stores blue, green, red, so the channels are swapped.
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  return image;
}

MeanColour MeanOf(const DecodedImage& image, int left, int top, int right, int bottom) {
  MeanColour m;
  double n = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const std::uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
      m.r += p[0];
      m.g += p[1];
      m.b += p[2];
      m.greenLow = std::min<int>(m.greenLow, p[1]);
      m.greenHigh = std::max<int>(m.greenHigh, p[1]);
      ++n;
    }
  }
  // An empty area returns zero means with greenLow 255 and greenHigh 0.
  if (n > 0) {
    m.r /= n;
    m.g /= n;
    m.b /= n;
  }
  return m;
}

}  // namespace vireo::testing
