// Writing captured frames: the file and stream encoders (PNG, BMP, raw BGR24,
// YUV4MPEG2) and the writer that takes frames off the streaming thread and
// encodes them on a pool of threads through a bounded queue.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "options.h"

namespace vireo::capture {

// A delivered frame: 24-bit blue-green-red rows without gaps, stored bottom
// row first when bottomUp (a bottom-up DIB).
struct FrameGeometry {
  int width = 0;
  int height = 0;
  bool bottomUp = true;
  size_t Bytes() const { return static_cast<size_t>(width) * 3u * static_cast<size_t>(height); }
  // Row r of the picture (0 = top) inside the buffer.
  const BYTE* Row(const BYTE* image, int r) const {
    const int stored = bottomUp ? height - 1 - r : r;
    return image + static_cast<size_t>(stored) * static_cast<size_t>(width) * 3u;
  }
};

// How PNG files are compressed: zlib level and strategy, and the row filter.
struct PngSettings {
  int level = 1;
  int strategy = 0;  // Z_DEFAULT_STRATEGY
  int filter = 0;    // PNG_FILTER_* bits
};
// The settings the writer uses (chosen by measuring: bench/capture_writer_bench).
PngSettings FastPngSettings();

// Encoders. Each returns false with errno telling why when a write fails.
bool WritePng(std::FILE* file, const FrameGeometry& geometry, const BYTE* image,
              const PngSettings& settings);
bool WriteBmp(std::FILE* file, const FrameGeometry& geometry, const BYTE* image);
bool WriteRaw(std::FILE* file, const FrameGeometry& geometry, const BYTE* image);
// YUV4MPEG2: the stream header once, then one FRAME per picture (4:2:0,
// BT.601 studio range, as players assume without a colour-range tag).
bool WriteY4mHeader(std::FILE* file, const FrameGeometry& geometry, std::int64_t framePeriod100ns);
bool WriteY4mFrame(std::FILE* file, const FrameGeometry& geometry, const BYTE* image,
                   std::vector<BYTE>* scratch);

// The first free frame number in `folder`: one past the highest
// "frame-NNNNNN.*" there (1 for an empty or missing folder), so a new
// capture never overwrites an earlier one.
long FirstFreeFrameNumber(const std::string& folder);

class FrameWriter {
 public:
  struct Settings {
    ImageFormat format = ImageFormat::kPng;
    std::string folder;                 // files
    std::FILE* stream = nullptr;        // raw or y4m stream (standard output)
    int threads = 1;                    // files only; a stream keeps its order on one thread
    size_t queueCapacity = 8;           // frames waiting; beyond that a frame is dropped
    long firstNumber = 1;               // number of the first file
    std::int64_t framePeriod100ns = 0;  // y4m header's rate (0: 25 fps assumed)
    PngSettings png = FastPngSettings();
  };
  struct Stats {
    long written = 0;
    long dropped = 0;  // offered while the queue was full
    int backlog = 0;   // queued and being written now
    int largestBacklog = 0;
    bool failed = false;
    std::string error;  // the first failure, with its cause
    std::string firstFile;
    std::string lastFile;
  };

  FrameWriter(const Settings& settings, const FrameGeometry& geometry);
  ~FrameWriter();
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // Streaming thread: copies the frame into the queue; false when it was
  // dropped (queue full) or the writer has failed.
  bool Offer(long number, const BYTE* data, size_t bytes);
  // Writes what is queued, then stops the threads.
  void Finish();
  Stats Read();
  int Threads() const { return static_cast<int>(threads_.size()); }

 private:
  struct Frame {
    long number = 0;
    std::vector<BYTE> data;
  };
  void Run();
  bool WriteFile(const Frame& frame, std::string* file, std::string* error);

  const Settings settings_;
  const FrameGeometry geometry_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Frame> queue_;
  std::vector<std::vector<BYTE>> spare_;
  int busy_ = 0;
  bool done_ = false;
  bool headerWritten_ = false;
  Stats stats_;
  std::vector<std::thread> threads_;
};

}  // namespace vireo::capture
