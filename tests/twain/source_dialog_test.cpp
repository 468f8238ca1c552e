// The source dialog as a user meets it: shown at MSG_ENABLEDS, Capture
// enabled by the first frame, Capture and the close box telling the
// application through the manager, the resolution list and the RGB/BGR box.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "settingspage/setup_page_ids.h"
#include "tests/twain/twain_fixture.h"
#include "twain.h"
#include "vireo/testing/user_testing.h"

namespace vireo::twain_test {
namespace {

constexpr int kResolutionList = 1132;
constexpr int kCaptureButton = 1134;
constexpr int kSettingsButton = 1135;
constexpr int kRgbBgrBox = 1136;
// The sensor's exposure time register, in rows.
constexpr std::uint16_t kExposureRegister = 0x09;

class SourceDialogTest : public TwainFixture {
 protected:
  void SetUp() override {
    TwainFixture::SetUp();
    vireo::testing::TakeMessageBoxRecords();
    OpenSource();
    RegisterCallback();
  }

  HWND ShowDialog() {
    EXPECT_EQ(Enable(true), TWRC_SUCCESS);
    std::vector<HWND> windows = vireo::testing::VisibleTopLevelWindows();
    for (HWND window : windows) {
      char caption[64] = {};
      GetWindowTextA(window, caption, sizeof caption);
      if (std::string(caption) == "Vireo USB2.0 Camera") return window;
    }
    ADD_FAILURE() << "no source dialog on the screen";
    return NULL;
  }

  // Runs the application's loop until `done` or about ten seconds.
  template <typename Done>
  bool PumpUntil(Done&& done) {
    for (int i = 0; i < 1000; ++i) {
      vireo::testing::ProcessPendingMessages();
      if (done()) return true;
      Sleep(10);
    }
    return false;
  }

  // Waits on a helper thread (the person) until `done`, at most about ten
  // seconds; the sheet's loop on the test thread runs meanwhile.
  template <typename Done>
  static bool WaitFor(Done&& done) {
    for (int i = 0; i < 1000; ++i) {
      if (done()) return true;
      Sleep(10);
    }
    return false;
  }

  // What a person saw in an open settings sheet.
  struct SheetView {
    HWND sheet = nullptr;
    bool ownerDisabled = false;
    bool captureEnabledAtStart = false;
    std::string caption;
    std::string tab;
    UINT autoExposure = 0;
    std::string exposureText;
  };

  static SheetView LookAt(HWND sheet, HWND dialog) {
    SheetView view;
    view.sheet = sheet;
    view.ownerDisabled = !IsWindowEnabled(dialog);
    view.captureEnabledAtStart = IsWindowEnabled(GetDlgItem(dialog, kCaptureButton)) != 0;
    view.caption = vireo::testing::ControlText(sheet);
    HWND tabs = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
    char text[64] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(tabs, TCM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    view.tab = text;
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    view.autoExposure = vireo::testing::CheckState(GetDlgItem(page, IDC_AUTO_EXPOSURE));
    view.exposureText = vireo::testing::ControlText(GetDlgItem(page, IDC_EXPOSURE_EDIT));
    return view;
  }
};

TEST_F(SourceDialogTest, CaptureIsEnabledByTheFirstFrameAndAnnouncesTheTransfer) {
  HWND dialog = ShowDialog();
  ASSERT_NE(dialog, nullptr);
  HWND capture = GetDlgItem(dialog, kCaptureButton);
  TW_IMAGEINFO info{};
  EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);  // state 5
  EXPECT_EQ(Status(), TWCC_SEQERROR);
  ASSERT_TRUE(PumpUntil([&] { return vireo::testing::IsEffectivelyEnabled(capture); }));
  EXPECT_TRUE(Notifications().empty());
  vireo::testing::Click(capture);
  vireo::testing::ProcessPendingMessages();
  EXPECT_EQ(Notifications(), std::vector<TW_UINT16>{MSG_XFERREADY});
  HGLOBAL bitmap = NativeTransfer();  // state 6 now
  ASSERT_NE(bitmap, nullptr);
  GlobalFree(bitmap);
  // Capture in state 7 announces again and goes back to 6.
  vireo::testing::Click(capture);
  vireo::testing::ProcessPendingMessages();
  EXPECT_EQ(Notifications().size(), 2u);
  EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
}

TEST_F(SourceDialogTest, CloseBoxAsksTheApplicationAndLeavesTheDialogOpen) {
  HWND dialog = ShowDialog();
  ASSERT_NE(dialog, nullptr);
  vireo::testing::PressCloseBox(dialog);
  vireo::testing::ProcessPendingMessages();
  EXPECT_EQ(Notifications(), std::vector<TW_UINT16>{MSG_CLOSEDSREQ});
  EXPECT_TRUE(IsWindow(dialog));
  ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui_), TWRC_SUCCESS);
  EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(SourceDialogTest, ResolutionListChangesTheNextTransfer) {
  HWND dialog = ShowDialog();
  ASSERT_NE(dialog, nullptr);
  HWND list = GetDlgItem(dialog, kResolutionList);
  EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 1);  // the stored 1024 × 768
  vireo::testing::PickComboEntry(list, 2);
  HWND capture = GetDlgItem(dialog, kCaptureButton);
  ASSERT_TRUE(PumpUntil([&] { return vireo::testing::IsEffectivelyEnabled(capture); }));
  vireo::testing::Click(capture);
  vireo::testing::ProcessPendingMessages();
  HGLOBAL bitmap = NativeTransfer();
  ASSERT_NE(bitmap, nullptr);
  const BYTE* dib = static_cast<const BYTE*>(GlobalLock(bitmap));
  LONG width = 0, height = 0;
  std::memcpy(&width, dib + 4, 4);
  std::memcpy(&height, dib + 8, 4);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  GlobalUnlock(bitmap);
  GlobalFree(bitmap);
}

TEST_F(SourceDialogTest, RgbBgrBoxIsRememberedAcrossSessions) {
  HWND dialog = ShowDialog();
  ASSERT_NE(dialog, nullptr);
  HWND box = GetDlgItem(dialog, kRgbBgrBox);
  EXPECT_EQ(vireo::testing::CheckState(box), static_cast<UINT>(BST_CHECKED));
  vireo::testing::Click(box);
  vireo::testing::ProcessPendingMessages();
  EXPECT_EQ(vireo::testing::CheckState(box), static_cast<UINT>(BST_UNCHECKED));
  ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui_), TWRC_SUCCESS);
  CloseSource();
  OpenSource();
  dialog = ShowDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(vireo::testing::CheckState(GetDlgItem(dialog, kRgbBgrBox)),
            static_cast<UINT>(BST_UNCHECKED));
}

TEST_F(SourceDialogTest, MissingCameraIsReportedOnceAndCaptureStaysDisabled) {
  vireo::sim::SimCamera::Default().Unplug();
  HWND dialog = ShowDialog();
  ASSERT_NE(dialog, nullptr);
  std::vector<vireo::testing::MessageBoxRecord> boxes;
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& record : vireo::testing::TakeMessageBoxRecords()) boxes.push_back(record);
    return !boxes.empty();
  }));
  for (int i = 0; i < 20; ++i) {
    vireo::testing::ProcessPendingMessages();
    Sleep(5);
  }
  for (auto& record : vireo::testing::TakeMessageBoxRecords()) boxes.push_back(record);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Failed to preview Vireo!");
  EXPECT_EQ(boxes[0].owner, dialog);
  EXPECT_FALSE(vireo::testing::IsEffectivelyEnabled(GetDlgItem(dialog, kCaptureButton)));
}

}  // namespace
}  // namespace vireo::twain_test

namespace vireo::twain_test {
namespace {

TEST_F(SourceDialogTest, SetupFileAsksTheUserAndOnlyReportsTheChoice) {
  const std::string chosen =
      (std::filesystem::path(vireo::testing::PlatformRoot()) / "chosen").string();
  vireo::testing::ScriptFileDialogAnswers({chosen, std::nullopt});
  TW_SETUPFILEXFER setup{};
  ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &setup), TWRC_SUCCESS);
  EXPECT_EQ(std::string(setup.FileName), chosen + ".bmp");
  EXPECT_EQ(Value(setup.Format), TWFF_BMP);
  std::vector<vireo::testing::FileDialogRecord> records = vireo::testing::TakeFileDialogRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].title, "Save Image File");
  EXPECT_EQ(records[0].defaultExtension, "bmp");
  EXPECT_EQ(records[0].filter,
            (std::vector<std::string>{"Image Files", "*.bmp", "All Files", "*.*"}));
  EXPECT_EQ(records[0].owner, nullptr);
  EXPECT_TRUE(records[0].save);
  // The choice was only reported: no file, and nothing to transfer into.
  EXPECT_FALSE(std::filesystem::exists(chosen + ".bmp"));
  // Cancel: a failure without a condition code of its own.
  Status();
  EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETDEFAULT, &setup), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_SUCCESS);
}

}  // namespace
}  // namespace vireo::twain_test

namespace vireo::twain_test {
namespace {

// Settings opens the modal sheet over the running preview: the dialog is
// disabled while it is up, frames keep arriving and painting, and what the
// person changes on the page reaches the sensor at once and stays with the
// camera object.
TEST_F(SourceDialogTest, SettingsSheetChangesTheCameraWhileThePreviewRuns) {
  HWND dialog = ShowDialog();
  ASSERT_NE(dialog, nullptr);
  HWND capture = GetDlgItem(dialog, kCaptureButton);
  auto& camera = vireo::sim::SimCamera::Default();

  SheetView first;
  std::thread person;
  std::atomic<bool> personDone{false};
  std::atomic<bool> framesDuringSheet{false};
  std::atomic<int> afterDrag{-1};
  std::atomic<int> afterTyping{-1};
  vireo::testing::SetModalLoopHook([&](HWND sheet) {
    first = LookAt(sheet, dialog);
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    person = std::thread([&, sheet, page] {
      // The first frame needs the sensor's settling time, so the sheet is up
      // before it; Capture is enabled only when its message is handled.
      framesDuringSheet = WaitFor([&] { return IsWindowEnabled(capture) != 0; });
      // Stored settings of an earlier session may already have it off.
      if (first.autoExposure == BST_CHECKED) {
        vireo::testing::Click(GetDlgItem(page, IDC_AUTO_EXPOSURE));
      }
      vireo::testing::DragSlider(GetDlgItem(page, IDC_EXPOSURE_SLIDER), 2500);
      afterDrag = camera.Register(kExposureRegister);
      vireo::testing::TypeText(GetDlgItem(page, IDC_EXPOSURE_EDIT), "1234");
      afterTyping = camera.Register(kExposureRegister);
      vireo::testing::Click(GetDlgItem(sheet, IDOK));
      personDone = true;
    });
  });
  vireo::testing::Click(GetDlgItem(dialog, kSettingsButton));
  vireo::testing::SetModalLoopHook(nullptr);
  while (!personDone) {
    vireo::testing::ProcessPendingMessages();
    std::this_thread::yield();
  }
  person.join();

  ASSERT_NE(first.sheet, nullptr) << "Settings opened no sheet";
  EXPECT_FALSE(IsWindow(first.sheet));
  EXPECT_TRUE(first.ownerDisabled);
  EXPECT_TRUE(IsWindowEnabled(dialog)) << "the dialog is enabled again after OK";
  EXPECT_EQ(first.caption, "Vireo Settings");
  EXPECT_EQ(first.tab, " SETUP");
  // The first frame normally comes only after the sheet is up (the sensor's
  // settling time); then the frame that enabled Capture was delivered by the
  // sheet's loop. A machine slow enough to open the sheet later proves it
  // with nothing, and is not held against the source.
  if (!first.captureEnabledAtStart) {
    EXPECT_TRUE(framesDuringSheet) << "no frame reached the dialog while the sheet was up";
  }
  EXPECT_EQ(afterDrag.load(), 2500);
  EXPECT_EQ(afterTyping.load(), 1234);
  EXPECT_EQ(camera.Register(kExposureRegister), 1234);

  // A second sheet reads the camera object's current values; Esc leaves them.
  SheetView second;
  vireo::testing::SetModalLoopHook([&](HWND sheet) {
    second = LookAt(sheet, dialog);
    vireo::testing::PressKey(VK_ESCAPE, vireo::testing::kNoModifier, sheet);
  });
  vireo::testing::Click(GetDlgItem(dialog, kSettingsButton));
  vireo::testing::SetModalLoopHook(nullptr);
  ASSERT_NE(second.sheet, nullptr);
  EXPECT_FALSE(IsWindow(second.sheet));
  EXPECT_EQ(second.autoExposure, static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(second.exposureText, "1234");
  EXPECT_EQ(camera.Register(kExposureRegister), 1234);
  EXPECT_TRUE(IsWindowEnabled(dialog));
  EXPECT_TRUE(Notifications().empty()) << "the sheet's Esc is not the dialog's";
}

}  // namespace
}  // namespace vireo::twain_test
