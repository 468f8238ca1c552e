#include "camera/frame_grabber.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <qx71v_ioctl.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "camera/sensor_control.h"
#include "imaging/exposure.h"
#include "tests/camera/acquisition/acquisition_fixture.h"

namespace {

using ::testing::Contains;
using ::testing::IsSubsetOf;
using ::testing::Not;
using vireo::sim::RegisterWrite;

bool AllZero(const BYTE* buffer, DWORD bytes) {
  return std::all_of(buffer, buffer + bytes, [](BYTE byte) { return byte == 0; });
}

// Writes an exposure time to the running capture's sensor, as a setter does.
void SetSensorExposure(CameraCore& core, WORD rows) {
  ASSERT_TRUE(core.WithOpenLink([rows](DeviceLink& link) { WriteExposure(link, rows); }));
}

class FrameGrabberTest : public AcquisitionTest, public ::testing::WithParamInterface<ProfileCase> {
 protected:
  const ModuleProfile& Profile() const { return GetParam().profile; }
};

INSTANTIATE_TEST_SUITE_P(Modules, FrameGrabberTest, ::testing::Values(kFilterCase, kTwainCase),
                         ProfileName);

TEST_P(FrameGrabberTest, OneProcessorReadsEveryFrameIntoTheFirstNodeWithoutWaiting) {
  CameraCore& core = MakeCore(Profile(), 1);
  // No defects, so the first node keeps the frame exactly as the sensor sent it.
  Sim().SetDefects(kResolution1024x768, {});
  Start(core);
  EXPECT_FALSE(core.Grabber().MultiProcessor());
  EXPECT_FALSE(core.Grabber().ReaderRunning());

  std::vector<BYTE> out = OutputFor(core);
  const FrameGrabber& grabber = core.Grabber();
  RunToEnd("GrabFrame on one processor", [&] {
    for (WORD rows : {150, 300, 450}) {
      SCOPED_TRACE(rows);
      SetSensorExposure(core, rows);
      const std::uint64_t before = Sim().FramesProduced();
      // The wake handle is never signalled: a grab that waited for the
      // reader's event would never come back.
      ASSERT_EQ(core.GrabFrame(out.data(), 1024, 768, Wake()), 1);
      EXPECT_EQ(Sim().FramesProduced(), before + 1);
      const std::vector<std::uint8_t> expected = Sim().RenderFrame();
      ASSERT_EQ(expected.size(), 1024u * 768u);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), grabber.NodeBuffer(0)));
      EXPECT_TRUE(AllZero(grabber.NodeBuffer(1), FrameGrabber::kFrameNodeBytes));
      EXPECT_TRUE(AllZero(grabber.NodeBuffer(2), FrameGrabber::kFrameNodeBytes));
      EXPECT_EQ(Sim().PendingReads(), 0);
    }
  });
}

TEST_P(FrameGrabberTest, SlowConsumerFindsThreeFramesWaitingAndGetsTheOldestFirst) {
  CameraCore& core = MakeCore(Profile(), 4);
  core.Settings().ExposureTime = 500;
  Start(core);
  ASSERT_TRUE(core.Grabber().MultiProcessor());
  ASSERT_TRUE(core.Grabber().ReaderRunning());
  FrameGrabber& grabber = core.Grabber();
  auto threeWaiting = [&] { return grabber.ReadyFrames() == 3; };

  // Nobody consumes: the reader fills the three nodes and stops reading.
  ASSERT_TRUE(WaitUntil(threeWaiting));
  Sleep(50);
  EXPECT_EQ(Sim().FramesProduced(), 3u);
  EXPECT_EQ(Sim().PendingReads(), 0);

  // Each node handed back is refilled with a frame of a new exposure, so the
  // frames that follow the first three can be told apart by brightness.
  std::vector<BYTE> out = OutputFor(core);
  std::vector<int> luma;
  for (WORD rows : {100, 200, 300}) {
    SetSensorExposure(core, rows);
    ASSERT_EQ(GrabNext(core, out, Wake()), 1);
    luma.push_back(MeasureLuma(out.data(), 1024, 768));
    ASSERT_TRUE(WaitUntil(threeWaiting));
  }
  // One new frame for each node handed back, no more.
  EXPECT_EQ(Sim().FramesProduced(), 6u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(GrabNext(core, out, Wake()), 1);
    luma.push_back(MeasureLuma(out.data(), 1024, 768));
  }

  // Delivered in the order read: three frames at 500 rows, then 100, 200, 300.
  EXPECT_EQ(luma[1], luma[0]);
  EXPECT_EQ(luma[2], luma[0]);
  EXPECT_LT(luma[3], luma[4]);
  EXPECT_LT(luma[4], luma[5]);
  EXPECT_LT(luma[5], luma[0]);
}

TEST_P(FrameGrabberTest, CloseCameraWhileTheReaderWaitsForAFreeNodeEndsIt) {
  CameraCore& core = MakeCore(Profile(), 4);
  Start(core);
  ASSERT_TRUE(WaitUntil([&] { return core.Grabber().ReadyFrames() == 3; }));

  RunToEnd("CloseCamera", [&] { core.CloseCamera(); });
  EXPECT_FALSE(core.Grabber().ReaderRunning());
  EXPECT_FALSE(core.IsOpen());
  EXPECT_EQ(Sim().FramesProduced(), 3u);
  EXPECT_EQ(Sim().OpenHandles(), 0);
  EXPECT_THAT(Sim().RegisterWrites(), Contains(RegisterWrite{0x07, 0x0000}));
}

TEST_P(FrameGrabberTest, CloseCameraEndsAReaderWhoseCameraSendsNothing) {
  // Streaming is never started, so the reader's reads wait for data that
  // will not come.
  CameraCore& core = MakeCore(Profile(), 4);
  ASSERT_NE(core.OpenCamera(), nullptr);
  ASSERT_TRUE(WaitUntil([] { return Sim().PendingReads() == 4; }));

  RunToEnd("CloseCamera", [&] { core.CloseCamera(); });
  EXPECT_FALSE(core.Grabber().ReaderRunning());
  EXPECT_EQ(Sim().PendingReads(), 0);
  EXPECT_EQ(Sim().OpenHandles(), 0);
}

TEST_P(FrameGrabberTest, CancelReadsFreesAConsumerReadingFromASilentCamera) {
  // One processor: the consuming thread itself waits in the read, and only
  // another thread can free it.
  CameraCore& core = MakeCore(Profile(), 1);
  ASSERT_NE(core.OpenCamera(), nullptr);
  std::vector<BYTE> out = OutputFor(core);
  int result = 0;
  std::thread consumer([&] { result = core.GrabFrame(out.data(), 1024, 768, Wake()); });
  ASSERT_TRUE(WaitUntil([] { return Sim().PendingReads() == 4; }));

  core.CancelReads();
  RunToEnd("the reading GrabFrame", [&] { consumer.join(); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(Sim().PendingReads(), 0);
  core.CloseCamera();
  EXPECT_EQ(Sim().OpenHandles(), 0);
}

TEST_P(FrameGrabberTest, CloseCameraWithoutCaptureDoesNothing) {
  for (DWORD processors : {1u, 4u}) {
    SCOPED_TRACE(processors);
    CameraCore& core = MakeCore(Profile(), processors);
    Sim().ClearLogs();
    core.CloseCamera();
    core.CloseCamera();
    EXPECT_TRUE(Sim().ControlLog().empty());
    EXPECT_FALSE(core.IsOpen());
    std::vector<BYTE> out(3u * 1024u * 768u);
    EXPECT_EQ(core.GrabFrame(out.data(), 1024, 768, Wake()), -1);
  }
}

// What GrabFrame gives after the camera was unplugged: frames already read,
// then at most two empty waits (one may be ended by the signal of a frame
// that was taken without waiting, the other by the reader's failure), then
// -1 for good.
void ExpectEndAfterUnplug(CameraCore& core, HANDLE wake) {
  std::vector<int> results;
  std::vector<BYTE> out(3u * 1024u * 768u);
  while (results.size() < 8 && (results.empty() || results.back() != -1)) {
    results.push_back(core.GrabFrame(out.data(), 1024, 768, wake));
  }
  ASSERT_EQ(results.back(), -1);
  const long frames = std::count(results.begin(), results.end(), 1);
  const long empty = std::count(results.begin(), results.end(), 0);
  EXPECT_LE(frames, 3);
  EXPECT_LE(empty, 2);
  EXPECT_EQ(core.GrabFrame(out.data(), 1024, 768, wake), -1);
}

TEST_F(AcquisitionTest, UnplugEndsTheTwainStreamWithinOneWait) {
  CameraCore& core = MakeCore(kTwainModuleProfile, 4);
  Start(core);
  std::vector<BYTE> out = OutputFor(core);
  ASSERT_EQ(GrabNext(core, out, NULL), 1);
  Sim().Unplug();
  ExpectEndAfterUnplug(core, NULL);
  EXPECT_FALSE(core.Grabber().ReaderOk());
}

TEST_F(AcquisitionTest, UnplugEndsTheFilterStreamAtTheNextCall) {
  CameraCore& core = MakeCore(kFilterModuleProfile, 4);
  Start(core);
  std::vector<BYTE> out = OutputFor(core);
  ASSERT_EQ(GrabNext(core, out, Wake()), 1);
  Sim().Unplug();
  // The reader may be parked with every node full; the frames it already
  // read come first, then the failure, without a command on the wake handle.
  std::vector<int> results;
  RunToEnd("grabbing after the unplug", [&] {
    while (results.size() < 10 && (results.empty() || results.back() != -1)) {
      results.push_back(core.GrabFrame(out.data(), 1024, 768, Wake()));
    }
  });
  ASSERT_EQ(results.back(), -1);
  EXPECT_LE(std::count(results.begin(), results.end(), 1), 3);
  EXPECT_FALSE(core.Grabber().ReaderOk());
  EXPECT_EQ(core.GrabFrame(out.data(), 1024, 768, Wake()), -1);
}

TEST_F(AcquisitionTest, UnplugEndsAWaitingFilterGrabWithoutACommand) {
  // Nothing streams, so the grab waits for the reader without a time limit;
  // the reader then ends with the unplug and must wake it itself, since the
  // wake handle (the streaming thread's command event) stays quiet.
  CameraCore& core = MakeCore(kFilterModuleProfile, 4);
  ASSERT_NE(core.OpenCamera(), nullptr);
  std::vector<BYTE> out = OutputFor(core);
  HANDLE wake = Wake();
  int first = 1;
  std::thread consumer([&] { first = core.GrabFrame(out.data(), 1024, 768, wake); });
  Sim().Unplug();
  RunToEnd("the waiting GrabFrame", [&] { consumer.join(); });
  EXPECT_THAT(first, ::testing::AnyOf(0, -1));
  EXPECT_EQ(WaitForSingleObject(wake, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(core.GrabFrame(out.data(), 1024, 768, wake), -1);
}

TEST_P(FrameGrabberTest, UnplugOnOneProcessorGivesMinusOneAtOnce) {
  CameraCore& core = MakeCore(Profile(), 1);
  Start(core);
  std::vector<BYTE> out = OutputFor(core);
  ASSERT_EQ(core.GrabFrame(out.data(), 1024, 768, Wake()), 1);
  Sim().Unplug();
  EXPECT_EQ(core.GrabFrame(out.data(), 1024, 768, Wake()), -1);
}

struct OpenFailure {
  const char* name;
  void (*arrange)();
  bool deviceOpened;  // the link got as far as opening the device
};

class OpenCameraFailureTest : public AcquisitionTest,
                              public ::testing::WithParamInterface<OpenFailure> {};

const OpenFailure kOpenFailures[] = {
    {"Unplugged", [] { SimCameraTest::Sim().Unplug(); }, false},
    {"ChipVersion1500", [] { SimCameraTest::Sim().SetChipVersion(0x1500); }, true},
    {"ChipVersion1700", [] { SimCameraTest::Sim().SetChipVersion(0x1700); }, true},
    {"BridgeResetFails", [] { SimCameraTest::Sim().FailVendorRequest(REQ_BRIDGE_CONTROL, 0, 1); },
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, OpenCameraFailureTest, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(OpenCameraFailureTest, LeavesNoLinkAndNoThread) {
  for (const ProfileCase& profile : {kFilterCase, kTwainCase}) {
    SCOPED_TRACE(profile.name);
    Sim().Reset();
    Sim().SetPacing(vireo::sim::Pacing::kAsFastAsPossible);
    GetParam().arrange();
    CameraCore& core = MakeCore(profile.profile, 4);
    Sim().ClearLogs();

    EXPECT_EQ(core.OpenCamera(), nullptr);
    EXPECT_EQ(core.Grabber().Link(), nullptr);
    EXPECT_FALSE(core.IsOpen());
    EXPECT_FALSE(core.Grabber().ReaderRunning());
    EXPECT_EQ(Sim().OpenHandles(), 0);
    EXPECT_EQ(Sim().ReadsIssued(), 0u);
    if (GetParam().deviceOpened) {
      // The sensor was put to standby before the handle was closed.
      const std::vector<RegisterWrite> writes = Sim().RegisterWrites();
      ASSERT_FALSE(writes.empty());
      EXPECT_EQ(writes.back(), (RegisterWrite{0x07, 0x0000}));
    }
    std::vector<BYTE> out(3u * 1024u * 768u);
    EXPECT_EQ(core.GrabFrame(out.data(), 1024, 768, Wake()), -1);
  }
}

TEST_P(FrameGrabberTest, FailedReaderThreadLeavesTheConsumingThreadReading) {
  CameraCore& core = MakeCore(Profile(), 4);
  ASSERT_TRUE(core.Grabber().MultiProcessor());
  vireo::testing::FailNextThreadCreations(1);
  Start(core);
  EXPECT_FALSE(core.Grabber().ReaderRunning());
  EXPECT_FALSE(core.Grabber().MultiProcessor());

  std::vector<BYTE> out = OutputFor(core);
  RunToEnd("GrabFrame without a reader", [&] {
    for (int i = 0; i < 3; ++i) {
      const std::uint64_t before = Sim().FramesProduced();
      ASSERT_EQ(core.GrabFrame(out.data(), 1024, 768, Wake()), 1);
      EXPECT_EQ(Sim().FramesProduced(), before + 1);
    }
  });
  EXPECT_TRUE(AllZero(core.Grabber().NodeBuffer(1), FrameGrabber::kFrameNodeBytes));
}

TEST_P(FrameGrabberTest, NewSizeNeedsCloseAndOpenAndProgramsTheNewWindow) {
  for (DWORD processors : {1u, 4u}) {
    SCOPED_TRACE(processors);
    CameraCore& core = MakeCore(Profile(), processors, kResolution1024x768);
    Start(core);
    std::vector<BYTE> out(3u * 1024u * 768u);
    ASSERT_EQ(GrabNext(core, out, Wake()), 1);

    // Stored while the capture runs: the capture keeps its size, and a
    // caller asking for the new size gets no frame instead of an overrun.
    core.Settings().eVireoSize = kResolution640x480;
    EXPECT_EQ(GrabNext(core, out, Wake()), 1);
    EXPECT_EQ(core.GrabFrame(out.data(), 640, 480, Wake()), -1);
    EXPECT_EQ(Sim().OutputWidth(), 1024);
    EXPECT_EQ(core.Grabber().CaptureWidth(), 1024);
    EXPECT_THAT(Sim().RegisterWrites(), Not(Contains(RegisterWrite{0x04, 0x077F})));

    core.CloseCamera();
    Sim().ClearLogs();
    ASSERT_NE(core.OpenCamera(), nullptr);
    ASSERT_TRUE(core.StartStreaming());
    EXPECT_THAT(
        (std::vector<RegisterWrite>{
            {0x04, 0x077F}, {0x03, 0x059F}, {0x22, 0x0022}, {0x23, 0x0022}, {0x02, 0x0024}}),
        IsSubsetOf(Sim().RegisterWrites()));
    EXPECT_EQ(Sim().OutputWidth(), 640);
    EXPECT_EQ(Sim().OutputHeight(), 480);
    EXPECT_EQ(core.Grabber().CaptureWidth(), 640);
    EXPECT_EQ(core.Grabber().CaptureHeight(), 480);
    std::vector<BYTE> small(3u * 640u * 480u);
    EXPECT_EQ(GrabNext(core, small, Wake()), 1);
    EXPECT_EQ(core.GrabFrame(out.data(), 1024, 768, Wake()), -1);
    core.CloseCamera();
  }
}

TEST_F(AcquisitionTest, GroupLoadedDuringCaptureAppliesItsSizeAtTheNextStart) {
  // Group B holds another size.
  HKEY key = NULL;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Arvenza \\Vireo\\dshowB", 0, NULL,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, &key, NULL),
            ERROR_SUCCESS);
  const DWORD size = kResolution640x480;
  RegSetValueExA(key, "eVireoSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size), 4);
  RegCloseKey(key);

  CameraCore& core = MakeCore(kFilterModuleProfile, 4, kResolution1024x768);
  Start(core);
  core.SetParameterGroup(1);
  EXPECT_EQ(core.Settings().eVireoSize.Load(), kResolution640x480);
  std::vector<BYTE> out(3u * 1024u * 768u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GrabNext(core, out, Wake()), 1);

  core.CloseCamera();
  ASSERT_NE(core.OpenCamera(), nullptr);
  EXPECT_EQ(core.Grabber().CaptureWidth(), 640);
}

}  // namespace
