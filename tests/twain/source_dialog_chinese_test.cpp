// The source dialog and its settings sheet for a Simplified Chinese user
// (LANG=zh_CN.UTF-8, set before the source is first loaded): dialog 1130,
// the sheet's Chinese caption and page title, and the Chinese settings page.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "settingspage/setup_page_ids.h"
#include "tests/twain/twain_fixture.h"
#include "twain.h"
#include "vireo/testing/user_testing.h"

namespace vireo::twain_test {
namespace {

namespace ut = vireo::testing;

constexpr int kResolutionList = 1132;
constexpr int kGroupFrame = 1133;
constexpr int kCaptureButton = 1134;
constexpr int kSettingsButton = 1135;
constexpr int kRgbBgrBox = 1136;
constexpr int kPreviewButton = 1137;

class ChineseSourceDialogTest : public TwainFixture {
 public:
  static void SetUpTestSuite() {
    // The test runner fixes LC_ALL for a predictable language; this suite
    // is a Chinese user's session.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "zh_CN.UTF-8", 1);
  }

 protected:
  void SetUp() override {
    TwainFixture::SetUp();
    OpenSource();
    RegisterCallback();
  }

  HWND ShowDialog() {
    EXPECT_EQ(Enable(true), TWRC_SUCCESS);
    for (HWND window : ut::VisibleTopLevelWindows()) {
      if (GetDlgItem(window, kPreviewButton) != nullptr) return window;
    }
    ADD_FAILURE() << "no source dialog on the screen";
    return nullptr;
  }
};

TEST_F(ChineseSourceDialogTest, UserLanguageIsSimplifiedChinese) {
  ASSERT_EQ(GetUserDefaultLangID(), 0x0804);
}

TEST_F(ChineseSourceDialogTest, DialogComesFromTheChineseTemplate) {
  HWND dialog = ShowDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ut::ControlText(dialog), "Vireo Camera (USB2.0)");
  struct Control {
    int id;
    const char* text;
  };
  for (const Control& c : {Control{kSettingsButton, "设置(&S)..."},
                           Control{kCaptureButton, "捕获(&C)"}, Control{kRgbBgrBox, "RGB/BGR"}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ut::ControlText(GetDlgItem(dialog, c.id)), c.text);
  }
  // The Chinese template's own places: the list and the frame sit where
  // dialog 1130 puts them, not where 1131 does (2, 4 and 2, 24).
  RECT list{}, frame{};
  GetWindowRect(GetDlgItem(dialog, kResolutionList), &list);
  GetWindowRect(GetDlgItem(dialog, kGroupFrame), &frame);
  POINT origin{0, 0};
  ClientToScreen(dialog, &origin);
  EXPECT_GT(list.left - origin.x, frame.left - origin.x) << "list at x 4, frame at x 3";
  EXPECT_LT(list.top - origin.y, frame.top - origin.y);
  // The list has the same three sizes in either language.
  HWND sizes = GetDlgItem(dialog, kResolutionList);
  EXPECT_EQ(SendMessageA(sizes, CB_GETCOUNT, 0, 0), 3);
}

// What the person saw in the open sheet.
struct SheetView {
  HWND sheet = nullptr;
  std::string caption;
  std::string tab;
  std::vector<std::string> captions;
};

TEST_F(ChineseSourceDialogTest, SettingsSheetShowsTheChineseCaptionTitleAndPage) {
  HWND dialog = ShowDialog();
  ASSERT_NE(dialog, nullptr);
  SheetView view;
  ut::SetModalLoopHook([&](HWND sheet) {
    view.sheet = sheet;
    view.caption = ut::ControlText(sheet);
    HWND tabs = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
    char text[64] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(tabs, TCM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    view.tab = text;
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    for (int id : {IDC_AUTO_EXPOSURE, IDC_SAVE, IDC_GROUP_A, IDC_MONO}) {
      view.captions.push_back(ut::ControlText(GetDlgItem(page, id)));
    }
    ut::PressKey(VK_ESCAPE, ut::kNoModifier, sheet);
  });
  ut::Click(GetDlgItem(dialog, kSettingsButton));
  ut::SetModalLoopHook(nullptr);
  ASSERT_NE(view.sheet, nullptr) << "Settings opened no sheet";
  EXPECT_FALSE(IsWindow(view.sheet));
  // String 5 is the Chinese sheet caption, string 120 the Chinese page title.
  EXPECT_EQ(view.caption, "Vireo 设置");
  EXPECT_EQ(view.tab, " 设置");
  // Template 143: its captions, not the English template's "AE", "SAVE" ...
  ASSERT_EQ(view.captions.size(), 4u);
  EXPECT_EQ(view.captions[0], "自动曝光");
  EXPECT_EQ(view.captions[1], "保存");
  for (const std::string& caption : view.captions) {
    SCOPED_TRACE(caption);
    EXPECT_FALSE(caption.empty());
    bool ascii = true;
    for (unsigned char c : caption) ascii &= c < 0x80;
    EXPECT_FALSE(ascii) << "an English caption on the Chinese page";
  }
  EXPECT_TRUE(Notifications().empty()) << "the sheet's Esc is not the dialog's";
}

}  // namespace
}  // namespace vireo::twain_test
