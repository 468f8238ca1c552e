// The camera settings page of the capture filter module under the Qt
// display, offscreen: a person's click on a Qt widget of the page (a mouse
// press and release sent to the widget the display made for the control)
// reaches the page's own logic exactly as the injected click of the other
// tests does — the same camera operations with the same values, in the same
// order, and the page shows the same afterwards.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dshow/ivireo.h"
#include "settingspage/setup_page_ids.h"
#include "tests/dshow/filter_fixture.h"
#include "tests/settingspage/recording_camera.h"
#include "vireo/testing/property_frame.h"
#include "vireo/testing/user_testing.h"
#include "vireo/user/display_backend.h"

// Fontconfig keeps its configuration caches until the process ends (not
// this program's leaks), and the leak checker's end-of-process scan trips
// now and then over Qt's threads; the address checks stay on.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}
// Qt is not built for the thread checker: its own locks (futexes) and
// worker threads are invisible to it, so it reports Qt's internals. Our
// handoffs to the display's thread go through a std::mutex it does see.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\n";
}

namespace vireo::settingspage_test {
namespace {

using Calls = std::vector<std::string>;
namespace ut = vireo::testing;

// Controls whose state the page shows after a click.
constexpr int kShownControls[] = {
    IDC_MONO,
    IDC_VFLIP,
    IDC_HFLIP,
    IDC_AUTO_EXPOSURE,
    IDC_COLOR_ENHANCEMENT,
    IDC_SPEED_NORMAL,
    IDC_SPEED_HIGH,
    IDC_50HZ,
    IDC_60HZ,
    IDC_GROUP_A,
    IDC_GROUP_B,
    IDC_GROUP_C,
    IDC_GROUP_D,
    IDC_GAMMA_EDIT,
    IDC_CONTRAST_EDIT,
    IDC_SATURATION_EDIT,
    IDC_TARGET_EDIT,
    IDC_EXPOSURE_EDIT,
    IDC_GAIN_EDIT,
    IDC_RED_EDIT,
    IDC_GREEN_EDIT,
    IDC_BLUE_EDIT,
};

// What one click did: the camera operations and what the page shows.
struct Outcome {
  Calls calls;
  std::vector<std::string> shown;  // per control: its text and check state
  std::vector<int> positions;      // the sliders
};

class SetupPageQtTest : public vireo::dshow_test::FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    display_ = vireo::user::UseQtDisplay();
    ASSERT_NE(display_, nullptr) << "libvireo_user_qt.so must load";
  }
  void TearDown() override {
    frame_.reset();
    ut::ProcessPendingMessages();
    FilterTest::TearDown();
  }

  void Open() {
    HRESULT hr = E_FAIL;
    frame_ = ut::OpenPropertyFrame(nullptr, L"Camera", {{CLSID_SetupPage, {&camera_}}}, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(frame_);
    page_ = frame_->PageWindow(0);
    ASSERT_NE(page_, nullptr);
    ut::ProcessPendingMessages();
    camera_.TakeCalls();
  }

  HWND Control(int id) const { return GetDlgItem(page_, id); }

  // A left click at `point` of the control (its centre when absent), either
  // injected as the other tests do or sent to the control's Qt widget.
  void ClickOn(int id, std::optional<POINT> point, bool onTheWidget) {
    HWND control = Control(id);
    ASSERT_NE(control, nullptr);
    if (onTheWidget) {
      ASSERT_TRUE(display_->ShownRect(control).has_value()) << "the display shows the control";
      ASSERT_TRUE(point ? display_->ClickShownAt(control, *point) : display_->ClickShown(control));
      // The widget hands the click to the page's thread as input; the page
      // handles it when its thread takes its messages.
      ut::ProcessPendingMessages();
    } else if (point) {
      RECT r;
      GetWindowRect(control, &r);
      ut::ClickAt(POINT{r.left + point->x, r.top + point->y});
    } else {
      ut::Click(control);
    }
  }

  Outcome Observe() {
    Outcome o;
    o.calls = camera_.TakeCalls();
    for (int id : kShownControls) {
      o.shown.push_back(ut::ControlText(Control(id)) + "/" +
                        std::to_string(ut::CheckState(Control(id))));
    }
    for (int id : {IDC_GAMMA_SLIDER, IDC_CONTRAST_SLIDER, IDC_SATURATION_SLIDER, IDC_TARGET_SLIDER,
                   IDC_EXPOSURE_SLIDER, IDC_GAIN_SLIDER, IDC_RED_SLIDER, IDC_GREEN_SLIDER,
                   IDC_BLUE_SLIDER}) {
      o.positions.push_back(ut::TrackbarPosition(Control(id)));
    }
    return o;
  }

  vireo::user::DisplayBackend* display_ = nullptr;
  RecordingCamera camera_;
  std::unique_ptr<ut::PropertyFrameDriver> frame_;
  HWND page_ = nullptr;
};

TEST_F(SetupPageQtTest, AClickOnTheWidgetReachesThePageAsAnInjectedClickDoes) {
  struct Case {
    const char* name;
    int id;
    // Where on the control (its centre when absent).
    std::function<std::optional<POINT>(HWND)> where;
    // Set-up clicks (injected) before the one compared.
    std::vector<int> before;
    // A call the click must make (so that two paths doing nothing fail).
    std::string expected;
  };
  auto centre = [](HWND) { return std::optional<POINT>(); };
  auto upperArrow = [](HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    return std::optional<POINT>(POINT{(r.right - r.left) / 2, 2});
  };
  auto lowerArrow = [](HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    return std::optional<POINT>(POINT{(r.right - r.left) / 2, (r.bottom - r.top) - 2});
  };
  // The slider's channel near its right end: a page step up.
  auto channelRight = [](HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    return std::optional<POINT>(POINT{(r.right - r.left) - 6, (r.bottom - r.top) / 2});
  };
  const Case cases[] = {
      {"mono check box", IDC_MONO, centre, {}, "SetMonoMode(1)"},
      {"vertical flip off", IDC_VFLIP, centre, {}, "SetVFlip(0)"},
      {"automatic exposure off", IDC_AUTO_EXPOSURE, centre, {}, "SetExposure(0,100,300,20)"},
      {"colour enhancement off", IDC_COLOR_ENHANCEMENT, centre, {}, "SetSaturation(0,100)"},
      {"group B radio", IDC_GROUP_B, centre, {}, "SetParameterGroup(1)"},
      {"high speed radio", IDC_SPEED_HIGH, centre, {}, "SetSpeed(1)"},
      {"60 Hz radio", IDC_60HZ, centre, {}, "SetPowerFrequency(0)"},
      {"DEFAULT after mono", IDC_DEFAULT, centre, {IDC_MONO}, "SetMonoMode(0)"},
      {"SAVE", IDC_SAVE, centre, {}, "SaveSettings()"},
      {"contrast spin up", IDC_CONTRAST_SPIN, upperArrow, {}, "SetContrast(31)"},
      {"gamma spin down", IDC_GAMMA_SPIN, lowerArrow, {}, "SetGamma(99)"},
      {"gamma slider page step", IDC_GAMMA_SLIDER, channelRight, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome[2];
    for (bool onTheWidget : {false, true}) {
      SCOPED_TRACE(onTheWidget ? "on the Qt widget" : "injected");
      camera_ = RecordingCamera();
      Open();
      for (int id : c.before) ut::Click(Control(id));
      camera_.TakeCalls();
      ClickOn(c.id, c.where(Control(c.id)), onTheWidget);
      outcome[onTheWidget] = Observe();
      frame_.reset();
      ut::ProcessPendingMessages();
    }
    const Outcome& injected = outcome[0];
    const Outcome& person = outcome[1];
    ASSERT_FALSE(injected.calls.empty()) << "the click does something";
    if (!c.expected.empty()) {
      EXPECT_NE(std::find(injected.calls.begin(), injected.calls.end(), c.expected),
                injected.calls.end())
          << ::testing::PrintToString(injected.calls);
    }
    EXPECT_EQ(person.calls, injected.calls);
    EXPECT_EQ(person.shown, injected.shown);
    EXPECT_EQ(person.positions, injected.positions);
  }
}

TEST_F(SetupPageQtTest, ASliderPageStepFromTheWidgetMovesTheValueTowardsTheClick) {
  Open();
  HWND slider = Control(IDC_GAMMA_SLIDER);
  const int before = ut::TrackbarPosition(slider);
  RECT r;
  GetWindowRect(slider, &r);
  // Right of the thumb, then left of it: up a page, then back down.
  ASSERT_TRUE(
      display_->ClickShownAt(slider, POINT{(r.right - r.left) - 6, (r.bottom - r.top) / 2}));
  ut::ProcessPendingMessages();
  const int up = ut::TrackbarPosition(slider);
  EXPECT_GT(up, before);
  const Calls calls = camera_.TakeCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "SetGamma(" + std::to_string(up) + ")");
  EXPECT_EQ(ut::ControlText(Control(IDC_GAMMA_EDIT)), std::to_string(up));

  ASSERT_TRUE(display_->ClickShownAt(slider, POINT{6, (r.bottom - r.top) / 2}));
  ut::ProcessPendingMessages();
  const int down = ut::TrackbarPosition(slider);
  EXPECT_LT(down, up);
  const Calls back = camera_.TakeCalls();
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back.back(), "SetGamma(" + std::to_string(down) + ")");
}

}  // namespace
}  // namespace vireo::settingspage_test
