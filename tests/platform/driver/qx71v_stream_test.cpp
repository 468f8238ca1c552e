// Bulk reads of the simulated camera: how frames arrive, when data flows,
// removal and cancellation, transfer faults, and what the frames hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <qx71v_ioctl.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/driver/qx71v_fixture.h"

namespace vireo::sim {
namespace {

using ::testing::ElementsAreArray;

using Qx71vStreamTest = Qx71vTest;

// The transfers of `frames` whole frames in step: full reads, then one read
// of exactly the remainder.
std::vector<DWORD> FrameTransfers(const SizeInfo& size, int frames) {
  // Example: size 2 has 640 × 480 = 307200 bytes per frame and a chunk of 81920, so each frame
  // gives 81920 three times, then 61440. Sizes 0 and 1 divide exactly (3145728 / 524288 = 6 and
  // 786432 / 131072 = 6), so their last entry is 0, the empty read that marks the frame end.
  std::vector<DWORD> transfers;
  for (int f = 0; f < frames; ++f) {
    transfers.insert(transfers.end(), size.FrameBytes() / size.chunk, size.chunk);
    // Always pushed, even when zero, so every frame ends with exactly one read shorter than the
    // chunk.
    transfers.push_back(size.FrameBytes() % size.chunk);
  }
  return transfers;
}

// Sums in double because of the 0.0 start value; an empty frame gives 0.0 / 0.0, a NaN.
double Mean(const std::vector<std::uint8_t>& frame) {
  return std::accumulate(frame.begin(), frame.end(), 0.0) / static_cast<double>(frame.size());
}

TEST_F(Qx71vStreamTest, FrameArrivesAsFullReadsThenOneReadOfExactlyTheRemainder) {
  for (int size = 0; size < 3; ++size) {
    SCOPED_TRACE(size);
    // SetUp runs only once for the whole loop, so each size resets the simulator and sets fast
    // pacing and no noise again itself. Without noise, both frames equal RenderFrame.
    Sim().Reset();
    Sim().SetPacing(Pacing::kAsFastAsPossible);
    Sim().SetNoise(false);
    HANDLE handle = StartCapture(size);
    const SizeInfo& info = kSizes[size];
    const std::vector<DWORD> expected = FrameTransfers(info, 2);

    Reader reader(handle, info.chunk);
    std::vector<BYTE> data;
    // Transfers issues only as many reads as it expects, so none is left waiting for the
    // PendingReads check below.
    EXPECT_THAT(reader.Transfers(static_cast<int>(expected.size()), &data),
                ElementsAreArray(expected));
    const std::vector<std::uint8_t> frame = Sim().RenderFrame();
    ASSERT_EQ(frame.size(), info.FrameBytes());
    ASSERT_EQ(data.size(), 2 * frame.size());
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), data.begin()));
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), data.begin() + frame.size()));
    EXPECT_EQ(Sim().PendingReads(), 0);
    EXPECT_EQ(Sim().FramesProduced(), 2u);
    Close(handle);
  }
}

TEST_F(Qx71vStreamTest, ReadIssuedMidFrameGetsTheRestOfThatFrameThenWholeFrames) {
  const SizeInfo& info = kSizes[1];
  HANDLE handle = StartCapture(1);
  const std::vector<std::uint8_t> frame = Sim().RenderFrame();

  // Landing 1000 bytes into a frame: five full reads, a short one, then
  // whole frames.
  Sim().StartNextReadMidFrame(1000);
  Reader reader(handle, info.chunk);
  std::vector<BYTE> data;
  std::vector<DWORD> expected(5, info.chunk);
  // A size 1 frame is 786432 bytes. Starting 1000 bytes in leaves 785432 = 5 × 131072 + 130072, so
  // the sixth read is the short one that ends the frame, and no empty read follows.
  expected.push_back(info.chunk - 1000);
  const std::vector<DWORD> whole = FrameTransfers(info, 1);
  expected.insert(expected.end(), whole.begin(), whole.end());
  EXPECT_THAT(reader.Transfers(static_cast<int>(expected.size()), &data),
              ElementsAreArray(expected));
  // The cut frame plus one whole frame: 785432 + 786432 bytes.
  ASSERT_EQ(data.size(), 2 * frame.size() - 1000);
  EXPECT_TRUE(std::equal(frame.begin() + 1000, frame.end(), data.begin()));
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), data.begin() + frame.size() - 1000));

  // A reader that stops after two reads leaves the frame half read; the
  // next reads get its rest, ending with the empty read.
  std::vector<BYTE> first;
  // A depth of 2 keeps the reader from issuing more than these two reads, so the next frame stops
  // at 2 × 131072 bytes in.
  EXPECT_THAT(reader.Transfers(2, &first, 2), ElementsAreArray({info.chunk, info.chunk}));
  std::vector<BYTE> rest;
  // The remaining 786432 − 262144 = 524288 bytes come as four full reads, then the empty read,
  // because the frame divides exactly.
  EXPECT_THAT(reader.Transfers(5, &rest),
              ElementsAreArray({info.chunk, info.chunk, info.chunk, info.chunk, DWORD{0}}));
  EXPECT_TRUE(std::equal(frame.begin() + 2 * info.chunk, frame.end(), rest.begin()));
}

// Data flows only with the bridge streaming and the sensor operating; reads
// issued before wait, and get a frame from its start once data flows.
TEST_F(Qx71vStreamTest, NoDataUnlessStreamingAndTheSensorOperates) {
  const SizeInfo& info = kSizes[2];
  HANDLE handle = Open();
  Program(handle, 2);
  const std::vector<std::uint8_t> frame = Sim().RenderFrame();
  Reader reader(handle, info.chunk);
  for (int i = 0; i < 4; ++i) reader.Issue();
  // Gives a running producer time to fill reads, so the counts below show that none was filled.
  Sleep(20);
  EXPECT_EQ(Sim().PendingReads(), 4);
  EXPECT_EQ(Sim().FramesProduced(), 0u);

  ASSERT_TRUE(Bridge(handle, 3));
  std::vector<BYTE> data;
  // Transfers counts the four reads already in flight as issued, so it issues no more and only
  // collects one frame: three full reads and 61440.
  EXPECT_THAT(reader.Transfers(4, &data), ElementsAreArray(FrameTransfers(info, 1)));
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), data.begin()));

  // Standby stops the data; operating again starts a new frame.
  ASSERT_TRUE(WriteRegister(handle, 0x07, 0x0000));
  EXPECT_FALSE(Sim().IsStreaming());
  for (int i = 0; i < 4; ++i) reader.Issue();
  Sleep(20);
  EXPECT_EQ(Sim().PendingReads(), 4);
  // Still one frame: the reads issued in standby got nothing.
  EXPECT_EQ(Sim().FramesProduced(), 1u);
  ASSERT_TRUE(WriteRegister(handle, 0x07, 0x0002));
  // The four reads issued in standby are the ones collected here, and they start a new frame from
  // its start.
  EXPECT_THAT(reader.Transfers(4, nullptr), ElementsAreArray(FrameTransfers(info, 1)));

  // So does stopping the bridge (1, then 0).
  ASSERT_TRUE(Bridge(handle, 1));
  ASSERT_TRUE(Bridge(handle, 0));
  EXPECT_FALSE(Sim().IsStreaming());
}

TEST_F(Qx71vStreamTest, UnplugFailsPendingReadsAndEveryLaterRead) {
  HANDLE handle = Open();
  Program(handle, 2);  // not streaming: the reads wait
  Reader reader(handle, kSizes[2].chunk);
  for (int i = 0; i < 4; ++i) reader.Issue();
  Sim().Unplug();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Reader::Result result = reader.Next();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  }
  EXPECT_EQ(Sim().PendingReads(), 0);

  // A later read fails at once instead of pending forever.
  DWORD error = 0;
  // Issue does not keep a read refused at once, so InFlight stays 0 and the Reader's destructor
  // has nothing to wait for.
  EXPECT_FALSE(reader.Issue(&error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(reader.InFlight(), 0);
  // Close drops the handle from the fixture's list, so TearDown does not close it a second time.
  Close(handle);
  EXPECT_EQ(Sim().OpenHandles(), 0);
}

TEST_F(Qx71vStreamTest, UnplugAfterBytesCutsTheStreamMidFrame) {
  const SizeInfo& info = kSizes[1];
  HANDLE handle = Open();
  Program(handle, 1);
  // The device is cut 10 bytes into the second read. The first read fills its whole chunk, and the
  // second fails instead of returning those 10 bytes.
  Sim().UnplugAfterBytes(info.chunk + 10);
  Reader reader(handle, info.chunk);
  // The reads are queued before Bridge(3), so the data has reads to fill as soon as it flows.
  for (int i = 0; i < 4; ++i) reader.Issue();
  ASSERT_TRUE(Bridge(handle, 3));
  const Reader::Result first = reader.Next();
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.bytes, info.chunk);
  for (int i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Reader::Result result = reader.Next();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  }
  EXPECT_FALSE(Sim().IsAttached());
  EXPECT_EQ(Sim().PendingReads(), 0);
}

TEST_F(Qx71vStreamTest, CancelAndCloseEndPendingReads) {
  HANDLE handle = Open();
  Program(handle, 2);
  {
    // Scoped so that the Reader is destroyed, with nothing left in flight, before the raw reads
    // below use the same handle.
    Reader reader(handle, kSizes[2].chunk);
    for (int i = 0; i < 4; ++i) reader.Issue();
    // CancelIo cancels the reads this thread issued on the handle; each then completes with
    // ERROR_OPERATION_ABORTED.
    EXPECT_TRUE(CancelIo(handle));
    for (int i = 0; i < 4; ++i) {
      const Reader::Result result = reader.Next();
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    }
  }
  EXPECT_EQ(Sim().PendingReads(), 0);

  // Closing the handle ends the reads still waiting.
  std::vector<BYTE> buffers[2] = {std::vector<BYTE>(100), std::vector<BYTE>(100)};
  OVERLAPPED overlapped[2] = {};
  for (int i = 0; i < 2; ++i) {
    overlapped[i].hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(ReadFile(handle, buffers[i].data(), 100, nullptr, &overlapped[i]));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  }
  EXPECT_EQ(Sim().PendingReads(), 2);
  Close(handle);
  EXPECT_EQ(Sim().PendingReads(), 0);
  EXPECT_EQ(Sim().OpenHandles(), 0);
  // These are manual-reset events checked with a zero timeout, so each must already be signalled
  // when Close returns.
  for (OVERLAPPED& o : overlapped) {
    EXPECT_EQ(WaitForSingleObject(o.hEvent, 0), WAIT_OBJECT_0);
    // Internal holds the request's status; once the read has finished, it is no longer
    // STATUS_PENDING.
    EXPECT_NE(o.Internal, static_cast<ULONG_PTR>(STATUS_PENDING));
    CloseHandle(o.hEvent);
  }
}

TEST_F(Qx71vStreamTest, TransferFaultsShapeTheFrameEnd) {
  // The chunks of sizes 1 and 2: 131072 and 81920.
  const DWORD c1 = kSizes[1].chunk, c2 = kSizes[2].chunk;
  struct Case {
    const char* name;
    int size;
    std::function<void()> inject;
    std::vector<DWORD> transfers;
  };
  // Each fault hits only the stated number of frames, so every list ends in normal transfers. Size
  // 2's last read of 61440 becomes 61540 or 61439. Size 1's empty end read becomes 512 bytes.
  // Truncating at 200000 gives 131072, then 68928. Truncating at 262144 gives two full reads, then
  // the empty read.
  const Case cases[] = {
      {"last transfer long",
       2,
       [] { Sim().SetLastTransferError(100, 1); },
       {c2, c2, c2, 61540, c2, c2, c2, 61440}},
      {"last transfer short",
       2,
       [] { Sim().SetLastTransferError(-1, 1); },
       {c2, c2, c2, 61439, c2, c2, c2, 61440}},
      {"empty read becomes data",
       1,
       [] { Sim().SetLastTransferError(512, 1); },
       {c1, c1, c1, c1, c1, c1, 512, c1}},
      {"two truncated frames",
       1,
       [] { Sim().TruncateFrames(200000, 2); },
       {c1, 200000 - c1, c1, 200000 - c1, c1, c1, c1, c1, c1, c1, 0}},
      {"truncated at a read boundary",
       1,
       [&] { Sim().TruncateFrames(2 * c1, 1); },
       {c1, c1, 0, c1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, so that one case's fault does not carry into the next.
    Sim().Reset();
    Sim().SetPacing(Pacing::kAsFastAsPossible);
    Sim().SetNoise(false);
    HANDLE handle = StartCapture(c.size);
    const std::vector<std::uint8_t> frame = Sim().RenderFrame();
    // Injected after the reference frame is rendered and before any read is issued, so the faults
    // apply from the first frame read.
    c.inject();
    Reader reader(handle, kSizes[c.size].chunk);
    std::vector<BYTE> data;
    EXPECT_THAT(reader.Transfers(static_cast<int>(c.transfers.size()), &data),
                ElementsAreArray(c.transfers));
    // Whatever arrives is the frame's own bytes from its start (zeros past
    // its end).
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.transfers[0], frame.begin()));
    Close(handle);
  }
}

TEST_F(Qx71vStreamTest, ListedDefectsAreStuckInEveryDeliveredFrame) {
  for (int size = 0; size < 3; ++size) {
    SCOPED_TRACE(size);
    Sim().Reset();
    Sim().SetPacing(Pacing::kAsFastAsPossible);  // with noise
    HANDLE handle = StartCapture(size);
    const SizeInfo& info = kSizes[size];
    // The defect sites for this size; the hot and dead pixels stay fixed while the noise varies
    // the rest.
    const std::vector<DefectSite> sites = Sim().Defects(size);
    Reader reader(handle, info.chunk);
    for (int frame = 0; frame < 2; ++frame) {
      std::vector<BYTE> data;
      // One frame's worth of reads, for example 7 for size 0 (six full reads and the empty one),
      // so each pass collects exactly one frame.
      reader.Transfers(static_cast<int>(FrameTransfers(info, 1).size()), &data);
      ASSERT_EQ(data.size(), info.FrameBytes());
      for (std::size_t k = 0; k < sites.size(); ++k) {
        // Even list positions hot, odd ones dead.
        EXPECT_EQ(data[static_cast<std::size_t>(sites[k].row) * info.width + sites[k].column],
                  k % 2 == 0 ? 255 : 0)
            << "site " << k;
      }
    }
    Close(handle);
  }
}

TEST_F(Qx71vStreamTest, BrightnessGrowsWithExposureAndGainAndClipsAt255) {
  HANDLE handle = Open();
  Program(handle, 2);
  // Renders straight from the registers, so no streaming is needed. Both writes go through the
  // device, as the host's writes do.
  auto meanAt = [&](WORD rows, int gainIndex) {
    EXPECT_TRUE(WriteRegister(handle, 0x35, HostGainCode(gainIndex)));
    EXPECT_TRUE(WriteRegister(handle, 0x09, rows));
    return Mean(Sim().RenderFrame());
  };
  const double base = meanAt(150, 20);
  EXPECT_GT(base, 20);
  // Brightness scales with exposure rows: half of 150 rows gives half the mean, and 300 rows gives
  // double.
  EXPECT_NEAR(meanAt(75, 20) / base, 0.5, 0.05);
  EXPECT_NEAR(meanAt(300, 20) / base, 2.0, 0.15);
  EXPECT_NEAR(meanAt(150, 41) / base, 2.0, 0.15);  // gain (index + 1) / 8
  double previous = 0;
  // Gain indices 0 to 85 in steps of 5. Each must be brighter than the one before, and since
  // previous starts at 0, the first must be above black.
  for (int index = 0; index <= 85; index += 5) {
    const double mean = meanAt(150, index);
    EXPECT_GT(mean, previous) << "gain index " << index;
    previous = mean;
  }
  // Far too bright: nearly everything saturates at 255, nothing beyond.
  Sim().SetNoise(true);
  // The comma operator runs meanAt only for its register writes at 4000 rows and gain index 85. It
  // discards the mean and keeps a fresh render, now with noise.
  const std::vector<std::uint8_t> bright = (meanAt(4000, 85), Sim().RenderFrame());
  const auto saturated = std::count(bright.begin(), bright.end(), 255);
  EXPECT_GT(static_cast<double>(saturated) / static_cast<double>(bright.size()), 0.95);
  // And far too dark: black.
  EXPECT_LT(meanAt(1, 0), 0.5);
}

TEST_F(Qx71vStreamTest, NoiseChangesFromFrameToFrameAndCanBeSwitchedOff) {
  const SizeInfo& info = kSizes[2];
  Sim().SetNoise(true);
  HANDLE handle = StartCapture(2);
  const std::vector<std::uint8_t> clean = Sim().RenderFrame();
  Reader reader(handle, info.chunk);
  std::vector<BYTE> a, b;
  // For size 2, four reads make one frame: three full reads and 61440.
  reader.Transfers(4, &a);
  reader.Transfers(4, &b);
  EXPECT_NE(a, b);
  EXPECT_NE(std::vector<std::uint8_t>(a.begin(), a.end()), clean);
  // The noise differs from frame to frame but averages out: the mean stays within 0.5 of the clean
  // frame.
  EXPECT_NEAR(Mean(std::vector<std::uint8_t>(a.begin(), a.end())), Mean(clean), 0.5);

  Sim().SetNoise(false);
  std::vector<BYTE> c;
  reader.Transfers(4, &c);
  // With the noise off, the next frame read matches the clean render byte for byte.
  EXPECT_TRUE(std::equal(clean.begin(), clean.end(), c.begin()));
}

TEST_F(Qx71vStreamTest, SceneImageReplacesTheChartUntilReset) {
  HANDLE handle = Open();
  Program(handle, 2);
  const std::vector<std::uint8_t> chart = Sim().RenderFrame();
  EXPECT_FALSE(Sim().SetSceneImage("/nonexistent/scene.ppm"));
  EXPECT_EQ(Sim().RenderFrame(), chart);

  // A uniform grey image: every green site the same, red and blue tinted.
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("vireo-grey-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".pgm"))
          .string();
  // The name carries the run's random seed, so runs with different seeds use different files. The
  // image is a binary PGM of 4 × 4 pixels, maximum 255, with every byte 0x60.
  std::ofstream(path, std::ios::binary) << "P5\n4 4\n255\n" << std::string(16, '\x60');
  ASSERT_TRUE(Sim().SetSceneImage(path));
  // The file is removed right after loading, so the frames below come from the image the simulator
  // has already read.
  std::filesystem::remove(path);
  const std::vector<std::uint8_t> grey = Sim().RenderFrame();
  const int width = kSizes[2].width;
  EXPECT_EQ(grey[100 * width + 100], grey[300 * width + 500]);  // green, green
  EXPECT_LT(grey[100 * width + 101], grey[100 * width + 100]);  // red below green
  EXPECT_LT(grey[101 * width + 100], grey[100 * width + 101]);  // blue below red

  // Reset drops the scene, and the chart returns after a fresh open and programming. TearDown
  // closes that handle.
  Sim().Reset();
  Program(Open(), 2);
  EXPECT_EQ(Sim().RenderFrame(), chart);
}

// Control requests from several threads while a reader streams in real time
// (a sanitizer run checks the locking), and removal ends the reader. A
// reader that falls behind under load loses bytes and lands mid-frame, so
// only what holds under any load is checked: no read is longer than asked,
// frames keep ending, every request succeeds until the camera goes.
TEST_F(Qx71vStreamTest, ControlRequestsFromSeveralThreadsWhileFramesStream) {
  Sim().SetPacing(Pacing::kRealTime);
  Sim().SetNoise(true);
  const SizeInfo& info = kSizes[2];
  HANDLE handle = Open();
  Program(handle, 2, 1, 300);  // 640 × 480 at high speed: 25.6 ms per frame
  ASSERT_TRUE(Bridge(handle, 3));

  std::atomic<int> frameEnds{0};
  std::atomic<bool> overlong{false};
  DWORD endError = 0;
  // Keeps four reads in flight. Issue returns FALSE with ERROR_IO_PENDING for a queued read, so
  // only other errors end the loop.
  std::thread reader([&] {
    Reader r(handle, info.chunk);
    while (true) {
      while (r.InFlight() < 4) {
        DWORD error = 0;
        if (!r.Issue(&error) && error != ERROR_IO_PENDING) {
          // endError is a plain variable, not an atomic: it is written here and read only after
          // join, which orders the two.
          endError = error;
          return;
        }
      }
      const Reader::Result result = r.Next();
      if (!result.ok) {
        endError = result.error;
        return;
      }
      if (result.bytes > info.chunk) overlong = true;
      // Any read shorter than the chunk ends a frame; for size 2 this is normally the 61440-byte
      // read.
      if (result.bytes < info.chunk) ++frameEnds;
    }
  });
  std::atomic<int> failures{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> controllers;
  for (int t = 0; t < 3; ++t) {
    controllers.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        // Thread 0 writes the gain register and the other threads write 0x2B, cycling through the
        // codes for indices 0 to 39. Each write must succeed, and both reads must return their
        // fixed words.
        if (!WriteRegister(handle, t == 0 ? 0x35 : 0x2B, HostGainCode(i % 40))) ++failures;
        if (ReadWord(handle, REQ_READ_REGISTER, 0x00) != 0x1601) ++failures;
        if (ReadWord(handle, REQ_READ_MEMORY, 0x24C0) != 0xAA22) ++failures;
      }
    });
  }
  // The main thread also calls the simulator concurrently: it toggles noise by the parity of the
  // frame count and reads the log and the pending count.
  while (frameEnds.load() < 4) {
    Sim().SetNoise(Sim().FramesProduced() % 2 == 0);
    (void)Sim().ControlLog();
    (void)Sim().PendingReads();
    Sleep(2);
  }
  // The controllers stop before Unplug, so every failure counted comes from the streaming period,
  // not from the removal.
  stop = true;
  for (std::thread& controller : controllers) controller.join();
  // Unplug fails the reader's reads with ERROR_DEVICE_NOT_CONNECTED, which ends its thread. The
  // Reader's destructor then cancels and drains the reads still in flight.
  Sim().Unplug();
  reader.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(overlong.load());
  EXPECT_EQ(endError, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
}

}  // namespace
}  // namespace vireo::sim
