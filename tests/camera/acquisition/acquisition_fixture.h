// Fixture for the camera core against the simulated camera: an empty
// registry, a camera at power-on delivering frames as fast as reads wait for
// them, without noise, and a camera core made for a chosen module and
// processor count.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera_core.h"
#include "camera/module_profile.h"
#include "tests/camera/sim_camera_fixture.h"
#include "vireo/testing/platform_testing.h"

struct ProfileCase {
  const char* name;
  ModuleProfile profile;
  friend void PrintTo(const ProfileCase& c, std::ostream* out) { *out << c.name; }
};
inline const ProfileCase kFilterCase{"Filter", kFilterModuleProfile};
inline const ProfileCase kTwainCase{"Twain", kTwainModuleProfile};

inline std::string ProfileName(const ::testing::TestParamInfo<ProfileCase>& info) {
  return info.param.name;
}

class AcquisitionTest : public SimCameraTest {
 protected:
  void SetUp() override {
    SimCameraTest::SetUp();
    // Camera cores save their settings when destroyed; every test starts
    // from an empty registry again.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Arvenza ");
  }

  void TearDown() override {
    core_.reset();
    if (wake_ != NULL) CloseHandle(wake_);
    vireo::testing::SetProcessorCountOverride(0);
    vireo::testing::FailNextThreadCreations(0);
    SimCameraTest::TearDown();
  }

  // A new camera core that sees `processors` processors, with automatic
  // exposure off unless a test turns it on.
  CameraCore& MakeCore(const ModuleProfile& profile, DWORD processors,
                       ResolutionMode size = kResolution1024x768) {
    vireo::testing::SetProcessorCountOverride(processors);
    core_.reset();
    core_ = std::make_unique<CameraCore>(profile);
    core_->Settings().eVireoSize = size;
    core_->Settings().AutoExposure = 0;
    return *core_;
  }

  // OpenCamera and StartStreaming; the logs are cleared afterwards.
  void Start(CameraCore& core) {
    ASSERT_NE(core.OpenCamera(), nullptr);
    ASSERT_TRUE(core.StartStreaming());
    Sim().ClearLogs();
  }

  // A manual-reset event that the test signals, as the filter's command event.
  HANDLE Wake() {
    if (wake_ == NULL) wake_ = CreateEventA(NULL, TRUE, FALSE, NULL);
    return wake_;
  }

  // An output buffer for the size of the running capture.
  static std::vector<BYTE> OutputFor(CameraCore& core) {
    return std::vector<BYTE>(3u * core.Grabber().CaptureWidth() * core.Grabber().CaptureHeight());
  }

  // Calls GrabFrame until it gives something other than 0.
  static int GrabNext(CameraCore& core, std::vector<BYTE>& out, HANDLE wake, int maxCalls = 50) {
    const int W = core.Grabber().CaptureWidth();
    const int H = core.Grabber().CaptureHeight();
    int result = 0;
    for (int call = 0; call < maxCalls && result == 0; ++call) {
      result = core.GrabFrame(out.data(), W, H, wake);
    }
    return result;
  }

  // Polls a condition that other threads make true; false if it never does.
  static bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Sleep(1);
    }
    return true;
  }

  // Runs fn on another thread and gives up the whole program if it never
  // returns: a call that hangs is the fault these tests look for, and a
  // hung test would only end at the test runner's time-out.
  static void RunToEnd(const char* what, const std::function<void()>& fn) {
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

  std::unique_ptr<CameraCore> core_;
  HANDLE wake_ = NULL;
};
