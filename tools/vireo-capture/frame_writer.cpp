/*
 * Encodes 24-bit BGR frames as PNG through libpng, as BMP and raw bytes by hand, and as YUV4MPEG2
 * converted here, and runs the FrameWriter that takes frames off the capturing thread. Offer
 * copies a frame into a recycled buffer and appends it to a bounded queue. Worker threads in Run
 * take frames in turn and write each one either to the output stream or, through WriteFile, to its
 * own numbered file. One mutex and condition variable guard the queue, spare buffers, busy count,
 * stats and done flag. The first write failure marks the writer failed and empties the queue;
 * Finish lets the workers drain the queue and then joins them.
 */
#include "frame_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vireo::capture {
namespace {

namespace fs = std::filesystem;

// Low byte first: 24 becomes 0x18, 0x00.
void PutLe16(std::vector<BYTE>& out, unsigned value) {
  out.push_back(static_cast<BYTE>(value));
  out.push_back(static_cast<BYTE>(value >> 8));
}
void PutLe32(std::vector<BYTE>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// libpng reports write failures through its error callback; the jump back
// lands in WritePng.
struct PngWriteState {
  std::FILE* file;
  // errno saved from a failed fwrite; it stays 0 when the failure came from libpng itself, and
  // WritePng then reports EIO.
  int error = 0;
};
// A short write records the cause and calls png_error, which ends in PngQuietError and jumps back
// to the setjmp in WritePng.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, state->file) != length) {
    state->error = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
  }
}
void PngFlush(png_structp) {}
// Prints nothing; png_longjmp returns to the setjmp in WritePng with a nonzero value.
void PngQuietError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void PngQuietWarning(png_structp, png_const_charp) {}

// Six digits, zero-padded, so number 42 becomes "frame-000042." plus the format's extension;
// numbers past 999999 just get more digits.
std::string FileName(long number, ImageFormat format) {
  char name[64];
  std::snprintf(name, sizeof(name), "frame-%06ld.%s", number, FormatExtension(format));
  return name;
}

}  // namespace

PngSettings FastPngSettings() {
  // Measured on full-size chart and landscape frames with sensor noise
  // (capture_writer_bench): noise leaves zlib's string matching little to
  // find, so Huffman coding alone after the "up" filter encodes 1.6 to 1.9
  // times as fast as level 1 with the default strategy and the "sub" filter,
  // and the files come out a fifth smaller.
  PngSettings settings;
  settings.level = 1;
  settings.strategy = Z_HUFFMAN_ONLY;
  settings.filter = PNG_FILTER_UP;
  return settings;
}

bool WritePng(std::FILE* file, const FrameGeometry& geometry, const BYTE* image,
              const PngSettings& settings) {
  PngWriteState state{file};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngQuietError, PngQuietWarning);
  // Create the info struct only if the write struct exists; the shared cleanup below handles
  // either being null.
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, &info);
    errno = ENOMEM;
    return false;
  }
  // Any png_error raised by the calls below lands here, after both structs exist, so they can be
  // freed.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    errno = state.error != 0 ? state.error : EIO;
    return false;
  }
  png_set_write_fn(png, &state, PngWrite, PngFlush);
  png_set_compression_level(png, settings.level);
  png_set_compression_strategy(png, settings.strategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filter);
  png_set_IHDR(png, info, geometry.width, geometry.height, 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  // Rows arrive as blue-green-red; this makes libpng swap them to the RGB order the IHDR declares.
  png_set_bgr(png);
  for (int r = 0; r < geometry.height; ++r) {
    png_write_row(png, const_cast<png_bytep>(geometry.Row(image, r)));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool WriteBmp(std::FILE* file, const FrameGeometry& geometry, const BYTE* image) {
  // Each BMP row is padded to a multiple of 4 bytes: width 641 gives 1923 bytes, rounded to 1924
  // with 1 pad byte.
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(geometry.width) * 3u + 3u) & ~3u;
  const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(geometry.height);
  std::vector<BYTE> header;
  header.push_back('B');
  header.push_back('M');
  // File size: 14-byte file header, 40-byte info header, then pixels; the next field is reserved,
  // then comes the pixel offset.
  PutLe32(header, 14 + 40 + imageBytes);
  PutLe32(header, 0);
  PutLe32(header, 14 + 40);
  PutLe32(header, 40);
  PutLe32(header, static_cast<std::uint32_t>(geometry.width));
  PutLe32(header, static_cast<std::uint32_t>(geometry.height));  // bottom-up
  PutLe16(header, 1);
  PutLe16(header, 24);
  PutLe32(header, 0);  // BI_RGB
  PutLe32(header, imageBytes);
  // Resolution in x and y, colours used and colours important, all left zero.
  for (int i = 0; i < 4; ++i) PutLe32(header, 0);
  if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) return false;
  const BYTE padding[3] = {0, 0, 0};
  const size_t pad = rowBytes - static_cast<size_t>(geometry.width) * 3u;
  const size_t bytes = static_cast<size_t>(geometry.width) * 3u;
  // A BMP stores the bottom row first.
  for (int r = geometry.height - 1; r >= 0; --r) {
    if (std::fwrite(geometry.Row(image, r), 1, bytes, file) != bytes ||
        std::fwrite(padding, 1, pad, file) != pad) {
      return false;
    }
  }
  return true;
}

// No header or padding: top row first, bytes still in BGR order.
bool WriteRaw(std::FILE* file, const FrameGeometry& geometry, const BYTE* image) {
  const size_t bytes = static_cast<size_t>(geometry.width) * 3u;
  for (int r = 0; r < geometry.height; ++r) {
    if (std::fwrite(geometry.Row(image, r), 1, bytes, file) != bytes) return false;
  }
  return true;
}

bool WriteY4mHeader(std::FILE* file, const FrameGeometry& geometry, std::int64_t framePeriod100ns) {
  // The rate as a fraction: 10^7 / period, both whole numbers.
  const std::int64_t period = framePeriod100ns > 0 ? framePeriod100ns : 400000;
  return std::fprintf(file, "YUV4MPEG2 W%d H%d F10000000:%lld Ip A1:1 C420jpeg\n", geometry.width,
                      geometry.height, static_cast<long long>(period)) > 0;
}

bool WriteY4mFrame(std::FILE* file, const FrameGeometry& geometry, const BYTE* image,
                   std::vector<BYTE>* scratch) {
  const int w = geometry.width, h = geometry.height;
  const size_t lumaBytes = static_cast<size_t>(w) * h;
  // Chroma planes are half size rounded up: 641×481 gives 321×241 samples.
  const size_t chromaBytes = static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
  scratch->resize(lumaBytes + 2 * chromaBytes);
  BYTE* yPlane = scratch->data();
  BYTE* uPlane = yPlane + lumaBytes;
  BYTE* vPlane = uPlane + chromaBytes;
  // BT.601 studio range in 1/256 fixed point.
  for (int r = 0; r < h; ++r) {
    const BYTE* row = geometry.Row(image, r);
    BYTE* out = yPlane + static_cast<size_t>(r) * w;
    for (int x = 0; x < w; ++x) {
      const int b = row[3 * x], g = row[3 * x + 1], red = row[3 * x + 2];
      // White (255,255,255) gives 16 + ((220 × 255 + 128) >> 8) = 235; black gives 16.
      out[x] = static_cast<BYTE>(16 + ((66 * red + 129 * g + 25 * b + 128) >> 8));
    }
  }
  // Each chroma sample averages a 2×2 block; on odd sizes min() repeats the last column or row.
  for (int r = 0; r < h; r += 2) {
    const BYTE* top = geometry.Row(image, r);
    const BYTE* bottom = geometry.Row(image, std::min(r + 1, h - 1));
    for (int x = 0; x < w; x += 2) {
      const int x1 = std::min(x + 1, w - 1);
      const int b = top[3 * x] + top[3 * x1] + bottom[3 * x] + bottom[3 * x1];
      const int g = top[3 * x + 1] + top[3 * x1 + 1] + bottom[3 * x + 1] + bottom[3 * x1 + 1];
      const int red = top[3 * x + 2] + top[3 * x1 + 2] + bottom[3 * x + 2] + bottom[3 * x1 + 2];
      const size_t at = static_cast<size_t>(r / 2) * ((w + 1) / 2) + x / 2;
      // The sums hold four pixels, so the shift is 10 rather than 8 to divide by 4 as well, and
      // 512 rounds; grey (equal sums) gives 128 on both planes.
      uPlane[at] = static_cast<BYTE>(128 + ((-38 * red - 74 * g + 112 * b + 512) >> 10));
      vPlane[at] = static_cast<BYTE>(128 + ((112 * red - 94 * g - 18 * b + 512) >> 10));
    }
  }
  static const char kFrame[] = "FRAME\n";
  // sizeof includes the terminating NUL, which the stream must not contain.
  return std::fwrite(kFrame, 1, sizeof(kFrame) - 1, file) == sizeof(kFrame) - 1 &&
         std::fwrite(scratch->data(), 1, scratch->size(), file) == scratch->size();
}

long FirstFreeFrameNumber(const std::string& folder) {
  long highest = 0;
  std::error_code error;
  // A listing error, including a missing folder, ends the scan with what was seen so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    long number = 0;
    int consumed = 0;
    // %n stores a value only after the '.' matched, so "frame-5x" is skipped; any extension
    // counts, ".part" leftovers included.
    if (std::sscanf(name.c_str(), "frame-%ld.%n", &number, &consumed) == 1 && consumed > 0) {
      highest = std::max(highest, number);
    }
  }
  return highest + 1;
}

FrameWriter::FrameWriter(const Settings& settings, const FrameGeometry& geometry)
    : settings_(settings), geometry_(geometry) {
  const bool toStream = settings.stream != nullptr;
  // A stream gets a single thread so its frames stay in arrival order.
  const int count = toStream ? 1 : std::max(1, settings.threads);
  for (int i = 0; i < count; ++i) threads_.emplace_back([this] { Run(); });
}

FrameWriter::~FrameWriter() {
  // Finish is safe to call again: the threads are no longer joinable.
  Finish();
}

bool FrameWriter::Offer(long number, const BYTE* data, size_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A frame shorter than the geometry is refused without counting as dropped; a longer one is
  // accepted and only Bytes() are copied.
  if (stats_.failed || done_ || bytes < geometry_.Bytes()) return false;
  if (queue_.size() >= settings_.queueCapacity) {
    ++stats_.dropped;
    return false;
  }
  std::vector<BYTE> buffer;
  // Reusing a buffer from finished frames avoids allocating per frame once the pool has filled.
  if (!spare_.empty()) {
    buffer = std::move(spare_.back());
    spare_.pop_back();
  }
  // The copy runs unlocked so workers are not held up while a whole frame is copied.
  lock.unlock();
  buffer.assign(data, data + geometry_.Bytes());
  lock.lock();
  // Finish or a failure may have happened while unlocked; the buffer goes back to the spares.
  if (done_ || stats_.failed) {
    spare_.push_back(std::move(buffer));
    return false;
  }
  queue_.push_back({number, std::move(buffer)});
  // Backlog counts frames queued plus those being written right now.
  stats_.backlog = static_cast<int>(queue_.size()) + busy_;
  stats_.largestBacklog = std::max(stats_.largestBacklog, stats_.backlog);
  lock.unlock();
  wake_.notify_one();
  return true;
}

void FrameWriter::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  // Workers leave only once the queue is empty (or after a failure), so joining waits for every
  // queued frame.
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  if (settings_.stream != nullptr) std::fflush(settings_.stream);
}

FrameWriter::Stats FrameWriter::Read() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stats_;
}

bool FrameWriter::WriteFile(const Frame& frame, std::string* file, std::string* error) {
  // A frame's file number is firstNumber + number - 1: with firstNumber 7, frame 1 becomes
  // frame-000007.
  const fs::path path = fs::path(settings_.folder) /
                        FileName(settings_.firstNumber + frame.number - 1, settings_.format);
  *file = path.string();
  // Written under a temporary name and renamed when complete, so the folder
  // never holds a partial frame under a frame's name.
  const std::string partial = *file + ".part";
  std::FILE* out = std::fopen(partial.c_str(), "wb");
  if (out == nullptr) {
    *error = "cannot create " + partial + ": " + std::strerror(errno);
    return false;
  }
  // Cleared so an old errno is not blamed for an encoder failure that sets none.
  errno = 0;
  bool ok = false;
  switch (settings_.format) {
    case ImageFormat::kPng:
      ok = WritePng(out, geometry_, frame.data.data(), settings_.png);
      break;
    case ImageFormat::kBmp:
      ok = WriteBmp(out, geometry_, frame.data.data());
      break;
    // Every format other than PNG and BMP, y4m included, is written as raw bytes.
    default:
      ok = WriteRaw(out, geometry_, frame.data.data());
      break;
  }
  // Taken before fclose, which may change errno.
  int cause = ok ? 0 : errno;
  // fclose writes out buffered data, so a late write failure shows up here; it is only reported if
  // nothing failed before.
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    cause = errno;
  }
  if (ok && std::rename(partial.c_str(), file->c_str()) != 0) {
    ok = false;
    cause = errno;
  }
  if (!ok) {
    // The partial file is removed on any failure, a failed rename included.
    std::remove(partial.c_str());
    *error = "cannot write " + *file + ": " + std::strerror(cause != 0 ? cause : EIO);
  }
  return ok;
}

void FrameWriter::Run() {
  std::vector<BYTE> scratch;
  for (;;) {
    Frame frame;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return done_ || !queue_.empty() || stats_.failed; });
      // Leaves once done_ is set and the queue is empty, or at once after a failure.
      if (queue_.empty() || stats_.failed) return;
      frame = std::move(queue_.front());
      queue_.pop_front();
      // Counted as busy so backlog includes frames being written outside the lock.
      ++busy_;
    }
    bool ok = true;
    std::string file;
    std::string error;
    if (settings_.stream != nullptr) {
      errno = 0;
      if (settings_.format == ImageFormat::kY4m) {
        // Only one thread writes a stream, so this flag needs no lock; it is set even if the
        // header failed.
        if (!headerWritten_) {
          ok = WriteY4mHeader(settings_.stream, geometry_, settings_.framePeriod100ns);
          headerWritten_ = true;
        }
        ok = ok && WriteY4mFrame(settings_.stream, geometry_, frame.data.data(), &scratch);
      } else {
        ok = WriteRaw(settings_.stream, geometry_, frame.data.data());
      }
      // Flushing after each frame hands it to the reader at once and reports a closed pipe on this
      // frame.
      ok = ok && std::fflush(settings_.stream) == 0;
      if (!ok) {
        const int cause = errno != 0 ? errno : EIO;
        error = std::string("cannot write to standard output: ") + std::strerror(cause) +
                (cause == EPIPE ? " (the reader closed it)" : "");
      }
    } else {
      ok = WriteFile(frame, &file, &error);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --busy_;
      if (ok) {
        ++stats_.written;
        if (!file.empty()) {
          // Names are compared as strings, which matches number order while numbers stay six
          // digits.
          if (stats_.firstFile.empty() || file < stats_.firstFile) stats_.firstFile = file;
          if (file > stats_.lastFile) stats_.lastFile = file;
        }
      } else if (!stats_.failed) {
        stats_.failed = true;
        stats_.error = error;
        // Frames still queued are not written after a failure.
        for (Frame& dropped : queue_) spare_.push_back(std::move(dropped.data));
        queue_.clear();
      }
      stats_.backlog = static_cast<int>(queue_.size()) + busy_;
      spare_.push_back(std::move(frame.data));
    }
    // Wakes the other workers so they see the failure and return.
    if (!ok) wake_.notify_all();
  }
}

}  // namespace vireo::capture
