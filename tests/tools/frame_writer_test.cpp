// The capture tool's frame writer on its own: a pool of threads writing
// numbered files from a bounded queue, a stream kept in order, and the
// first failure stopping it with its cause.
#include "frame_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vireo/testing/platform_testing.h"

namespace vireo::capture {
namespace {

namespace fs = std::filesystem;

constexpr int kW = 64, kH = 48;

// A frame whose every byte tells its number, so files can be matched to it.
std::vector<BYTE> NumberedFrame(long number) {
  return std::vector<BYTE>(static_cast<size_t>(kW) * kH * 3, static_cast<BYTE>(number));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path Scratch(const char* name) {
  const fs::path folder = fs::path(vireo::testing::PlatformRoot()) / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Frames offered while the queue has room are all written, each to the file
// of its number (after the numbers already in the folder), whatever thread
// finishes first.
TEST(FrameWriterTest, PoolWritesEveryQueuedFrameUnderItsNumber) {
  const fs::path folder = Scratch("pool");
  std::ofstream(folder / "frame-000007.bgr") << "earlier";
  FrameWriter::Settings settings;
  settings.format = ImageFormat::kRaw;
  settings.folder = folder.string();
  settings.threads = 4;
  settings.queueCapacity = 100;
  settings.firstNumber = FirstFreeFrameNumber(folder.string());
  ASSERT_EQ(settings.firstNumber, 8);
  const FrameGeometry geometry{kW, kH, false};
  constexpr long kFrames = 40;
  {
    FrameWriter writer(settings, geometry);
    for (long n = 1; n <= kFrames; ++n) {
      const std::vector<BYTE> frame = NumberedFrame(n);
      ASSERT_TRUE(writer.Offer(n, frame.data(), frame.size()));
    }
    writer.Finish();
    const FrameWriter::Stats stats = writer.Read();
    EXPECT_EQ(stats.written, kFrames);
    EXPECT_EQ(stats.dropped, 0);
    EXPECT_EQ(stats.backlog, 0);
    EXPECT_FALSE(stats.failed);
    EXPECT_EQ(fs::path(stats.firstFile).filename(), "frame-000008.bgr");
    EXPECT_EQ(fs::path(stats.lastFile).filename(), "frame-000047.bgr");
  }
  EXPECT_EQ(ReadFile(folder / "frame-000007.bgr"), "earlier");
  for (long n = 1; n <= kFrames; ++n) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame-%06ld.bgr", n + 7);
    const std::vector<BYTE> expected = NumberedFrame(n);
    EXPECT_EQ(ReadFile(folder / name), std::string(expected.begin(), expected.end())) << name;
  }
  EXPECT_EQ(FirstFreeFrameNumber(folder.string()), 48);
}

// A full queue drops the frame and counts it; the writer carries on.
TEST(FrameWriterTest, FullQueueDropsAndCounts) {
  const fs::path folder = Scratch("full");
  FrameWriter::Settings settings;
  settings.format = ImageFormat::kPng;
  settings.folder = folder.string();
  settings.threads = 1;
  settings.queueCapacity = 2;
  const FrameGeometry geometry{kW, kH, true};
  FrameWriter writer(settings, geometry);
  long offered = 0, taken = 0;
  const std::vector<BYTE> frame = NumberedFrame(1);
  // Offer far more than one thread writes meanwhile.
  while (writer.Read().dropped == 0 && offered < 100000) {
    taken += writer.Offer(++offered, frame.data(), frame.size()) ? 1 : 0;
  }
  writer.Finish();
  const FrameWriter::Stats stats = writer.Read();
  EXPECT_GT(stats.dropped, 0);
  EXPECT_EQ(stats.written + stats.dropped, offered);
  EXPECT_EQ(stats.written, taken);
  EXPECT_LE(stats.largestBacklog, 3);
}

// A stream keeps its frames in order; its first write error stops the writer
// with the cause, and later frames are refused.
TEST(FrameWriterTest, StreamWriteErrorStopsTheWriter) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  FrameWriter::Settings settings;
  settings.format = ImageFormat::kY4m;
  settings.stream = full;
  const FrameGeometry geometry{kW, kH, true};
  FrameWriter writer(settings, geometry);
  const std::vector<BYTE> frame = NumberedFrame(3);
  ASSERT_TRUE(writer.Offer(1, frame.data(), frame.size()));
  writer.Finish();
  const FrameWriter::Stats stats = writer.Read();
  EXPECT_TRUE(stats.failed);
  EXPECT_EQ(stats.written, 0);
  EXPECT_EQ(stats.error, "cannot write to standard output: No space left on device");
  EXPECT_FALSE(writer.Offer(2, frame.data(), frame.size()));
  std::fclose(full);
}

}  // namespace
}  // namespace vireo::capture
