// The source dialog as a user meets it: shown at MSG_ENABLEDS, Capture
// enabled by the first frame, Capture and the close box telling the
// application through the manager, the resolution list and the RGB/BGR box.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/twain/twain_fixture.h"
#include "twain.h"
#include "vireo/testing/user_testing.h"

namespace vireo::twain_test {
namespace {

constexpr int kResolutionList = 1132;
constexpr int kCaptureButton = 1134;
constexpr int kRgbBgrBox = 1136;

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
