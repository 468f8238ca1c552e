// The filter's two property pages on the real filter and the simulated
// camera, driven in the property frame as a person drives them: what reaches
// the sensor while streaming (the simulated camera's register log), the
// registry after DEFAULT and SAVE, parameter groups, automatic exposure and
// one-push white balance on live frames, the video size page against the
// pin's connection, the frame's Apply, OK and Cancel, and the page classes'
// registration.
#include <commctrl.h>
#include <dshow.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <ocidl.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dshow/size_page_ids.h"
#include "settingspage/setup_page_ids.h"
#include "tests/dshow/filter_fixture.h"
#include "vireo/testing/property_frame.h"
#include "vireo/testing/user_testing.h"

namespace vireo::dshow_test {
namespace {

namespace ut = vireo::testing;

// Register addresses in the simulated camera's write log. Writes at the first are read as exposure
// in rows. The convergence test treats a write at either one as the control law still acting.
constexpr std::uint16_t kExposureRegister = 0x09;
constexpr std::uint16_t kGainRegister = 0x35;
// Video size indexes.
constexpr INT kResolution2048x1536 = 0;
constexpr INT kResolution1024x768 = 1;
constexpr INT kResolution640x480 = 2;
// The key under HKEY_CURRENT_USER where SAVE stores group A's values. The tests read it back with
// ReadDword.
constexpr char kGroupAKey[] = "Software\\Arvenza \\Vireo\\dshow";

// Reads a REG_DWORD value under HKEY_CURRENT_USER. It returns 0xDEADBEEF when the key won't open,
// the value is missing, or the value has another type, so a failed read never matches an expected
// setting such as 200 or 0.
DWORD ReadDword(const char* key, const char* name) {
  DWORD value = 0xDEADBEEF;
  DWORD size = sizeof(value);
  DWORD type = 0;
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return value;
  if (RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD) {
    // A successful query of a non-DWORD value may already have written bytes into value, so the
    // sentinel is set again.
    value = 0xDEADBEEF;
  }
  RegCloseKey(handle);
  return value;
}

// Returns a key's unnamed default value as text, or "" when the key won't open. The buffer starts
// zero-filled and the size passed leaves out its last byte, so the result stays terminated.
std::string ReadDefaultString(HKEY root, const char* key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return "";
  char value[256] = {};
  DWORD size = sizeof(value) - 1;
  DWORD type = 0;
  RegQueryValueExA(handle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(handle);
  return value;
}

// Each test gets a fresh filter, its output pin and the pin's IVireo. The frame comes from
// OpenFrame, and the streaming graph and the sample log come from Stream and FilterTest.
class PropertyPagesTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    filter_ = CreateFilter();
    ASSERT_TRUE(filter_);
    pin_ = OutputPin(filter_.Get());
    pinVireo_ = Query<IVireo>(pin_.Get(), IID_IVireo);
    ASSERT_TRUE(pinVireo_);
  }
  void TearDown() override {
    // The frame holds the filter and its pages, so it closes first. Then the graph stops before
    // the test's references go, and FilterTest tears down the rest.
    frame_.reset();
    if (control_) control_->Stop();
    pinVireo_.Reset();
    pin_.Reset();
    filter_.Reset();
    FilterTest::TearDown();
  }

  // The filter's frame: its settings page, then the pin's size page.
  void OpenFrame() {
    HRESULT hr = E_FAIL;
    frame_ = ut::OpenPropertyFrame(
        nullptr, L"Torka K7Q 3.1M Camera",
        {{CLSID_SetupPage, {filter_.Get()}}, {CLSID_SizePropertyPage, {pin_.Get()}}}, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(frame_);
    // Page 0, the settings page, has a window as soon as the frame opens. The size page's window
    // is taken only after its tab is clicked.
    setup_ = frame_->PageWindow(0);
    ASSERT_NE(setup_, nullptr);
    // Lets the pages handle their startup messages before any control is driven.
    ut::ProcessPendingMessages();
  }
  void ShowSizePage() {
    // The second tab is kFrameFirstTab + 1. Clicking it makes the frame show page 1 and create its
    // window.
    ut::Click(GetDlgItem(frame_->Window(), ut::kFrameFirstTab + 1));
    size_ = frame_->PageWindow(1);
    ASSERT_NE(size_, nullptr);
  }
  HWND FrameButton(int id) const { return GetDlgItem(frame_->Window(), id); }

  // Connected to the sample grabber at `size` and running.
  void Stream(INT size) {
    // The size is set before connecting because a connected pin keeps its size, as the size page
    // test shows.
    ASSERT_EQ(pinVireo_->SetVideoSize(size), S_OK);
    BuildGraph(filter_.Get());
    ASSERT_EQ(Connect(pin_.Get()), S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    // Two delivered samples mean the stream is really running before the test goes on.
    ASSERT_TRUE(log_.WaitFor(2));
  }
  // Waits until `count` more frames were delivered.
  void WaitFrames(size_t count) { ASSERT_TRUE(log_.WaitFor(log_.Count() + count)); }

  struct Exposure {
    BOOL automatic = 0;
    BYTE target = 0;
    WORD rows = 0;
    WORD gain = 0;
  };
  // A snapshot of the pin's exposure state, used to compare what the page did with what the pin
  // holds.
  Exposure PinExposure() {
    Exposure e;
    pinVireo_->GetExposure(&e.automatic, &e.target, &e.rows, &e.gain);
    return e;
  }
  // The exposure values written to the sensor since the last ClearLogs, in write order.
  std::vector<std::uint16_t> ExposureWrites() {
    std::vector<std::uint16_t> rows;
    for (const auto& write : Sim().RegisterWrites()) {
      if (write.address == kExposureRegister) rows.push_back(write.value);
    }
    return rows;
  }

  Ref<IBaseFilter> filter_;
  Ref<IPin> pin_;
  Ref<IVireo> pinVireo_;
  std::unique_ptr<ut::PropertyFrameDriver> frame_;
  HWND setup_ = nullptr;
  HWND size_ = nullptr;
};

TEST_F(PropertyPagesTest, SliderDragWritesEveryIntermediateExposureToTheSensorWhileStreaming) {
  Stream(kResolution1024x768);
  OpenFrame();
  // Automatic exposure starts on, so one click turns it off and makes the exposure slider usable.
  ut::Click(GetDlgItem(setup_, IDC_AUTO_EXPOSURE));
  EXPECT_EQ(PinExposure().automatic, 0);
  Sim().ClearLogs();

  ut::DragSlider(GetDlgItem(setup_, IDC_EXPOSURE_SLIDER), 800);
  const std::vector<std::uint16_t> writes = ExposureWrites();
  // At least three writes that rise and end at 800 show that positions along the drag reached the
  // sensor, not just the final one.
  ASSERT_GE(writes.size(), 3u);
  EXPECT_EQ(writes.back(), 800);
  // On the way: positions between the start and the end, rising.
  EXPECT_TRUE(std::is_sorted(writes.begin(), writes.end()));
  EXPECT_GT(writes.front(), 300);
  EXPECT_EQ(Sim().Register(kExposureRegister), 800);
  EXPECT_EQ(PinExposure().rows, 800);
  EXPECT_EQ(ut::ControlText(GetDlgItem(setup_, IDC_EXPOSURE_EDIT)), "800");
}

TEST_F(PropertyPagesTest, TypedAndSteppedValuesReachTheSensorWithinTheirRanges) {
  Stream(kResolution640x480);
  OpenFrame();
  ut::Click(GetDlgItem(setup_, IDC_AUTO_EXPOSURE));
  Sim().ClearLogs();
  // Typing 9000 leaves 4000 in both the register and the pin, and no write on the way goes higher,
  // so the page caps exposure at 4000 rows.
  ut::TypeText(GetDlgItem(setup_, IDC_EXPOSURE_EDIT), "9000");
  EXPECT_EQ(Sim().Register(kExposureRegister), 4000);
  EXPECT_EQ(PinExposure().rows, 4000);
  for (std::uint16_t rows : ExposureWrites()) EXPECT_LE(rows, 4000);

  const double gainBefore = Sim().AnalogGain();
  // One spin step from the default gain index 20 gives 21, and the simulated analog gain rises
  // with it.
  ut::StepUpDown(GetDlgItem(setup_, IDC_GAIN_SPIN), 1);
  EXPECT_EQ(PinExposure().gain, 21);
  EXPECT_GT(Sim().AnalogGain(), gainBefore);
}

TEST_F(PropertyPagesTest, AutomaticExposureDisablesTheManualControlsAndConverges) {
  Stream(kResolution640x480);
  OpenFrame();
  // Manual and far too dark, then automatic again.
  ut::Click(GetDlgItem(setup_, IDC_AUTO_EXPOSURE));
  // 40 rows at gain index 5 is far darker than the target, so automatic exposure has a long way to
  // converge.
  ut::TypeText(GetDlgItem(setup_, IDC_EXPOSURE_EDIT), "40");
  ut::TypeText(GetDlgItem(setup_, IDC_GAIN_EDIT), "5");
  ASSERT_EQ(PinExposure().rows, 40);
  // The second click turns automatic exposure back on. The manual exposure and gain controls must
  // then be disabled, while the target slider stays enabled.
  ut::Click(GetDlgItem(setup_, IDC_AUTO_EXPOSURE));
  for (int id : {IDC_EXPOSURE_SLIDER, IDC_EXPOSURE_EDIT, IDC_EXPOSURE_SPIN, IDC_GAIN_SLIDER,
                 IDC_GAIN_EDIT, IDC_GAIN_SPIN}) {
    EXPECT_FALSE(ut::IsEffectivelyEnabled(GetDlgItem(setup_, id))) << id;
  }
  EXPECT_TRUE(ut::IsEffectivelyEnabled(GetDlgItem(setup_, IDC_TARGET_SLIDER)));
  EXPECT_EQ(PinExposure().automatic, 1);

  // Converged: the control law has reached its dead band around the target
  // and leaves the sensor alone for ten frames in a row.
  bool settled = false;
  // Runs up to 60 rounds of ten frames each. The first round with no exposure or gain write counts
  // as settled.
  for (int round = 0; round < 60 && !settled; ++round) {
    Sim().ClearLogs();
    WaitFrames(10);
    settled = true;
    for (const auto& write : Sim().RegisterWrites()) {
      if (write.address == kExposureRegister || write.address == kGainRegister) settled = false;
    }
  }
  EXPECT_TRUE(settled);
  // From 40 rows at gain index 5 the picture got far brighter: the scene
  // measures the target at about 300 rows and gain index 20 (brightness goes
  // with rows × (gain index + 1)).
  const Exposure e = PinExposure();
  // Worked numbers: the target is about 300 × 21 = 6300, the bound is 0.7 × 6300 = 4410, and the
  // start was 40 × 6 = 240.
  EXPECT_GT(static_cast<double>(e.rows) * (e.gain + 1), 0.7 * 300 * 21);
  // Automatic exposure wrote the sensor; the page kept its own values.
  EXPECT_NE(Sim().Register(kExposureRegister), 40);
  EXPECT_EQ(ut::ControlText(GetDlgItem(setup_, IDC_EXPOSURE_EDIT)), "40");
}

TEST_F(PropertyPagesTest, OneShotWhiteBalanceReturnsWithinAFewFramesWithTheMeasuredGains) {
  // With real-time pacing, FramesProduced follows elapsed time, so the frame count across the
  // click bounds how long the click blocks.
  Sim().SetPacing(vireo::sim::Pacing::kRealTime);
  Stream(kResolution640x480);
  // What the frame thread measures on this scene, asked for directly.
  BOOL flag = 1;
  BYTE referenceR = 0, referenceG = 0, referenceB = 0;
  // Asking the pin for one-push directly gives the reference gains. The loop polls once per
  // millisecond, up to 20000 times, until the request flag clears.
  ASSERT_EQ(pinVireo_->SetWhiteBalance(1, 105, 64, 122), S_OK);
  for (int poll = 0; poll < 20000 && flag != 0; ++poll) {
    Sleep(1);
    pinVireo_->GetWhiteBalance(&flag, &referenceR, &referenceG, &referenceB);
  }
  ASSERT_EQ(flag, 0);

  OpenFrame();
  // Red is moved far off first, so a result near the reference shows the measurement doesn't
  // depend on the gains set before it.
  ut::TypeText(GetDlgItem(setup_, IDC_RED_EDIT), "200");
  ASSERT_EQ(ut::ControlText(GetDlgItem(setup_, IDC_RED_EDIT)), "200");

  const std::uint64_t framesBefore = Sim().FramesProduced();
  ut::Click(GetDlgItem(setup_, IDC_AWB_ONCE));
  const std::uint64_t framesDuring = Sim().FramesProduced() - framesBefore;
  // The click returns within four frames, and the flag read right after is already clear, so the
  // page waits for the measurement to finish.
  EXPECT_LE(framesDuring, 4u);

  flag = 1;
  BYTE r = 0, g = 0, b = 0;
  ASSERT_EQ(pinVireo_->GetWhiteBalance(&flag, &r, &g, &b), S_OK);
  EXPECT_EQ(flag, 0);
  // Measured again on the same scene, whatever gains were set before.
  EXPECT_NEAR(r, referenceR, 3);
  EXPECT_NEAR(g, referenceG, 3);
  EXPECT_NEAR(b, referenceB, 3);
  // The page's edit boxes and slider are refreshed with the gains the camera measured.
  EXPECT_EQ(ut::ControlText(GetDlgItem(setup_, IDC_RED_EDIT)), std::to_string(r));
  EXPECT_EQ(ut::ControlText(GetDlgItem(setup_, IDC_BLUE_EDIT)), std::to_string(b));
  EXPECT_EQ(ut::TrackbarPosition(GetDlgItem(setup_, IDC_RED_SLIDER)), r);
  // And the page goes on taking input.
  ut::TypeText(GetDlgItem(setup_, IDC_GAMMA_EDIT), "120");
  BYTE gamma = 0;
  pinVireo_->GetGamma(&gamma);
  EXPECT_EQ(gamma, 120);
}

TEST_F(PropertyPagesTest, DefaultThenSaveStoresExactlyTheListedValues) {
  OpenFrame();
  // Non-default values are saved first. The gamma read-back confirms that SAVE wrote the key, so
  // the next save must overwrite each value.
  ut::TypeText(GetDlgItem(setup_, IDC_GAMMA_EDIT), "200");
  ut::Click(GetDlgItem(setup_, IDC_MONO));
  ut::Click(GetDlgItem(setup_, IDC_SPEED_HIGH));
  ut::Click(GetDlgItem(setup_, IDC_60HZ));
  ut::Click(GetDlgItem(setup_, IDC_AUTO_EXPOSURE));
  ut::TypeText(GetDlgItem(setup_, IDC_EXPOSURE_EDIT), "1000");
  ut::Click(GetDlgItem(setup_, IDC_COLOR_ENHANCEMENT));
  ut::Click(GetDlgItem(setup_, IDC_SAVE));
  ASSERT_EQ(ReadDword(kGroupAKey, "Gamma"), 200u);

  ut::Click(GetDlgItem(setup_, IDC_DEFAULT));
  ut::Click(GetDlgItem(setup_, IDC_SAVE));
  // Group A's stored defaults. A value left over from the first save, or a missing value that
  // reads as the sentinel, fails under its own name.
  const std::map<std::string, DWORD> expected = {
      {"Gamma", 100},       {"Contrast", 30},    {"EnableSaturation", 1}, {"Saturation", 100},
      {"bAutoWB", 0},       {"r", 105},          {"g", 64},               {"b", 122},
      {"Speed", 0},         {"VFlip", 1},        {"HFlip", 1},            {"WhiteBlack", 0},
      {"HZ", 1},            {"AutoExposure", 1}, {"ExposureTime", 300},   {"AETarget", 100},
      {"AnalogGain", 20},   {"ParaTeam", 0},
  };
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(ReadDword(kGroupAKey, name.c_str()), value) << name;
  }
}

TEST_F(PropertyPagesTest, GroupRadioShowsTheStoredGroupAndTheConnectedPinKeepsItsSize) {
  // Group B stored with its own gamma and a different size.
  ASSERT_EQ(pinVireo_->SetParameterGroup(1), S_OK);
  pinVireo_->SetGamma(150);
  pinVireo_->SetContrast(70);
  pinVireo_->SetVideoSize(kResolution640x480);
  pinVireo_->SaveSettings();
  pinVireo_->SetParameterGroup(0);
  pinVireo_->SetVideoSize(kResolution1024x768);

  Stream(kResolution1024x768);
  OpenFrame();
  // Selecting group B loads its stored values into the page and makes it the pin's group.
  ut::Click(GetDlgItem(setup_, IDC_GROUP_B));
  EXPECT_EQ(ut::ControlText(GetDlgItem(setup_, IDC_GAMMA_EDIT)), "150");
  EXPECT_EQ(ut::TrackbarPosition(GetDlgItem(setup_, IDC_GAMMA_SLIDER)), 150);
  EXPECT_EQ(ut::ControlText(GetDlgItem(setup_, IDC_CONTRAST_EDIT)), "70");
  EXPECT_EQ(ut::CheckState(GetDlgItem(setup_, IDC_GROUP_B)), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(ut::CheckState(GetDlgItem(setup_, IDC_GROUP_A)), static_cast<UINT>(BST_UNCHECKED));
  BYTE group = 0;
  pinVireo_->GetParameterGroup(&group);
  EXPECT_EQ(group, 1);
  // The running stream keeps its frames.
  log_.Clear();
  WaitFrames(3);
  // Samples stay 1024 × 768 × 3 = 2359296 bytes, so group B's stored size isn't applied to the
  // connected pin.
  for (const SampleLog::Sample& s : log_.Samples()) EXPECT_EQ(s.actual, 1024 * 768 * 3);
}

TEST_F(PropertyPagesTest, ClickingTheActiveGroupReappliesTheCurrentSettingsToTheSensor) {
  Stream(kResolution640x480);
  OpenFrame();
  ut::Click(GetDlgItem(setup_, IDC_AUTO_EXPOSURE));
  ut::TypeText(GetDlgItem(setup_, IDC_EXPOSURE_EDIT), "500");
  ut::TypeText(GetDlgItem(setup_, IDC_CONTRAST_EDIT), "55");
  Sim().ClearLogs();

  // Clicking the group that is already selected writes the current exposure to the sensor again,
  // and it keeps contrast at 55 instead of reloading the registry.
  ut::Click(GetDlgItem(setup_, IDC_GROUP_A));
  const std::vector<std::uint16_t> writes = ExposureWrites();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back(), 500);
  // Nothing was reloaded from the registry.
  BYTE contrast = 0;
  pinVireo_->GetContrast(&contrast);
  EXPECT_EQ(contrast, 55);
  EXPECT_EQ(ut::ControlText(GetDlgItem(setup_, IDC_CONTRAST_EDIT)), "55");
}

TEST_F(PropertyPagesTest, SizePageChangesThePinOnlyWhileItIsNotConnected) {
  Stream(kResolution1024x768);
  OpenFrame();
  ShowSizePage();
  EXPECT_EQ(ut::CheckState(GetDlgItem(size_, IDC_SIZE_1024)), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(ut::CheckState(GetDlgItem(size_, IDC_SIZE_2048)), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(ut::CheckState(GetDlgItem(size_, IDC_SIZE_640)), static_cast<UINT>(BST_UNCHECKED));
  IPropertyPage* page = frame_->Page(1);
  // The page has just shown the pin's current size, so it isn't dirty yet.
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);

  // Connected and running: the pin refuses, the page still succeeds.
  ut::Click(GetDlgItem(size_, IDC_SIZE_640));
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  EXPECT_TRUE(ut::IsEffectivelyEnabled(FrameButton(ut::kFrameApplyButton)));
  // Apply clears the dirty state and disables the button, even though the pin refused and kept
  // 1024 × 768. The radio still shows 640.
  ut::Click(FrameButton(ut::kFrameApplyButton));
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_FALSE(ut::IsEffectivelyEnabled(FrameButton(ut::kFrameApplyButton)));
  INT size = -1;
  pinVireo_->GetVideoSize(&size);
  EXPECT_EQ(size, kResolution1024x768);
  EXPECT_EQ(ut::CheckState(GetDlgItem(size_, IDC_SIZE_640)), static_cast<UINT>(BST_CHECKED));

  // Stopped and disconnected: the same choice takes.
  control_->Stop();
  Ref<IPin> input = GrabberInput();
  // Both ends are disconnected so the pin is no longer connected when the choice is applied again.
  ASSERT_EQ(graph_->Disconnect(pin_.Get()), S_OK);
  ASSERT_EQ(graph_->Disconnect(input.Get()), S_OK);
  // The page was clean after the last Apply, so 640 is clicked again to give Apply something to
  // send.
  ut::Click(GetDlgItem(size_, IDC_SIZE_640));
  ut::Click(FrameButton(ut::kFrameApplyButton));
  pinVireo_->GetVideoSize(&size);
  EXPECT_EQ(size, kResolution640x480);

  // The next connection delivers 640 × 480.
  log_.Clear();
  ASSERT_EQ(Connect(pin_.Get()), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  WaitFrames(2);
  // 640 × 480 × 3 = 921600 bytes per sample.
  EXPECT_EQ(log_.Samples().front().actual, 640 * 480 * 3);
}

TEST_F(PropertyPagesTest, FrameAppliesOnApplyAndOkButNotOnCancel) {
  struct Case {
    const char* name;
    int closeWith;  // 0: Apply then OK; else the button pressed
    INT expected;
  };
  const Case cases[] = {
      {"cancel", IDCANCEL, kResolution1024x768},
      {"ok", IDOK, kResolution2048x1536},
      {"apply", 0, kResolution2048x1536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from 1024 × 768 in a new frame. Clicking the 2048 radio alone leaves the
    // pin unchanged; only Apply or OK send the choice.
    pinVireo_->SetVideoSize(kResolution1024x768);
    OpenFrame();
    EXPECT_FALSE(ut::IsEffectivelyEnabled(FrameButton(ut::kFrameApplyButton)));
    ShowSizePage();
    ut::Click(GetDlgItem(size_, IDC_SIZE_2048));
    INT size = -1;
    pinVireo_->GetVideoSize(&size);
    EXPECT_EQ(size, kResolution1024x768);
    if (c.closeWith == 0) {
      ut::Click(FrameButton(ut::kFrameApplyButton));
      pinVireo_->GetVideoSize(&size);
      EXPECT_EQ(size, c.expected);
      EXPECT_TRUE(frame_->IsOpen());
      ut::Click(FrameButton(IDOK));
    } else {
      ut::Click(FrameButton(c.closeWith));
    }
    EXPECT_FALSE(frame_->IsOpen());
    pinVireo_->GetVideoSize(&size);
    EXPECT_EQ(size, c.expected);
    // The frame is released before the next case opens a new one.
    frame_.reset();
  }
}

TEST_F(PropertyPagesTest, SettingsPageChangesAreLiveAndCancelDoesNotUndoThem) {
  OpenFrame();
  ut::TypeText(GetDlgItem(setup_, IDC_GAMMA_EDIT), "150");
  // The close box doesn't roll back the gamma typed into the settings page, because that page sets
  // the pin as each value changes.
  ut::PressCloseBox(frame_->Window());
  EXPECT_FALSE(frame_->IsOpen());
  BYTE gamma = 0;
  pinVireo_->GetGamma(&gamma);
  EXPECT_EQ(gamma, 150);
}

TEST_F(PropertyPagesTest, PagesAndObjectsAreReleasedWhenTheFrameCloses) {
  // Loading the module again gives access to DllCanUnloadNow. FreeLibrary at the end drops this
  // extra load.
  HMODULE module = LoadLibraryA(VIREO_AX_PATH);
  ASSERT_NE(module, nullptr);
  typedef HRESULT(STDAPICALLTYPE * CanUnload)();
  auto canUnload = reinterpret_cast<CanUnload>(GetProcAddress(module, "DllCanUnloadNow"));
  ASSERT_NE(canUnload, nullptr);

  OpenFrame();
  ShowSizePage();
  // The test's own references are dropped, so only the frame keeps the module's objects alive.
  pinVireo_.Reset();
  pin_.Reset();
  filter_.Reset();
  // The frame holds the filter and its pages.
  EXPECT_EQ(canUnload(), S_FALSE);
  ut::Click(FrameButton(IDCANCEL));
  EXPECT_FALSE(frame_->IsOpen());
  // Once the frame is cancelled, nothing of the module is left alive, so it reports that it can
  // unload.
  EXPECT_EQ(canUnload(), S_OK);
  frame_.reset();
  FreeLibrary(module);
}

TEST_F(PropertyPagesTest, BothPageClassesAreRegisteredServersOfTheModuleWithTheirNames) {
  struct Case {
    const CLSID* clsid;
    const char* key;
    const char* name;
    const wchar_t* title;
  };
  const Case cases[] = {
      {&CLSID_SizePropertyPage, "CLSID\\{45B9F7D7-0E59-4AE2-960A-21BB26C022DB}", "TKK7Q SizePage",
       L"Video Size"},
      {&CLSID_SetupPage, "CLSID\\{0EF894F5-C304-46F5-B0D1-59CDEAE73AE2}", "TKK7Q SetupPage",
       L" SETUP"},
  };
  // For each page class, the CLSID key's default value holds its name, and an in-process instance
  // reports its title. The settings title starts with a space, as the Chinese one does.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadDefaultString(HKEY_CLASSES_ROOT, c.key), c.name);
    Ref<IPropertyPage> page;
    ASSERT_EQ(CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                               page.PutVoid()),
              S_OK);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.pszTitle), c.title);
    CoTaskMemFree(info.pszTitle);
  }
}

TEST_F(PropertyPagesTest, SizePageConnectsOnlyToObjectsWithTheControlInterface) {
  Ref<IPropertyPage> page;
  ASSERT_EQ(CoCreateInstance(CLSID_SizePropertyPage, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IPropertyPage, page.PutVoid()),
            S_OK);
  Ref<IUnknown> grabber;
  ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             grabber.PutVoid()),
            S_OK);
  IUnknown* object = grabber.Get();
  // The sample grabber lacks the control interface, so the page refuses it with E_NOINTERFACE. The
  // pin is accepted and leaves the page clean.
  EXPECT_EQ(page->SetObjects(1, &object), E_NOINTERFACE);
  EXPECT_EQ(page->Help(nullptr), E_NOTIMPL);
  EXPECT_EQ(page->TranslateAccelerator(nullptr), E_NOTIMPL);
  object = pin_.Get();
  ASSERT_EQ(page->SetObjects(1, &object), S_OK);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  // Passing no objects is accepted too.
  EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
}

}  // namespace
}  // namespace vireo::dshow_test
