/*
 * Turns one bottom-up BGR frame into JPEG, PNG or BMP bytes in memory, or copies its raw bytes,
 * then writes the chosen set to disk under one free name stem. WriteSnapshot encodes every
 * requested type first, then walks the stems base, base_1 … base_9999. It skips any stem where one
 * of the files already exists and creates each file exclusively through WriteNewFile. The JPEG and
 * PNG encoders catch library errors through setjmp and longjmp, and both read rows top-down
 * through TopDownRow. The BMP encoder keeps the rows bottom-up and pads each one to four bytes.
 */
#include "snapshot_files.h"

#include <jpeglib.h>
#include <png.h>
#include <windows.h>
#include <wingdi.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vireo::camsdk {
namespace {

size_t RowBytes(int width) {
  return 3 * static_cast<size_t>(width);
}

bool ValidImage(const SnapshotImage& image) {
  return image.bgr != nullptr && image.width > 0 && image.height > 0;
}

// Rows of the finished image from the top of the picture down.
const BYTE* TopDownRow(const SnapshotImage& image, int row) {
  // Example: with height 480, row 0 reads stored row 479, the last one in memory, because the
  // stored rows run bottom-up.
  return image.bgr + RowBytes(image.width) * static_cast<size_t>(image.height - 1 - row);
}

// libjpeg reports fatal errors through error_exit, which must not return.
struct JpegError {
  // manager must stay the first member, because JpegErrorExit casts the jpeg_error_mgr pointer
  // that libjpeg hands back into the enclosing JpegError.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) {
  // Jumps back to the setjmp in CompressJpeg with the value 1, abandoning the rest of the
  // compression.
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Only plain data lives across setjmp here; the memory destination's buffer
// is freed on both paths.
bool CompressJpeg(const SnapshotImage& image, int quality, unsigned char** buffer,
                  unsigned long* size) {
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = &JpegErrorExit;
  // A fatal libjpeg error resumes here with a nonzero value; destroying the compressor frees its
  // working memory, and EncodeJpeg still frees any output buffer.
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // jpeg_mem_dest allocates *buffer itself because it starts as null, and it sets *size when
  // compression finishes; EncodeJpeg releases the buffer with std::free.
  jpeg_mem_dest(&info, buffer, size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 3;
  // The libjpeg-turbo extension JCS_EXT_BGR lets the stored blue-green-red rows go in as they are,
  // without swapping the bytes first.
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  // TRUE keeps the quantisation tables within baseline JPEG's 8-bit range, even at low quality
  // values.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(TopDownRow(image, static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<BYTE>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void PngFlush(png_structp) {}

bool CompressPng(const SnapshotImage& image, std::vector<BYTE>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // info may still be null here, and png_destroy_write_struct accepts that; a later png_error also
  // lands on this branch.
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // PngWrite appends every chunk libpng emits to out, so the flush callback has nothing to do.
  png_set_write_fn(png, &out, &PngWrite, &PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Snapshots are written while the preview runs: a fast setting keeps the
  // pause short, and the files stay lossless either way.
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  // Set after the header so libpng swaps each BGR input row to the RGB order declared in IHDR as
  // it writes.
  png_set_bgr(png);
  for (int row = 0; row < image.height; ++row) {
    png_write_row(png, const_cast<png_bytep>(TopDownRow(image, row)));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Whole file in one go; CREATE_NEW fails when the name exists.
enum class WriteResult { kWritten, kExists, kFailed };

WriteResult WriteNewFile(const std::string& path, const std::vector<BYTE>& data) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? WriteResult::kExists
                                                                       : WriteResult::kFailed;
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < data.size()) {
    // Caps each call at 1 GiB so the DWORD cast never truncates; for example, a 3 GiB buffer takes
    // three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD wrote = 0;
    ok = WriteFile(file, data.data() + done, chunk, &wrote, nullptr) && wrote == chunk;
    done += wrote;
  }
  CloseHandle(file);
  // A short or failed write deletes the partial file, so a failure leaves no file behind. Empty
  // data still creates an empty file and counts as written.
  if (!ok) {
    DeleteFileA(path.c_str());
    return WriteResult::kFailed;
  }
  return WriteResult::kWritten;
}

bool Exists(const std::string& path) {
  // Any attributes count, so a folder with that name also marks the stem as taken.
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct TypeInfo {
  BYTE bit;
  const char* extension;
};
// The order of this list is the order in which types are encoded and files are created.
constexpr TypeInfo kTypes[] = {
    {kSnapJpg, ".jpg"},
    {kSnapBmp, ".bmp"},
    {kSnapRaw, ".raw"},
    {kSnapPng, ".png"},
};

// Collisions beyond this many are not worth another try.
constexpr int kMaxSuffix = 9999;

}  // namespace

bool EncodeJpeg(const SnapshotImage& image, int quality, std::vector<BYTE>& out) {
  if (!ValidImage(image)) return false;
  // For example, quality 0 becomes 1 and quality 150 becomes 100.
  quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = CompressJpeg(image, quality, &buffer, &size);
  // The buffer is freed on both paths; on failure out keeps its old contents.
  if (ok) out.assign(buffer, buffer + size);
  std::free(buffer);
  return ok;
}

bool EncodePng(const SnapshotImage& image, std::vector<BYTE>& out) {
  if (!ValidImage(image)) return false;
  out.clear();
  return CompressPng(image, out);
}

bool EncodeBmp(const SnapshotImage& image, std::vector<BYTE>& out) {
  if (!ValidImage(image)) return false;
  // Rounds up to a multiple of four: width 641 gives 1923 row bytes and a stride of 1924.
  const size_t stride = (RowBytes(image.width) + 3) & ~static_cast<size_t>(3);
  const size_t imageBytes = stride * static_cast<size_t>(image.height);
  // 54 is the 14-byte file header plus the 40-byte info header; the whole file size must fit the
  // DWORD size field.
  if (imageBytes > 0xFFFFFFFFu - 54) return false;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = image.width;
  header.biHeight = image.height;  // bottom-up, as the image is held
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(imageBytes);
  // The 14-byte file header, written field by field (it is packed on disk).
  const DWORD fileSize = static_cast<DWORD>(14 + sizeof header + imageBytes);
  const DWORD offset = 14 + sizeof header;
  // assign zero-fills the buffer, which leaves the reserved bytes 6 to 9 and every row's padding
  // at zero.
  out.assign(14 + sizeof header + imageBytes, 0);
  BYTE* p = out.data();
  p[0] = 'B';
  p[1] = 'M';
  std::memcpy(p + 2, &fileSize, 4);
  std::memcpy(p + 10, &offset, 4);
  std::memcpy(p + 14, &header, sizeof header);
  // Copies rows in their stored bottom-up order, only the pixel bytes, so the padding stays zero.
  for (int row = 0; row < image.height; ++row) {
    std::memcpy(p + offset + stride * row, image.bgr + RowBytes(image.width) * row,
                RowBytes(image.width));
  }
  return true;
}

int WriteSnapshot(const std::string& basePath, BYTE typeMask, int quality,
                  const SnapshotImage& image, std::vector<std::string>* written) {
  if (!ValidImage(image) || basePath.empty()) return 0;
  // Encode first, so a name is taken only for data that exists.
  std::vector<std::pair<const char*, std::vector<BYTE>>> files;
  for (const TypeInfo& type : kTypes) {
    if ((typeMask & type.bit) == 0) continue;
    std::vector<BYTE> data;
    bool ok = false;
    switch (type.bit) {
      case kSnapJpg:
        ok = EncodeJpeg(image, quality, data);
        break;
      case kSnapBmp:
        ok = EncodeBmp(image, data);
        break;
      case kSnapPng:
        ok = EncodePng(image, data);
        break;
      case kSnapRaw:
        ok = image.raw != nullptr;
        // One byte per pixel: a 640 × 480 frame gives 307200 raw bytes.
        if (ok) data.assign(image.raw, image.raw + static_cast<size_t>(image.width) * image.height);
        break;
      default:
        break;
    }
    if (ok) files.emplace_back(type.extension, std::move(data));
  }
  // When no requested type produced data, no file is created and nothing is added to written.
  if (files.empty()) return 0;

  // Example: the mask is JPG and BMP and img.jpg exists, so stem 0 is taken and the set is tried
  // as img_1.jpg and img_1.bmp.
  for (int suffix = 0; suffix <= kMaxSuffix; ++suffix) {
    const std::string stem = suffix == 0 ? basePath : basePath + "_" + std::to_string(suffix);
    bool taken = false;
    for (const auto& file : files) taken = taken || Exists(stem + file.first);
    if (taken) continue;
    std::vector<std::string> made;
    bool collided = false;
    int count = 0;
    // A file whose write fails for another reason is left out but the others continue, so the
    // count can be lower than the number of encoded types.
    for (const auto& file : files) {
      const std::string path = stem + file.first;
      const WriteResult result = WriteNewFile(path, file.second);
      if (result == WriteResult::kExists) {
        collided = true;
        break;
      }
      if (result == WriteResult::kWritten) {
        made.push_back(path);
        ++count;
      }
    }
    if (collided) {
      // Someone took one of the names meanwhile: give this set up whole.
      for (const std::string& path : made) DeleteFileA(path.c_str());
      continue;
    }
    if (written != nullptr) written->insert(written->end(), made.begin(), made.end());
    return count;
  }
  // Every stem up to _9999 was taken or collided, so nothing was written.
  return 0;
}

}  // namespace vireo::camsdk
