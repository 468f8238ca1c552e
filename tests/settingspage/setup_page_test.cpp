// The camera settings page of the capture filter module, driven as a person
// drives it (slider drags, typing, spin steps, clicks) in a property frame,
// against a camera object that records every IVireo call: the order of the
// calls, the values the page passes on, what the controls show, and when the
// page marks itself dirty.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <ocidl.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "dshow/ivireo.h"
#include "settingspage/setup_page_ids.h"
#include "tests/dshow/filter_fixture.h"
#include "tests/settingspage/recording_camera.h"
#include "vireo/testing/property_frame.h"
#include "vireo/testing/user_testing.h"

namespace vireo::settingspage_test {
namespace {

using Calls = std::vector<std::string>;
using vireo::dshow_test::Ref;
namespace ut = vireo::testing;

// Each test fills camera_ before calling Open(). Cases that loop reassign camera_ and reset frame_
// for each case, so every case starts from a fresh page and a fresh camera.
class SetupPageTest : public vireo::dshow_test::FilterTest {
 protected:
  void TearDown() override {
    // The frame is destroyed before the base teardown runs, so the page disconnects and drops its
    // references to camera_ first.
    frame_.reset();
    FilterTest::TearDown();
  }

  // Opens the frame with the settings page on the recording camera; the
  // calls made by connection and activation are kept in `opening_`.
  void Open() {
    HRESULT hr = E_FAIL;
    // The frame has one page, CLSID_SetupPage, connected to the single object &camera_.
    frame_ = ut::OpenPropertyFrame(nullptr, L"Camera", {{CLSID_SetupPage, {&camera_}}}, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(frame_);
    page_ = frame_->PageWindow(0);
    ASSERT_NE(page_, nullptr);
    // Pending messages are pumped before taking the calls, so everything activation queues lands
    // in `opening_` and later TakeCalls results start empty.
    ut::ProcessPendingMessages();
    opening_ = camera_.TakeCalls();
  }

  HWND Control(int id) const { return GetDlgItem(page_, id); }
  std::string Text(int id) const { return ut::ControlText(Control(id)); }
  int Position(int id) const { return ut::TrackbarPosition(Control(id)); }
  bool Checked(int id) const { return ut::CheckState(Control(id)) == BST_CHECKED; }
  bool Enabled(int id) const { return ut::IsEffectivelyEnabled(Control(id)) != FALSE; }
  // IsPageDirty returns S_OK when dirty and S_FALSE when clean, so only S_OK counts as dirty.
  bool Dirty() const { return frame_->Page(0)->IsPageDirty() == S_OK; }

  void ClickControl(int id) { ut::Click(Control(id)); }
  // Selects the edit box's text as Tab does and types over it.
  void Type(int id, const std::string& text) { ut::TypeText(Control(id), text); }

  // Switches automatic exposure off through the page.
  void ManualExposure() {
    // The default camera has automatic exposure on, so one click turns it off. The calls the
    // switch makes are discarded so that each test sees only its own calls.
    ClickControl(IDC_AUTO_EXPOSURE);
    ASSERT_FALSE(Checked(IDC_AUTO_EXPOSURE));
    camera_.TakeCalls();
  }

  RecordingCamera camera_;
  std::unique_ptr<ut::PropertyFrameDriver> frame_;
  HWND page_ = nullptr;
  Calls opening_;
};

TEST_F(SetupPageTest, ConnectionReadsTheCameraOnceAndActivationShowsItWithoutApplying) {
  camera_.live.gamma = 180;
  camera_.live.contrast = 44;
  camera_.live.enableSaturation = 0;
  camera_.live.saturation = 77;
  camera_.live.autoExposure = 0;
  camera_.live.exposureTime = 1234;
  camera_.live.analogGain = 33;
  camera_.live.r = 99;
  camera_.live.speed = 1;
  camera_.live.fiftyHertz = 0;
  camera_.live.mono = 1;
  camera_.live.vflip = 0;
  // Group indices start at 0, so 2 is the third radio button, IDC_GROUP_C, as the loop at the end
  // checks.
  camera_.group = 2;
  Open();

  // The eleven getters in order, then nothing: the edit boxes' change
  // notifications that filling the page sends are not handled before the
  // page is active.
  EXPECT_EQ(opening_, (Calls{"GetParameterGroup()", "GetGamma()", "GetSaturation()",
                             "GetContrast()", "GetExposure()", "GetWhiteBalance()", "GetMonoMode()",
                             "GetVFlip()", "GetHFlip()", "GetSpeed()", "GetPowerFrequency()"}));
  // Filling the page from the camera does not mark it dirty.
  EXPECT_FALSE(Dirty());

  EXPECT_EQ(Text(IDC_GAMMA_EDIT), "180");
  EXPECT_EQ(Position(IDC_GAMMA_SLIDER), 180);
  EXPECT_EQ(Text(IDC_CONTRAST_EDIT), "44");
  EXPECT_EQ(Text(IDC_SATURATION_EDIT), "77");
  EXPECT_EQ(Text(IDC_EXPOSURE_EDIT), "1234");
  EXPECT_EQ(Position(IDC_EXPOSURE_SLIDER), 1234);
  EXPECT_EQ(Text(IDC_GAIN_EDIT), "33");
  EXPECT_EQ(Text(IDC_RED_EDIT), "99");
  EXPECT_FALSE(Checked(IDC_COLOR_ENHANCEMENT));
  // With enableSaturation 0, the saturation row is disabled but still shows the value 77.
  EXPECT_FALSE(Enabled(IDC_SATURATION_SLIDER));
  EXPECT_FALSE(Enabled(IDC_SATURATION_EDIT));
  EXPECT_FALSE(Enabled(IDC_SATURATION_SPIN));
  EXPECT_FALSE(Checked(IDC_AUTO_EXPOSURE));
  EXPECT_TRUE(Enabled(IDC_EXPOSURE_SLIDER));
  // With automatic exposure off, the target row is disabled and the exposure row is enabled.
  // Automatic exposure on does the reverse.
  EXPECT_FALSE(Enabled(IDC_TARGET_EDIT));
  EXPECT_TRUE(Checked(IDC_SPEED_HIGH));
  EXPECT_FALSE(Checked(IDC_SPEED_NORMAL));
  EXPECT_TRUE(Checked(IDC_60HZ));
  EXPECT_TRUE(Checked(IDC_MONO));
  EXPECT_FALSE(Checked(IDC_VFLIP));
  EXPECT_TRUE(Checked(IDC_HFLIP));
  // This loop relies on IDC_GROUP_A to IDC_GROUP_D being consecutive ids.
  for (int id = IDC_GROUP_A; id <= IDC_GROUP_D; ++id) {
    EXPECT_EQ(Checked(id), id == IDC_GROUP_C) << id;
  }
}

TEST_F(SetupPageTest, SliderDragAppliesEveryPositionOnTheWayThroughTheEditBox) {
  Open();
  // The drag starts from the default gamma of 100. Every intermediate position is sent through the
  // edit box, so each one produces a SetGamma call.
  ut::DragSlider(Control(IDC_GAMMA_SLIDER), 180);
  const Calls calls = camera_.TakeCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "SetGamma(180)");
  // A drag from 100 to 180 passes intermediate positions, each applied.
  EXPECT_GT(calls.size(), 2u);
  for (const std::string& call : calls) EXPECT_EQ(call.rfind("SetGamma(", 0), 0u) << call;
  EXPECT_EQ(Text(IDC_GAMMA_EDIT), "180");
  EXPECT_EQ(Position(IDC_GAMMA_SLIDER), 180);
  EXPECT_TRUE(Dirty());
  // A dirty page also enables the frame's Apply button.
  EXPECT_TRUE(ut::IsEffectivelyEnabled(GetDlgItem(frame_->Window(), ut::kFrameApplyButton)));
}

TEST_F(SetupPageTest, SliderRowsCallTheirOwnCameraOperation) {
  struct Case {
    int slider;
    int position;
    bool manualExposure;
    std::string last;
  };
  // The defaults seen in these calls are a target of 100, an exposure time of 300, a gain of 20,
  // and white-balance gains of 105, 64 and 122. Each slider changes only its own argument: moving
  // red to 120 keeps 64 and 122.
  const Case cases[] = {
      {IDC_CONTRAST_SLIDER, 60, false, "SetContrast(60)"},
      {IDC_SATURATION_SLIDER, 200, false, "SetSaturation(1,200)"},
      {IDC_TARGET_SLIDER, 150, false, "SetExposure(1,150,300,20)"},
      {IDC_EXPOSURE_SLIDER, 900, true, "SetExposure(0,100,900,20)"},
      {IDC_GAIN_SLIDER, 40, true, "SetExposure(0,100,300,40)"},
      // A white-balance slider rewrites all three gain edits.
      {IDC_RED_SLIDER, 120, false, "SetWhiteBalance(0,120,64,122)"},
      {IDC_BLUE_SLIDER, 30, false, "SetWhiteBalance(0,105,64,30)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    camera_ = RecordingCamera();
    Open();
    // The exposure and gain rows are disabled under automatic exposure, so those cases switch it
    // off first.
    if (c.manualExposure) ManualExposure();
    ut::DragSlider(Control(c.slider), c.position);
    const Calls calls = camera_.TakeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), c.last);
    frame_.reset();
  }
}

TEST_F(SetupPageTest, AutomaticExposureDisablesTheManualControlsAndTheirMessagesChangeNothing) {
  camera_.live.exposureTime = 700;
  camera_.live.analogGain = 30;
  Open();
  for (int id : {IDC_EXPOSURE_SLIDER, IDC_EXPOSURE_EDIT, IDC_EXPOSURE_SPIN, IDC_GAIN_SLIDER,
                 IDC_GAIN_EDIT, IDC_GAIN_SPIN}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  for (int id : {IDC_TARGET_SLIDER, IDC_TARGET_EDIT, IDC_TARGET_SPIN}) EXPECT_TRUE(Enabled(id)) << id;

  // A scroll message that reaches the disabled exposure slider anyway (sent
  // by code) changes nothing.
  SendDlgItemMessageA(page_, IDC_EXPOSURE_SLIDER, TBM_SETPOS, TRUE, 2000);
  // The position is set directly and TB_THUMBPOSITION is sent straight to the page, bypassing the
  // disabled control's input.
  SendMessageA(page_, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 2000),
               reinterpret_cast<LPARAM>(Control(IDC_EXPOSURE_SLIDER)));
  ut::ProcessPendingMessages();
  EXPECT_EQ(camera_.TakeCalls(), Calls{});
  EXPECT_EQ(Text(IDC_EXPOSURE_EDIT), "700");

  // Meanwhile automatic exposure moves the camera's values; switching it
  // off passes the page's own exposure time and gain.
  camera_.live.exposureTime = 1500;
  camera_.live.analogGain = 60;
  ClickControl(IDC_AUTO_EXPOSURE);
  // Switching off sends the page's own values, 700 and 30, not the camera's moved 1500 and 60. The
  // call is recorded twice.
  EXPECT_EQ(camera_.TakeCalls(),
            (Calls{"SetExposure(0,100,700,30)", "SetExposure(0,100,700,30)"}));
  EXPECT_FALSE(Checked(IDC_AUTO_EXPOSURE));
  for (int id : {IDC_EXPOSURE_SLIDER, IDC_EXPOSURE_EDIT, IDC_EXPOSURE_SPIN, IDC_GAIN_SLIDER,
                 IDC_GAIN_EDIT, IDC_GAIN_SPIN}) {
    EXPECT_TRUE(Enabled(id)) << id;
  }
  for (int id : {IDC_TARGET_SLIDER, IDC_TARGET_EDIT, IDC_TARGET_SPIN}) EXPECT_FALSE(Enabled(id));

  // And on again: the target edit applies the flag.
  ClickControl(IDC_AUTO_EXPOSURE);
  // Switching back on sends the flag 1 with the page's 700 and 30, once.
  EXPECT_EQ(camera_.TakeCalls(), Calls{"SetExposure(1,100,700,30)"});
}

TEST_F(SetupPageTest, TypedNumbersOutsideTheRangeAreLimitedToItsEnds) {
  struct Case {
    int edit;
    const char* typed;
    std::string last;
    int slider;
    int position;
  };
  // The limits these cases show: gamma 10 to 250, contrast up to 100, exposure 1 to 4000, gain up
  // to 80, and white balance from 10 to 255. Eleven nines exceed int but are still limited to
  // 4000.
  const Case cases[] = {
      {IDC_GAMMA_EDIT, "5", "SetGamma(10)", IDC_GAMMA_SLIDER, 10},
      {IDC_GAMMA_EDIT, "999", "SetGamma(250)", IDC_GAMMA_SLIDER, 250},
      {IDC_CONTRAST_EDIT, "101", "SetContrast(100)", IDC_CONTRAST_SLIDER, 100},
      {IDC_EXPOSURE_EDIT, "5000", "SetExposure(0,100,4000,20)", IDC_EXPOSURE_SLIDER, 4000},
      {IDC_EXPOSURE_EDIT, "0", "SetExposure(0,100,1,20)", IDC_EXPOSURE_SLIDER, 1},
      {IDC_EXPOSURE_EDIT, "99999999999", "SetExposure(0,100,4000,20)", IDC_EXPOSURE_SLIDER, 4000},
      {IDC_GAIN_EDIT, "81", "SetExposure(0,100,300,80)", IDC_GAIN_SLIDER, 80},
      {IDC_RED_EDIT, "3", "SetWhiteBalance(0,10,64,122)", IDC_RED_SLIDER, 10},
      {IDC_GREEN_EDIT, "256", "SetWhiteBalance(0,105,255,122)", IDC_GREEN_SLIDER, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " -> " + c.last);
    camera_ = RecordingCamera();
    Open();
    // Manual exposure is set for every case so that the exposure and gain edits accept typing. It
    // does not affect the other rows.
    ManualExposure();
    Type(c.edit, c.typed);
    const Calls calls = camera_.TakeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), c.last);
    EXPECT_EQ(Position(c.slider), c.position);
    // The text stays as typed, so the next keystroke edits what is shown.
    EXPECT_EQ(Text(c.edit), c.typed);
    frame_.reset();
  }
}

TEST_F(SetupPageTest, NonDigitsAreRefusedAndAnEmptyBoxAppliesNothing) {
  Open();
  // The x is refused as it is typed, so the box holds "42" and applies 42.
  Type(IDC_CONTRAST_EDIT, "4x2");
  EXPECT_EQ(Text(IDC_CONTRAST_EDIT), "42");
  EXPECT_EQ(camera_.TakeCalls().back(), "SetContrast(42)");
  // Setting the text by code still notifies the page. An empty box makes no call.
  SetDlgItemTextA(page_, IDC_CONTRAST_EDIT, "");
  EXPECT_EQ(camera_.TakeCalls(), Calls{});
}

TEST_F(SetupPageTest, SpinStepsMoveTheValueByOneWithinTheRange) {
  camera_.live.analogGain = 79;
  Open();
  ManualExposure();
  // Stepping up from 79 reaches 80, the top of the gain range.
  ut::StepUpDown(Control(IDC_GAIN_SPIN), 1);
  EXPECT_EQ(camera_.TakeCalls(), Calls{"SetExposure(0,100,300,80)"});
  EXPECT_EQ(Text(IDC_GAIN_EDIT), "80");
  // The top of the range holds.
  ut::StepUpDown(Control(IDC_GAIN_SPIN), 1);
  EXPECT_EQ(Text(IDC_GAIN_EDIT), "80");
  // Three steps down from 80 give 77, and the slider follows the edit box.
  ut::StepUpDown(Control(IDC_GAIN_SPIN), -3);
  EXPECT_EQ(Text(IDC_GAIN_EDIT), "77");
  EXPECT_EQ(camera_.TakeCalls().back(), "SetExposure(0,100,300,77)");
  EXPECT_EQ(Position(IDC_GAIN_SLIDER), 77);
  // Four digits without a thousands separator.
  ut::StepUpDown(Control(IDC_EXPOSURE_SPIN), 1);
  EXPECT_EQ(Text(IDC_EXPOSURE_EDIT), "301");
  Type(IDC_EXPOSURE_EDIT, "1999");
  ut::StepUpDown(Control(IDC_EXPOSURE_SPIN), 1);
  EXPECT_EQ(Text(IDC_EXPOSURE_EDIT), "2000");
  EXPECT_EQ(camera_.TakeCalls().back(), "SetExposure(0,100,2000,77)");
}

TEST_F(SetupPageTest, ButtonsInvertThePageCopyAndCallTheirOperation) {
  struct Case {
    int id;
    Calls calls;
  };
  // Each case starts from the camera defaults, so flips and enhancement start on and one click
  // sends 0. Every button, SAVE included, marks the page dirty.
  const Case cases[] = {
      {IDC_COLOR_ENHANCEMENT, {"SetSaturation(0,100)"}},
      {IDC_VFLIP, {"SetVFlip(0)"}},
      {IDC_HFLIP, {"SetHFlip(0)"}},
      {IDC_MONO, {"SetMonoMode(1)"}},
      {IDC_SPEED_HIGH, {"SetSpeed(1)"}},
      // An already selected radio button repeats its action.
      {IDC_SPEED_NORMAL, {"SetSpeed(0)"}},
      {IDC_60HZ, {"SetPowerFrequency(0)"}},
      {IDC_50HZ, {"SetPowerFrequency(1)"}},
      {IDC_SAVE, {"SaveSettings()"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    camera_ = RecordingCamera();
    Open();
    ClickControl(c.id);
    EXPECT_EQ(camera_.TakeCalls(), c.calls);
    EXPECT_TRUE(Dirty());
    frame_.reset();
  }
}

TEST_F(SetupPageTest, ColorEnhancementKeepsTheSaturationValueAndDisablesItsControls) {
  camera_.live.saturation = 140;
  Open();
  ClickControl(IDC_COLOR_ENHANCEMENT);
  // Turning enhancement off sends the kept value 140, and turning it back on sends 140 again.
  EXPECT_EQ(camera_.TakeCalls(), Calls{"SetSaturation(0,140)"});
  EXPECT_FALSE(Checked(IDC_COLOR_ENHANCEMENT));
  for (int id : {IDC_SATURATION_SLIDER, IDC_SATURATION_EDIT, IDC_SATURATION_SPIN}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  EXPECT_EQ(Text(IDC_SATURATION_EDIT), "140");
  ClickControl(IDC_COLOR_ENHANCEMENT);
  EXPECT_EQ(camera_.TakeCalls(), Calls{"SetSaturation(1,140)"});
  EXPECT_TRUE(Enabled(IDC_SATURATION_SLIDER));
}

TEST_F(SetupPageTest, DefaultAppliesTheListedValuesInOrderAndSaveStoresThem) {
  // Every field is moved away from its default, so each call below shows a default being restored.
  // Group 3 is IDC_GROUP_D, which stays selected.
  camera_.live = {.size = 2, .autoWhiteBalance = 0, .r = 200, .g = 20, .b = 30,
                  .autoExposure = 0, .target = 60, .exposureTime = 3000, .analogGain = 70,
                  .speed = 1, .gamma = 220, .contrast = 90, .enableSaturation = 0,
                  .saturation = 10, .mono = 1, .vflip = 0, .hflip = 0, .fiftyHertz = 0};
  camera_.group = 3;
  Open();
  ClickControl(IDC_DEFAULT);
  EXPECT_EQ(camera_.TakeCalls(),
            (Calls{"SetGamma(100)", "SetContrast(30)", "SetSaturation(1,100)",
                   "SetWhiteBalance(0,105,64,122)", "SetWhiteBalance(0,105,64,122)",
                   "SetWhiteBalance(0,105,64,122)", "SetSpeed(0)", "SetVFlip(1)", "SetHFlip(1)",
                   "SetMonoMode(0)", "SetPowerFrequency(1)", "SetExposure(1,100,300,20)",
                   "SetExposure(1,100,300,20)"}));
  // The page shows the defaults; the group selection does not change.
  EXPECT_EQ(Text(IDC_GAMMA_EDIT), "100");
  EXPECT_EQ(Text(IDC_EXPOSURE_EDIT), "300");
  EXPECT_TRUE(Checked(IDC_AUTO_EXPOSURE));
  EXPECT_TRUE(Checked(IDC_COLOR_ENHANCEMENT));
  EXPECT_TRUE(Checked(IDC_SPEED_NORMAL));
  EXPECT_FALSE(Checked(IDC_SPEED_HIGH));
  EXPECT_TRUE(Checked(IDC_50HZ));
  EXPECT_TRUE(Checked(IDC_GROUP_D));

  ClickControl(IDC_SAVE);
  EXPECT_EQ(camera_.TakeCalls(), Calls{"SaveSettings()"});
}

TEST_F(SetupPageTest, GroupRadioLoadsTheGroupReadsItBackAndReappliesIt) {
  // stored[1] is group B. Fields not set here keep their defaults, so saturation is reapplied as 1
  // and 100.
  camera_.stored[1].gamma = 150;
  camera_.stored[1].contrast = 70;
  camera_.stored[1].autoExposure = 0;
  camera_.stored[1].exposureTime = 2500;
  camera_.stored[1].r = 90;
  camera_.stored[1].hflip = 0;
  camera_.stored[1].speed = 1;
  Open();
  ClickControl(IDC_GROUP_B);
  // The calls are SetParameterGroup, then ten getters without GetParameterGroup, then the values
  // that were read are applied.
  EXPECT_EQ(camera_.TakeCalls(),
            (Calls{"SetParameterGroup(1)", "GetGamma()", "GetSaturation()", "GetContrast()",
                   "GetExposure()", "GetWhiteBalance()", "GetMonoMode()", "GetVFlip()",
                   "GetHFlip()", "GetSpeed()", "GetPowerFrequency()", "SetGamma(150)",
                   "SetContrast(70)", "SetSaturation(1,100)",
                   "SetExposure(0,100,2500,20)", "SetExposure(0,100,2500,20)",
                   "SetWhiteBalance(0,90,64,122)", "SetWhiteBalance(0,90,64,122)",
                   "SetWhiteBalance(0,90,64,122)"}));
  EXPECT_EQ(Text(IDC_GAMMA_EDIT), "150");
  EXPECT_EQ(Position(IDC_GAMMA_SLIDER), 150);
  EXPECT_EQ(Text(IDC_EXPOSURE_EDIT), "2500");
  EXPECT_FALSE(Checked(IDC_AUTO_EXPOSURE));
  EXPECT_TRUE(Enabled(IDC_EXPOSURE_SLIDER));
  EXPECT_FALSE(Checked(IDC_HFLIP));
  EXPECT_TRUE(Checked(IDC_SPEED_HIGH));
  EXPECT_TRUE(Checked(IDC_GROUP_B));
  EXPECT_FALSE(Checked(IDC_GROUP_A));
}

TEST_F(SetupPageTest, ClickingTheActiveGroupKeepsUnsavedChangesAndReappliesThem) {
  Open();
  Type(IDC_GAMMA_EDIT, "140");
  camera_.TakeCalls();
  ClickControl(IDC_GROUP_A);
  const Calls calls = camera_.TakeCalls();
  ASSERT_GE(calls.size(), 12u);
  // Index 0 is SetParameterGroup and indices 1 to 10 are the getters. Index 11, the first setter,
  // carries the typed 140.
  EXPECT_EQ(calls[0], "SetParameterGroup(0)");
  EXPECT_EQ(calls[11], "SetGamma(140)");
  EXPECT_EQ(Text(IDC_GAMMA_EDIT), "140");
  EXPECT_TRUE(Checked(IDC_GROUP_A));
}

TEST_F(SetupPageTest, OneShotWhiteBalancePollsUntilTheFrameThreadAnswers) {
  // The camera answers on the third poll. The request keeps red at 200, then the answered gains
  // 90, 64 and 140 are applied three times.
  camera_.answerAfterPolls = 3;
  camera_.live.r = 200;
  Open();
  ClickControl(IDC_AWB_ONCE);
  EXPECT_EQ(camera_.TakeCalls(),
            (Calls{"SetWhiteBalance(1,200,64,122)", "GetWhiteBalance()", "GetWhiteBalance()",
                   "GetWhiteBalance()", "SetWhiteBalance(0,90,64,140)",
                   "SetWhiteBalance(0,90,64,140)", "SetWhiteBalance(0,90,64,140)"}));
  EXPECT_EQ(Text(IDC_RED_EDIT), "90");
  EXPECT_EQ(Text(IDC_BLUE_EDIT), "140");
  EXPECT_EQ(Position(IDC_RED_SLIDER), 90);
  EXPECT_EQ(Position(IDC_BLUE_SLIDER), 140);
  // The page takes input again.
  Type(IDC_GREEN_EDIT, "70");
  EXPECT_EQ(camera_.TakeCalls().back(), "SetWhiteBalance(0,90,70,140)");
}

TEST_F(SetupPageTest, OneShotWhiteBalanceGivesUpAfterTwoThousandPollsAndLeavesTheRequestSet) {
  Open();
  ClickControl(IDC_AWB_ONCE);
  const Calls calls = camera_.TakeCalls();
  // With no answer there is one request, 2000 polls and three applies. calls[2000] is the last
  // poll, and the applies still carry the flag 1 and the unchanged gains.
  ASSERT_EQ(calls.size(), 1u + 2000u + 3u);
  EXPECT_EQ(calls.front(), "SetWhiteBalance(1,105,64,122)");
  EXPECT_EQ(calls[2000], "GetWhiteBalance()");
  EXPECT_EQ(calls.back(), "SetWhiteBalance(1,105,64,122)");
}

TEST_F(SetupPageTest, ConnectionFailuresLeaveThePageUnconnected) {
  Ref<IPropertyPage> page;
  ASSERT_EQ(CoCreateInstance(CLSID_SetupPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                             page.PutVoid()),
            S_OK);
  IUnknown* none = nullptr;
  // A null object is refused with E_POINTER. An object without IVireo gets E_NOINTERFACE, and
  // nullInterface gets E_FAIL.
  EXPECT_EQ(page->SetObjects(1, &none), E_POINTER);

  // An object without IVireo (the sample grabber filter).
  Ref<IUnknown> grabber;
  ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             grabber.PutVoid()),
            S_OK);
  IUnknown* object = grabber.Get();
  EXPECT_EQ(page->SetObjects(1, &object), E_NOINTERFACE);

  camera_.nullInterface = true;
  object = &camera_;
  EXPECT_EQ(page->SetObjects(1, &object), E_FAIL);
  EXPECT_EQ(page->Help(nullptr), E_NOTIMPL);
  EXPECT_EQ(page->TranslateAccelerator(nullptr), E_NOTIMPL);
  // A count of 0 with no objects disconnects the page and succeeds.
  EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
}

TEST_F(SetupPageTest, PageInfoHasTheTitleWithItsLeadingBlankAndTheTemplateSize) {
  Open();
  PROPPAGEINFO info{};
  ASSERT_EQ(frame_->Page(0)->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::wstring(info.pszTitle), L" SETUP");
  // The caller owns the title string and frees it with CoTaskMemFree.
  CoTaskMemFree(info.pszTitle);
  // 261 × 310 dialog units of the template's font, and the frame shows the
  // page at that size.
  RECT units = {0, 0, 261, 310};
  // MapDialogRect converts 261 by 310 dialog units to pixels using the page's font. Both
  // PROPPAGEINFO and the shown window must equal the result.
  ASSERT_TRUE(MapDialogRect(page_, &units));
  EXPECT_EQ(info.size.cx, units.right);
  EXPECT_EQ(info.size.cy, units.bottom);
  RECT shown{};
  GetWindowRect(page_, &shown);
  EXPECT_EQ(shown.right - shown.left, units.right);
  EXPECT_EQ(shown.bottom - shown.top, units.bottom);
}

TEST_F(SetupPageTest, DisconnectionReleasesTheCamera) {
  // The count is taken before Open. A connected page holds at least one more reference, and
  // resetting the frame must return the count exactly to this value.
  const ULONG before = camera_.References();
  Open();
  EXPECT_GT(camera_.References(), before);
  frame_.reset();
  EXPECT_EQ(camera_.References(), before);
}

}  // namespace
}  // namespace vireo::settingspage_test
