// The property pages under a Simplified Chinese user (LANG=zh_CN.UTF-8, set
// before the module is first loaded): the module loads its Chinese
// templates and titles.
#include <gtest/gtest.h>
#include <objbase.h>
#include <ocidl.h>
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "dshow/size_page_ids.h"
#include "settingspage/setup_page_ids.h"
#include "tests/dshow/filter_fixture.h"
#include "vireo/testing/property_frame.h"
#include "vireo/testing/user_testing.h"

namespace vireo::dshow_test {
namespace {

namespace ut = vireo::testing;

class ChinesePagesTest : public FilterTest {
 public:
  static void SetUpTestSuite() {
    // The test runner fixes LC_ALL for a predictable language; this suite
    // is a Chinese user's session.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "zh_CN.UTF-8", 1);
    FilterTest::SetUpTestSuite();
  }
};

TEST_F(ChinesePagesTest, UserLanguageIsSimplifiedChinese) {
  ASSERT_EQ(GetUserDefaultLangID(), 0x0804);
}

TEST_F(ChinesePagesTest, PagesShowTheChineseTemplatesAndTitles) {
  Ref<IBaseFilter> filter = CreateFilter();
  ASSERT_TRUE(filter);
  Ref<IPin> pin = OutputPin(filter.Get());
  HRESULT hr = E_FAIL;
  std::unique_ptr<ut::PropertyFrameDriver> frame = ut::OpenPropertyFrame(
      nullptr, L"Camera", {{CLSID_SetupPage, {filter.Get()}}, {CLSID_SizePropertyPage, {pin.Get()}}},
      &hr);
  ASSERT_EQ(hr, S_OK);
  ut::Click(GetDlgItem(frame->Window(), ut::kFrameFirstTab + 1));

  struct Case {
    size_t page;
    const wchar_t* title;
    int cx, cy;  // dialog units of the Chinese template
  };
  const Case cases[] = {{0, L" 设置", 261, 301}, {1, L"视频尺寸", 153, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    HWND window = frame->PageWindow(c.page);
    ASSERT_NE(window, nullptr);
    PROPPAGEINFO info{};
    ASSERT_EQ(frame->Page(c.page)->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.pszTitle), c.title);
    CoTaskMemFree(info.pszTitle);
    RECT units = {0, 0, c.cx, c.cy};
    ASSERT_TRUE(MapDialogRect(window, &units));
    EXPECT_EQ(info.size.cx, units.right);
    EXPECT_EQ(info.size.cy, units.bottom);
    // The tab shows the title.
    EXPECT_EQ(ut::ControlText(GetDlgItem(frame->Window(), ut::kFrameFirstTab +
                                                              static_cast<int>(c.page))),
              c.page == 0 ? " 设置" : "视频尺寸");
  }
  HWND setup = frame->PageWindow(0);
  EXPECT_EQ(ut::ControlText(GetDlgItem(setup, IDC_SAVE)), "保存");
  EXPECT_EQ(ut::ControlText(GetDlgItem(setup, IDC_DEFAULT)), "默认");
  EXPECT_EQ(ut::ControlText(GetDlgItem(setup, IDC_AWB_ONCE)), "一次白平衡");
  EXPECT_EQ(ut::ControlText(GetDlgItem(setup, IDC_GROUP_A)), "A组");
  EXPECT_NE(ut::FindControlByText(setup, "伽玛"), nullptr);
  EXPECT_EQ(ut::ControlText(GetDlgItem(frame->PageWindow(1), IDC_SIZE_640)), "640 * 480");

  // The Chinese page works as the English one does.
  ut::TypeText(GetDlgItem(setup, IDC_GAMMA_EDIT), "130");
  Ref<IVireo> vireo = Query<IVireo>(filter.Get(), IID_IVireo);
  BYTE gamma = 0;
  vireo->GetGamma(&gamma);
  EXPECT_EQ(gamma, 130);
  frame.reset();
}

}  // namespace
}  // namespace vireo::dshow_test
