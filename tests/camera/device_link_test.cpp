#include "camera/device_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <qx71v_ioctl.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "camera/sensor_control.h"
#include "tests/camera/sim_camera_fixture.h"

namespace {

using ::testing::ElementsAre;
using vireo::sim::ControlRecord;

constexpr BYTE kUntouched = 0xA5;
constexpr size_t kGuardBytes = 4096;

// A frame buffer with a guard zone behind the frame, all set to kUntouched.
std::vector<BYTE> FrameBuffer(const DeviceLink& link) {
  return std::vector<BYTE>(link.FrameBytes() + kGuardBytes, kUntouched);
}

bool AllUntouched(const std::vector<BYTE>& buffer, size_t from) {
  return std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.end(),
                     [](BYTE byte) { return byte == kUntouched; });
}

// The frame part of a buffer equals what the sensor renders.
bool HoldsRenderedFrame(const std::vector<BYTE>& buffer, const DeviceLink& link) {
  const std::vector<std::uint8_t> expected = SimCameraTest::Sim().RenderFrame();
  return expected.size() == link.FrameBytes() &&
         std::equal(expected.begin(), expected.end(), buffer.begin());
}

class DeviceLinkTest : public SimCameraTest {};

TEST_F(DeviceLinkTest, OpenResetsTheBridgeAndAnnouncesTheOpen) {
  DeviceLink link;
  ASSERT_TRUE(link.Open());
  EXPECT_TRUE(link.IsOpen());

  const std::vector<ControlRecord> log = Sim().ControlLog();
  ASSERT_EQ(log.size(), 4u);
  const std::uint16_t words[] = {1, 0, 1};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].code, static_cast<std::uint32_t>(IOCTL_VENDOR_REQUEST));
    EXPECT_EQ(log[i].direction, 0);
    EXPECT_EQ(log[i].request, REQ_BRIDGE_CONTROL);
    EXPECT_EQ(log[i].value, words[i]);
    EXPECT_EQ(log[i].index, 0x000F);
    EXPECT_EQ(log[i].inLength, 10u);
    EXPECT_EQ(log[i].outLength, 0u);
    EXPECT_TRUE(log[i].succeeded);
  }
  EXPECT_EQ(log[3].code, static_cast<std::uint32_t>(IOCTL_OPEN_COMPLETE));
  EXPECT_EQ(log[3].inLength, 2u);
  EXPECT_EQ(log[3].outLength, 0u);
  EXPECT_EQ(Sim().OpenHandles(), 1);
}

TEST_F(DeviceLinkTest, MissingDeviceFailsOpenAtOnceAndCleanly) {
  Sim().Unplug();
  DeviceLink link;
  EXPECT_FALSE(link.Open());
  EXPECT_FALSE(link.IsOpen());
  link.Close();
  EXPECT_TRUE(Sim().ControlLog().empty());
  EXPECT_EQ(Sim().OpenHandles(), 0);
}

TEST_F(DeviceLinkTest, FailedBridgeResetFailsOpenAndCloseStillReleasesTheDevice) {
  Sim().FailVendorRequest(REQ_BRIDGE_CONTROL, 0x00, 1);
  DeviceLink link;
  EXPECT_FALSE(link.Open());
  // The handle stays open for the caller's Close(); nothing after the failed
  // request was sent.
  EXPECT_TRUE(link.IsOpen());
  EXPECT_THAT(VendorRequests(), ElementsAre(Request{REQ_BRIDGE_CONTROL, 1, 0x000F}));
  EXPECT_EQ(Sim().ControlLog().size(), 1u);

  link.Close();
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(Sim().OpenHandles(), 0);
}

TEST_F(DeviceLinkTest, CloseWritesStandbyThenClosesTheHandle) {
  DeviceLink link;
  StartCapture(link, kResolution1024x768);
  link.Close();

  EXPECT_FALSE(link.IsOpen());
  EXPECT_THAT(Sim().RegisterWrites(), ElementsAre(vireo::sim::RegisterWrite{0x07, 0x0000}));
  EXPECT_EQ(Sim().Register(0x07), 0x0000);
  EXPECT_EQ(Sim().OpenHandles(), 0);

  Sim().ClearLogs();
  link.Close();
  EXPECT_TRUE(Sim().ControlLog().empty());
}

TEST_F(DeviceLinkTest, DeletingAnOpenLinkPutsTheSensorToStandby) {
  {
    DeviceLink link;
    StartCapture(link, kResolution640x480);
  }
  EXPECT_THAT(Sim().RegisterWrites(), ElementsAre(vireo::sim::RegisterWrite{0x07, 0x0000}));
  EXPECT_EQ(Sim().OpenHandles(), 0);
}

// Every operation on a link whose device is not open fails without reaching
// the driver: before Open, and after Close.
TEST_F(DeviceLinkTest, NoDriverCallWhileNotOpen) {
  struct Operation {
    const char* name;
    std::function<bool(DeviceLink&)> run;
  };
  const Operation operations[] = {
      {"WriteRegister", [](DeviceLink& link) { return link.WriteRegister(0x35, 0x0020) != 0; }},
      {"ReadChipVersion",
       [](DeviceLink& link) {
         WORD version = 0;
         return link.ReadChipVersion(&version) != 0;
       }},
      {"ReadMemoryWord",
       [](DeviceLink& link) {
         WORD word = 0;
         return link.ReadMemoryWord(0x24C0, &word) != 0;
       }},
      {"StartStreaming", [](DeviceLink& link) { return link.StartStreaming() != 0; }},
      {"StopStreaming", [](DeviceLink& link) { return link.StopStreaming() != 0; }},
      {"InitSensor", [](DeviceLink& link) { return InitSensor(link) != 0; }},
      {"ReadFrame",
       [](DeviceLink& link) {
         std::vector<BYTE> buffer(link.FrameBytes());
         return link.ReadFrame(buffer.data()) != -1;
       }},
  };

  DeviceLink neverOpened;
  neverOpened.SetGeometry(kResolution640x480);
  DeviceLink closed;
  ASSERT_TRUE(closed.Open());
  closed.SetGeometry(kResolution640x480);
  closed.Close();

  for (DeviceLink* link : {&neverOpened, &closed}) {
    for (const Operation& operation : operations) {
      SCOPED_TRACE(std::string(operation.name) +
                   (link == &closed ? " after Close" : " before Open"));
      Sim().ClearLogs();
      const std::uint64_t readsBefore = Sim().ReadsIssued();
      EXPECT_FALSE(operation.run(*link));
      EXPECT_TRUE(Sim().ControlLog().empty());
      EXPECT_EQ(Sim().ReadsIssued(), readsBefore);
    }
  }
}

TEST_F(DeviceLinkTest, RegisterWriteCarriesValueAndAddressAndChecksTheStatus) {
  DeviceLink link;
  ASSERT_TRUE(link.Open());
  Sim().ClearLogs();

  EXPECT_TRUE(link.WriteRegister(0x35, 0x1234));
  const std::vector<ControlRecord> log = Sim().ControlLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].direction, 1);
  EXPECT_EQ(log[0].request, REQ_WRITE_REGISTER);
  EXPECT_EQ(log[0].value, 0x1234);
  EXPECT_EQ(log[0].index, 0x35);
  EXPECT_EQ(log[0].outLength, 1u);
  EXPECT_EQ(Sim().Register(0x35), 0x1234);

  Sim().FailVendorRequest(REQ_WRITE_REGISTER, 0x07, 1);
  EXPECT_FALSE(link.WriteRegister(0x35, 0x0020));
  EXPECT_TRUE(link.WriteRegister(0x35, 0x0021));
}

TEST_F(DeviceLinkTest, ReadsChipVersionAndMemoryWordsMostSignificantByteFirst) {
  Sim().SetChipVersion(0x16A5);
  Sim().WriteMemoryWord(0x2510, 0xBEEF);
  DeviceLink link;
  ASSERT_TRUE(link.Open());
  Sim().ClearLogs();

  WORD version = 0;
  ASSERT_TRUE(link.ReadChipVersion(&version));
  EXPECT_EQ(version, 0x16A5);
  WORD word = 0;
  ASSERT_TRUE(link.ReadMemoryWord(0x2510, &word));
  EXPECT_EQ(word, 0xBEEF);

  const std::vector<ControlRecord> log = Sim().ControlLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].request, REQ_READ_REGISTER);
  EXPECT_EQ(log[0].direction, 1);
  EXPECT_EQ(log[0].value, 0);
  EXPECT_EQ(log[0].index, 0);
  EXPECT_EQ(log[0].outLength, 3u);
  EXPECT_EQ(log[1].request, REQ_READ_MEMORY);
  EXPECT_EQ(log[1].index, 0x2510);
  EXPECT_EQ(log[1].outLength, 3u);

  Sim().FailVendorRequest(REQ_READ_MEMORY, 0x00, 1);
  EXPECT_FALSE(link.ReadMemoryWord(0x2510, &word));
  Sim().FailVendorRequest(REQ_READ_REGISTER, 0x00, 1);
  EXPECT_FALSE(link.ReadChipVersion(&version));
}

TEST_F(DeviceLinkTest, StreamingControlWords) {
  DeviceLink link;
  ASSERT_TRUE(link.Open());
  Sim().ClearLogs();

  EXPECT_TRUE(link.StartStreaming());
  EXPECT_TRUE(link.StopStreaming());
  EXPECT_THAT(VendorRequests(), ElementsAre(Request{REQ_BRIDGE_CONTROL, 3, 0x000F},
                                            Request{REQ_BRIDGE_CONTROL, 1, 0x000F},
                                            Request{REQ_BRIDGE_CONTROL, 0, 0x000F}));

  // The second stop word goes out only when the first one succeeded.
  Sim().ClearLogs();
  Sim().FailVendorRequest(REQ_BRIDGE_CONTROL, 0x00, 1);
  EXPECT_FALSE(link.StopStreaming());
  EXPECT_THAT(VendorRequests(), ElementsAre(Request{REQ_BRIDGE_CONTROL, 1, 0x000F}));
}

TEST_F(DeviceLinkTest, GeometryOfEachSize) {
  struct Case {
    ResolutionMode mode;
    INT width, height;
    DWORD chunk;
  };
  const Case cases[] = {{0, 2048, 1536, 524288},
                        {1, 1024, 768, 131072},
                        {2, 640, 480, 81920},
                        {3, 1024, 768, 131072},
                        {-1, 1024, 768, 131072}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    DeviceLink link;
    link.SetGeometry(c.mode);
    EXPECT_EQ(link.Width(), c.width);
    EXPECT_EQ(link.Height(), c.height);
    EXPECT_EQ(link.ChunkBytes(), c.chunk);
    EXPECT_EQ(link.FrameBytes(), static_cast<DWORD>(c.width * c.height));
  }
}

TEST_F(DeviceLinkTest, ReadFrameWithoutGeometryFailsWithoutReading) {
  DeviceLink link;
  ASSERT_TRUE(link.Open());
  std::vector<BYTE> buffer(RawFrameBytes(0));
  EXPECT_EQ(link.ReadFrame(buffer.data()), -1);
  EXPECT_EQ(Sim().ReadsIssued(), 0u);
}

struct SizeCase {
  ResolutionMode mode;
  std::uint64_t readsPerFrame;
};

class DeviceLinkSizeTest : public DeviceLinkTest, public ::testing::WithParamInterface<SizeCase> {};

// Whole frames in step with the camera: N reads each, the last one carrying
// exactly the remainder, every byte where the sensor put it and nothing
// written past the frame.
TEST_P(DeviceLinkSizeTest, ReadsWholeFramesWithTheSizesReadCount) {
  DeviceLink link;
  StartCapture(link, GetParam().mode);
  ASSERT_EQ(link.FrameBytes(), RawFrameBytes(GetParam().mode));

  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    std::vector<BYTE> buffer = FrameBuffer(link);
    const std::uint64_t readsBefore = Sim().ReadsIssued();
    ASSERT_EQ(link.ReadFrame(buffer.data()), 1);
    EXPECT_EQ(Sim().ReadsIssued() - readsBefore, GetParam().readsPerFrame);
    EXPECT_EQ(Sim().PendingReads(), 0);
    EXPECT_TRUE(HoldsRenderedFrame(buffer, link));
    EXPECT_TRUE(AllUntouched(buffer, link.FrameBytes()));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DeviceLinkSizeTest,
                         ::testing::Values(SizeCase{kResolution2048x1536, 7},
                                           SizeCase{kResolution1024x768, 7},
                                           SizeCase{kResolution640x480, 4}));

// A last transfer of the wrong length drops the frame: nothing of that read
// lands in the buffer, and the next frame is read normally.
TEST_F(DeviceLinkTest, WrongLastTransferGivesZeroAndCopiesNothingOfIt) {
  struct Case {
    ResolutionMode mode;
    int delta;
  };
  const Case cases[] = {{kResolution640x480, -1},
                        {kResolution640x480, +1},
                        {kResolution640x480, +4096},
                        {kResolution1024x768, +512},
                        {kResolution2048x1536, +1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.mode << " delta " << c.delta);
    Sim().Reset();
    Sim().SetPacing(vireo::sim::Pacing::kAsFastAsPossible);
    Sim().SetNoise(false);
    DeviceLink link;
    StartCapture(link, c.mode);
    const DWORD fullReadBytes = link.FrameBytes() / link.ChunkBytes() * link.ChunkBytes();

    Sim().SetLastTransferError(c.delta, 1);
    std::vector<BYTE> buffer = FrameBuffer(link);
    EXPECT_EQ(link.ReadFrame(buffer.data()), 0);
    EXPECT_EQ(Sim().PendingReads(), 0);
    EXPECT_TRUE(AllUntouched(buffer, fullReadBytes));

    std::vector<BYTE> next = FrameBuffer(link);
    EXPECT_EQ(link.ReadFrame(next.data()), 1);
    EXPECT_TRUE(HoldsRenderedFrame(next, link));
  }
}

// A call that lands in the middle of a frame throws the rest of that frame
// away at its closing short read and reads the next frame whole.
TEST_F(DeviceLinkTest, CallStartingMidFrameReadsTheNextWholeFrame) {
  struct Case {
    ResolutionMode mode;
    std::uint32_t bytesIntoFrame;
    std::uint64_t reads;  // the rest of the broken frame, then a whole one
  };
  const Case cases[] = {
      {kResolution1024x768, 1000, 6 + 7},          // short read after five full ones
      {kResolution1024x768, 786432 - 100, 1 + 7},  // the very first read is short
      {kResolution1024x768, 131072 * 2, 5 + 7},    // the rest ends with an empty read
      {kResolution640x480, 100000, 3 + 4},
      {kResolution2048x1536, 3145728 - 524288 - 7, 2 + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.mode << " at " << c.bytesIntoFrame);
    Sim().Reset();
    Sim().SetPacing(vireo::sim::Pacing::kAsFastAsPossible);
    Sim().SetNoise(false);
    DeviceLink link;
    StartCapture(link, c.mode);

    Sim().StartNextReadMidFrame(c.bytesIntoFrame);
    std::vector<BYTE> buffer = FrameBuffer(link);
    const std::uint64_t readsBefore = Sim().ReadsIssued();
    EXPECT_EQ(link.ReadFrame(buffer.data()), 1);
    EXPECT_EQ(Sim().ReadsIssued() - readsBefore, c.reads);
    EXPECT_EQ(Sim().PendingReads(), 0);
    EXPECT_TRUE(HoldsRenderedFrame(buffer, link));
    EXPECT_TRUE(AllUntouched(buffer, link.FrameBytes()));
  }
}

// At 640 × 480 a frame is only four reads, all issued at once: a call that
// lands within the first 61,440 bytes of a frame counts the rest of that
// frame's four reads as a whole frame, whose last read has the wrong length.
// The frame is dropped and the next call is back in step.
TEST_F(DeviceLinkTest, CallStartingEarlyInA640x480FrameDropsItAndTheNextCallIsInStep) {
  DeviceLink link;
  StartCapture(link, kResolution640x480);
  Sim().StartNextReadMidFrame(5000);
  std::vector<BYTE> buffer = FrameBuffer(link);
  EXPECT_EQ(link.ReadFrame(buffer.data()), 0);
  EXPECT_EQ(Sim().PendingReads(), 0);
  EXPECT_TRUE(AllUntouched(buffer, 3 * 81920));

  const std::uint64_t readsBefore = Sim().ReadsIssued();
  EXPECT_EQ(link.ReadFrame(buffer.data()), 1);
  EXPECT_EQ(Sim().ReadsIssued() - readsBefore, 4u);
  EXPECT_TRUE(HoldsRenderedFrame(buffer, link));
}

TEST_F(DeviceLinkTest, TwoShortReadsGiveZeroAfterEveryReadInFlightCompleted) {
  // Frames at the sensor's own pace, so that the reads still in flight at
  // the second short read wait for the next frame; only a drain completes
  // them before the call returns. The start-up exposure of 0x619 rows makes
  // a 640 × 480 frame period of about 140 ms of which only a third is
  // read-out, so a call that follows a whole frame has its reads waiting
  // long before the next frame starts.
  Sim().SetPacing(vireo::sim::Pacing::kRealTime);
  DeviceLink link;
  StartCapture(link, kResolution640x480);
  std::vector<BYTE> buffer = FrameBuffer(link);
  int result = 0;
  for (int attempt = 0; attempt < 3 && result == 0; ++attempt)
    result = link.ReadFrame(buffer.data());
  ASSERT_EQ(result, 1);

  // The next two frames end early: the first short read resynchronises, the
  // second fails the call.
  Sim().TruncateFrames(100000, 2);
  std::fill(buffer.begin(), buffer.end(), kUntouched);
  EXPECT_EQ(link.ReadFrame(buffer.data()), 0);
  EXPECT_EQ(Sim().PendingReads(), 0);
  EXPECT_TRUE(AllUntouched(buffer, link.FrameBytes()));

  // The stream carries on: the next calls find their way back to whole frames.
  Sim().SetPacing(vireo::sim::Pacing::kAsFastAsPossible);
  std::vector<BYTE> next = FrameBuffer(link);
  result = 0;
  for (int attempt = 0; attempt < 3 && result == 0; ++attempt) result = link.ReadFrame(next.data());
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(HoldsRenderedFrame(next, link));
}

TEST_F(DeviceLinkTest, UnplugDuringReadGivesMinusOneWithNothingInFlight) {
  const std::uint64_t chunk = 131072;
  const std::uint64_t unplugAfter[] = {10, chunk, chunk + 10, 3 * chunk + 5, 786432 + 20};
  for (std::uint64_t bytes : unplugAfter) {
    SCOPED_TRACE(bytes);
    Sim().Reset();
    Sim().SetPacing(vireo::sim::Pacing::kAsFastAsPossible);
    DeviceLink link;
    StartCapture(link, kResolution1024x768);
    Sim().UnplugAfterBytes(bytes);

    std::vector<BYTE> buffer = FrameBuffer(link);
    int result = link.ReadFrame(buffer.data());
    // Unplugging after more than a frame lets the first frame through.
    if (bytes > link.FrameBytes()) {
      EXPECT_EQ(result, 1);
      result = link.ReadFrame(buffer.data());
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Sim().PendingReads(), 0);
    EXPECT_TRUE(AllUntouched(buffer, link.FrameBytes()));

    link.Close();
    EXPECT_EQ(Sim().OpenHandles(), 0);
  }
}

// A device that refuses a read outright never completes it: the call must
// not wait for it.
TEST_F(DeviceLinkTest, ImmediateReadFailureGivesMinusOneWithoutWaiting) {
  DeviceLink link;
  StartCapture(link, kResolution640x480);
  Sim().Unplug();

  std::vector<BYTE> buffer = FrameBuffer(link);
  EXPECT_EQ(link.ReadFrame(buffer.data()), -1);
  EXPECT_EQ(Sim().PendingReads(), 0);
  EXPECT_EQ(link.ReadFrame(buffer.data()), -1);
  EXPECT_TRUE(AllUntouched(buffer, 0));
}

// A camera that sends nothing leaves four reads waiting; another thread ends
// the call by cancelling them, and the link issues no read after that.
TEST_F(DeviceLinkTest, CancelReadsEndsACallOnAStalledCamera) {
  DeviceLink link;
  ASSERT_TRUE(link.Open());
  link.SetGeometry(kResolution2048x1536);
  ASSERT_TRUE(InitSensor(link));  // sensor on, but the bridge never starts streaming

  std::vector<BYTE> buffer = FrameBuffer(link);
  std::atomic<int> result{2};
  std::thread reader([&] { result = link.ReadFrame(buffer.data()); });
  while (Sim().PendingReads() < 4) Sleep(1);
  link.CancelReads();
  reader.join();

  EXPECT_EQ(result.load(), -1);
  EXPECT_EQ(Sim().PendingReads(), 0);
  const std::uint64_t readsIssued = Sim().ReadsIssued();
  EXPECT_EQ(link.ReadFrame(buffer.data()), -1);
  EXPECT_EQ(Sim().ReadsIssued(), readsIssued);
  EXPECT_TRUE(AllUntouched(buffer, 0));
}

// A cancel that arrives while frames flow ends the call too, whatever read
// it meets.
TEST_F(DeviceLinkTest, CancelReadsWhileStreamingEndsTheReader) {
  DeviceLink link;
  StartCapture(link, kResolution640x480);
  std::vector<BYTE> buffer = FrameBuffer(link);
  std::atomic<int> frames{0};
  std::atomic<int> last{2};
  std::thread reader([&] {
    int result;
    while ((result = link.ReadFrame(buffer.data())) >= 0) frames.fetch_add(1);
    last = result;
  });
  while (frames.load() < 3) Sleep(1);
  link.CancelReads();
  reader.join();
  EXPECT_EQ(last.load(), -1);
  EXPECT_EQ(Sim().PendingReads(), 0);
}

}  // namespace
