// The filter in a running graph: frames of the chosen size with contiguous
// time stamps from 0 after each activation, stop and run again, the live
// source's paused state, settings that reach the open camera, a camera
// unplugged while streaming, and a camera missing at activation.
#include <dshow.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "qx71v_ioctl.h"
#include "tests/dshow/filter_fixture.h"

namespace vireo::dshow_test {
namespace {

constexpr auto kEventWait = std::chrono::seconds(20);

class StreamingTest : public FilterTest {
 protected:
  // A filter at size `size`, chosen through IAMStreamConfig, connected to
  // the sample grabber.
  void Prepare(int size) {
    filter_ = CreateFilter();
    ASSERT_TRUE(filter_);
    pin_ = OutputPin(filter_.Get());
    vireo_ = Query<IVireo>(filter_.Get(), IID_IVireo);
    pinVireo_ = Query<IVireo>(pin_.Get(), IID_IVireo);
    config_ = Query<IAMStreamConfig>(pin_.Get(), IID_IAMStreamConfig);
    ASSERT_TRUE(vireo_);
    ASSERT_TRUE(config_);
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(config_->GetStreamCaps(size, &type, nullptr), S_OK);
    ASSERT_EQ(config_->SetFormat(type), S_OK);
    FreeTaskType(type);
    BuildGraph(filter_.Get());
    ASSERT_EQ(Connect(pin_.Get()), S_OK);
  }
  void TearDown() override {
    if (control_) control_->Stop();
    config_.Reset();
    pinVireo_.Reset();
    vireo_.Reset();
    pin_.Reset();
    filter_.Reset();
    FilterTest::TearDown();
  }

  // Checks that the samples so far are contiguous, start at 0 and last one
  // frame period each.
  static void ExpectStampedRun(const std::vector<SampleLog::Sample>& samples, LONG bytes,
                               REFERENCE_TIME periodMs) {
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples[0].start, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
      const SampleLog::Sample& s = samples[i];
      EXPECT_EQ(s.timeResult, S_OK) << i;
      EXPECT_TRUE(s.syncPoint) << i;
      EXPECT_EQ(s.actual, bytes) << i;
      EXPECT_GE(s.size, bytes) << i;
      EXPECT_EQ(s.end - s.start, periodMs * 10000) << i;
      if (i > 0) {
        EXPECT_EQ(s.start, samples[i - 1].end) << i;
      }
    }
  }

  Ref<IBaseFilter> filter_;
  Ref<IPin> pin_;
  Ref<IVireo> vireo_;
  Ref<IVireo> pinVireo_;
  Ref<IAMStreamConfig> config_;
};

struct SizeCase {
  int index;
  LONG width, height;
  REFERENCE_TIME periodMs;  // at normal speed with the default 300-row exposure
};

class StreamingSizeTest : public StreamingTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(StreamingSizeTest, DeliversFramesOfTheChosenSizeStampedFromZeroAfterEachActivation) {
  const SizeCase& c = GetParam();
  Prepare(c.index);
  // A fixed exposure keeps the frame period known.
  ASSERT_EQ(vireo_->SetExposure(0, 100, 300, 20), S_OK);
  const LONG bytes = c.width * c.height * 3;
  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(grabber_->GetConnectedMediaType(&connected), S_OK);
  EXPECT_EQ(Header(connected).biWidth, c.width);
  EXPECT_EQ(Header(connected).biHeight, c.height);
  CoTaskMemFree(connected.pbFormat);

  for (int activation = 0; activation < 2; ++activation) {
    log_.Clear();
    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_TRUE(log_.WaitFor(4)) << "activation " << activation;
    ASSERT_EQ(control_->Stop(), S_OK);
    ExpectStampedRun(log_.Samples(), bytes, c.periodMs);
    EXPECT_FALSE(Sim().IsStreaming());
    EXPECT_EQ(Sim().OpenHandles(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, StreamingSizeTest,
                         ::testing::Values(SizeCase{0, 2048, 1536, 149}, SizeCase{1, 1024, 768, 76},
                                           SizeCase{2, 640, 480, 45}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

TEST_F(StreamingTest, PausedLiveSourceCannotCueAndRunsOnFromPause) {
  Prepare(2);
  ASSERT_EQ(control_->Pause(), S_OK);
  FILTER_STATE state = State_Running;
  EXPECT_EQ(filter_->GetState(0, &state), VFW_S_CANT_CUE);
  EXPECT_EQ(state, State_Paused);
  EXPECT_EQ(filter_->GetState(0, nullptr), E_POINTER);
  ASSERT_EQ(control_->Run(), S_OK);
  EXPECT_EQ(filter_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Running);
  ASSERT_TRUE(log_.WaitFor(3));
  ASSERT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(filter_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  // Pausing delivered frames too, and the run continued their stamps.
  ExpectStampedRun(log_.Samples(), 640 * 480 * 3, 45);
}

TEST_F(StreamingTest, SizeCannotChangeWhileRunning) {
  Prepare(1);
  ASSERT_EQ(control_->Run(), S_OK);
  OwnedType type;
  MakeRgb24(type, 640, 480);
  EXPECT_EQ(config_->SetFormat(type.Get()), VFW_E_NOT_STOPPED);
  EXPECT_EQ(pinVireo_->SetVideoSize(2), VFW_E_ALREADY_CONNECTED);
  INT size = -1;
  EXPECT_EQ(vireo_->GetVideoSize(&size), S_OK);
  EXPECT_EQ(size, 1);
  ASSERT_TRUE(log_.WaitFor(2));
}

TEST_F(StreamingTest, SettingsReachTheOpenCamera) {
  Prepare(2);
  DWORD rowTime = 7;
  EXPECT_EQ(vireo_->GetRowTime(&rowTime), S_OK);
  EXPECT_EQ(rowTime, 0u);  // nothing computed before the first capture start
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(log_.WaitFor(1));

  // Row time of 640 x 480 at normal speed, then at high speed.
  EXPECT_EQ(vireo_->GetRowTime(&rowTime), S_OK);
  EXPECT_EQ(rowTime, 82u);
  ASSERT_EQ(vireo_->SetSpeed(1), S_OK);
  EXPECT_EQ(Sim().Register(0x0A), 0x8000);
  EXPECT_EQ(vireo_->GetRowTime(&rowTime), S_OK);
  EXPECT_EQ(rowTime, 41u);

  // A manual exposure and gain go to the sensor at once.
  ASSERT_EQ(vireo_->SetExposure(0, 100, 612, 30), S_OK);
  EXPECT_EQ(Sim().Register(0x09), 612);

  // One-push white balance: the flag reads 0 again once a frame was measured.
  ASSERT_EQ(vireo_->SetWhiteBalance(1, 64, 64, 64), S_OK);
  BOOL pending = 1;
  BYTE r = 0, g = 0, b = 0;
  for (int polls = 0; polls < 5000 && pending != 0; ++polls) {
    vireo_->GetWhiteBalance(&pending, &r, &g, &b);
    if (pending != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(pending, 0);
  // The simulated light is tinted: the measured gains are not all unity.
  EXPECT_FALSE(r == 64 && g == 64 && b == 64);
}

struct UnplugCase {
  const char* name;
  std::uint32_t processors;
};

class UnplugTest : public StreamingTest, public ::testing::WithParamInterface<UnplugCase> {};

TEST_P(UnplugTest, UnpluggingWhileRunningAbortsTheStreamWithEndOfStream) {
  vireo::testing::SetProcessorCountOverride(GetParam().processors);
  Sim().SetPacing(vireo::sim::Pacing::kRealTime);
  Prepare(2);
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(log_.WaitFor(2));
  Sim().Unplug();

  // The error, and the end of the stream that the sample grabber saw (the
  // filter delivers end-of-stream before it reports the error).
  bool aborted = false;
  bool completed = false;
  const auto deadline = std::chrono::steady_clock::now() + kEventWait;
  while (!(aborted && completed) && std::chrono::steady_clock::now() < deadline) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (events_->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
    events_->FreeEventParams(code, p1, p2);
    if (code == EC_ERRORABORT) {
      aborted = true;
      EXPECT_EQ(static_cast<HRESULT>(p1), E_FAIL);
    }
    if (code == EC_COMPLETE) completed = true;
  }
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(completed);
  const size_t delivered = log_.Count();
  ASSERT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(log_.Count(), delivered);
  EXPECT_EQ(Sim().OpenHandles(), 0);

  // Plugged in again, the next run streams.
  Sim().Attach();
  log_.Clear();
  ASSERT_EQ(control_->Run(), S_OK);
  EXPECT_TRUE(log_.WaitFor(2));
}

INSTANTIATE_TEST_SUITE_P(Readers, UnplugTest,
                         ::testing::Values(UnplugCase{"ReaderThread", 4},
                                           UnplugCase{"OneProcessor", 1}),
                         [](const ::testing::TestParamInfo<UnplugCase>& info) {
                           return std::string(info.param.name);
                         });

// Makes the camera stop sending while it stays attached, as a hung bridge
// does: through a handle of its own the test tells the bridge to stop
// streaming. Reads already waiting stay waiting.
void StallCamera() {
  HANDLE device = CreateFileA(QX71V_DEVICE_PATH, GENERIC_READ | GENERIC_WRITE, 0, NULL,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  VendorRequest stop{};
  stop.direction = VENDOR_DIRECTION_OUT;
  stop.requestType = VENDOR_REQUEST_TYPE_VENDOR;
  stop.recipient = VENDOR_RECIPIENT_DEVICE;
  stop.request = REQ_BRIDGE_CONTROL;
  stop.value = 1;
  stop.index = BRIDGE_CONTROL_INDEX;
  DWORD returned = 0;
  EXPECT_TRUE(
      DeviceIoControl(device, IOCTL_VENDOR_REQUEST, &stop, sizeof(stop), NULL, 0, &returned, NULL));
  CloseHandle(device);
}

// Runs fn on another thread and gives up the whole program if it never
// returns: a call that hangs is the fault looked for, and a hung test would
// only end at the test runner's time-out.
void RunToEnd(const char* what, const std::function<void()>& fn) {
  std::packaged_task<void()> task(fn);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not return\n", what);
    std::fflush(stderr);
    std::abort();
  }
  runner.join();
}

class StallTest : public StreamingTest, public ::testing::WithParamInterface<UnplugCase> {};

TEST_P(StallTest, StoppingAfterTheCameraStalledEndsTheStreamWithoutAnError) {
  // On one processor the streaming thread itself waits in the read; with a
  // reader thread it waits for the reader's next frame.
  vireo::testing::SetProcessorCountOverride(GetParam().processors);
  Sim().SetPacing(vireo::sim::Pacing::kRealTime);
  Prepare(2);
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(log_.WaitFor(2));
  StallCamera();
  // What was under way still lands; then reads wait and none is issued any
  // more (with a reader thread, fewer than four may be waiting: the end of
  // a frame is not read ahead).
  const auto deadline = std::chrono::steady_clock::now() + kEventWait;
  std::uint64_t issued = Sim().ReadsIssued();
  for (int quiet = 0; quiet < 200 && std::chrono::steady_clock::now() < deadline; ++quiet) {
    Sleep(1);
    const std::uint64_t now = Sim().ReadsIssued();
    if (now != issued || Sim().PendingReads() == 0) quiet = 0;
    issued = now;
  }
  ASSERT_GT(Sim().PendingReads(), 0);

  RunToEnd("Stop", [&] { EXPECT_EQ(control_->Stop(), S_OK); });
  EXPECT_EQ(Sim().PendingReads(), 0);
  EXPECT_EQ(Sim().OpenHandles(), 0);
  // A stop is not a device failure.
  LONG_PTR ignored = 0;
  EXPECT_FALSE(WaitForEvent(EC_ERRORABORT, &ignored, std::chrono::seconds(0)));

  // The camera starts afresh at the next run.
  log_.Clear();
  ASSERT_EQ(control_->Run(), S_OK);
  EXPECT_TRUE(log_.WaitFor(2));
}

INSTANTIATE_TEST_SUITE_P(Readers, StallTest,
                         ::testing::Values(UnplugCase{"ReaderThread", 4},
                                           UnplugCase{"OneProcessor", 1}),
                         [](const ::testing::TestParamInfo<UnplugCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(StreamingTest, PausingWithoutACameraFailsAndLeavesTheFilterStopped) {
  Prepare(1);
  Sim().Unplug();
  EXPECT_EQ(filter_->Pause(), E_FAIL);
  FILTER_STATE state = State_Running;
  EXPECT_EQ(filter_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  EXPECT_TRUE(FAILED(control_->Run()));
  EXPECT_EQ(log_.Count(), 0u);

  // A camera that answers with the wrong chip fails the same way.
  Sim().Attach();
  Sim().SetChipVersion(0x1500);
  EXPECT_TRUE(FAILED(control_->Pause()));
  Sim().SetChipVersion(0x1601);
  ASSERT_EQ(control_->Run(), S_OK);
  EXPECT_TRUE(log_.WaitFor(1));
}

TEST_F(StreamingTest, GroupSwitchWhileConnectedKeepsFramesAtTheConnectedSize) {
  Prepare(1);
  // Group B is stored with size 0.
  {
    Ref<IBaseFilter> other = CreateFilter();
    Ref<IVireo> otherVireo = Query<IVireo>(other.Get(), IID_IVireo);
    Ref<IPin> otherPin = OutputPin(other.Get());
    Ref<IVireo> otherPinVireo = Query<IVireo>(otherPin.Get(), IID_IVireo);
    ASSERT_EQ(otherVireo->SetParameterGroup(1), S_OK);
    ASSERT_EQ(otherPinVireo->SetVideoSize(0), S_OK);
    ASSERT_EQ(otherVireo->SaveSettings(), S_OK);
    ASSERT_EQ(otherVireo->SetParameterGroup(0), S_OK);
  }
  ASSERT_EQ(vireo_->SetParameterGroup(1), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(log_.WaitFor(3));
  const std::vector<SampleLog::Sample> samples = log_.Samples();
  EXPECT_EQ(samples.back().actual, 1024 * 768 * 3);
  LONG_PTR ignored = 0;
  EXPECT_FALSE(WaitForEvent(EC_ERRORABORT, &ignored, std::chrono::seconds(0)));
}

}  // namespace
}  // namespace vireo::dshow_test
