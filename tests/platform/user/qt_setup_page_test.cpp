// The camera settings page's templates (English and Chinese) under the Qt
// display, offscreen: all 59 controls at their template places, and the
// Chinese captions drawn with real glyphs.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <iterator>
#include <string>
#include <vector>

#include "settingspage/setup_page_template.h"
#include "vireo/testing/user_testing.h"
#include "vireo/user/display_backend.h"
#include "vireo/win32/resources.h"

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

namespace {

constexpr vireo::win32::DialogResource kPages[] = {vireo::settingspage::kSetupPageEnglish,
                                                   vireo::settingspage::kSetupPageChinese};
constexpr vireo::win32::ModuleResources kResources = {.dialogs = kPages};

INT_PTR CALLBACK PageProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

bool SameClass(const char* a, const char* b) {
  return strcasecmp(a, b) == 0;
}

// The page's children in creation (template) order.
std::vector<HWND> Children(HWND page) {
  std::vector<HWND> out;
  for (HWND h = GetWindow(page, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
    out.push_back(h);
  }
  return out;
}

RECT Pixels(HWND page, short x, short y, short cx, short cy) {
  // Position and size map separately, as a dialog places its items.
  RECT r{x, y, cx, cy};
  MapDialogRect(page, &r);
  return RECT{r.left, r.top, r.left + r.right, r.top + r.bottom};
}

class QtSetupPageTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    display_ = vireo::user::UseQtDisplay();
    ASSERT_NE(display_, nullptr);
    instance_ = GetModuleHandleA(nullptr);
    vireo::win32::RegisterModuleResources(instance_, &kResources);
    // A frame as a property frame hosts the page.
    frame_ = CreateWindowExA(0, "#32770", "Camera settings", WS_POPUP | WS_CAPTION | WS_VISIBLE,
                             20, 20, 460, 560, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame_, nullptr);
    page_ = CreateDialogParamA(instance_, MAKEINTRESOURCEA(kPages[GetParam()].id), frame_,
                               PageProc, 0);
    ASSERT_NE(page_, nullptr);
    SetWindowPos(page_, nullptr, 6, 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    vireo::testing::ProcessPendingMessages();
  }
  void TearDown() override {
    if (frame_ != nullptr) DestroyWindow(frame_);
    vireo::testing::ProcessPendingMessages();
    vireo::win32::UnregisterModuleResources(instance_, &kResources);
  }
  const vireo::win32::DialogResource& Template() const { return kPages[GetParam()]; }

  vireo::user::DisplayBackend* display_ = nullptr;
  HINSTANCE instance_ = nullptr;
  HWND frame_ = nullptr;
  HWND page_ = nullptr;
};

TEST_P(QtSetupPageTest, All59ControlsAreShownAtTheirTemplatePlaces) {
  const auto& items = Template().items;
  std::vector<HWND> children = Children(page_);
  ASSERT_EQ(children.size(), 59u);
  ASSERT_EQ(std::size(items), 59u);
  auto page = display_->ShownRect(page_);
  ASSERT_TRUE(page.has_value());
  for (size_t i = 0; i < children.size(); ++i) {
    const vireo::win32::DialogItemResource& item = items[i];
    SCOPED_TRACE(std::to_string(i) + ": " + item.className + " " +
                 (item.text != nullptr ? item.text : ""));
    auto shown = display_->ShownRect(children[i]);
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(vireo::testing::IsEffectivelyVisible(children[i]));
    // In the page's coordinates.
    RECT r{shown->left - page->left, shown->top - page->top, shown->right - page->left,
           shown->bottom - page->top};
    RECT want = Pixels(page_, item.x, item.y, item.cx, item.cy);
    EXPECT_EQ(r.top, want.top);
    EXPECT_EQ(r.bottom - r.top, want.bottom - want.top);
    if (SameClass(item.className, UPDOWN_CLASSA)) {
      // UDS_ALIGNRIGHT: inside its buddy's template rectangle, at the right end.
      const vireo::win32::DialogItemResource& buddy = items[i - 1];
      RECT buddyRect = Pixels(page_, buddy.x, buddy.y, buddy.cx, buddy.cy);
      EXPECT_EQ(r.right, buddyRect.right);
      EXPECT_EQ(r.right - r.left, want.right - want.left);
    } else if (i + 1 < children.size() && SameClass(items[i + 1].className, UPDOWN_CLASSA) &&
               (items[i + 1].style & UDS_ALIGNRIGHT)) {
      // The buddy gives its right end to the up-down.
      RECT spin = Pixels(page_, items[i + 1].x, 0, items[i + 1].cx, 0);
      EXPECT_EQ(r.left, want.left);
      EXPECT_EQ(r.right, want.right - (spin.right - spin.left));
    } else {
      EXPECT_EQ(r.left, want.left);
      EXPECT_EQ(r.right, want.right);
    }
  }
}

TEST_P(QtSetupPageTest, CaptionsAreDrawnWithRealGlyphs) {
  auto image = display_->RenderWindow(page_);
  ASSERT_TRUE(image.has_value());
  auto page = display_->ShownRect(page_);
  ASSERT_TRUE(page.has_value());
  const std::uint32_t background = image->pixels.back();
  int captions = 0;
  for (HWND child : Children(page_)) {
    std::string text = vireo::testing::ControlText(child);
    char className[64] = {};
    GetClassNameA(child, className, sizeof(className));
    if (text.empty() || SameClass(className, "Edit")) continue;
    SCOPED_TRACE(text);
    ++captions;
    EXPECT_EQ(display_->MissingGlyphs(child), 0);
    auto shown = display_->ShownRect(child);
    ASSERT_TRUE(shown.has_value());
    int ink = 0;
    for (int y = shown->top - page->top; y < shown->bottom - page->top; ++y) {
      for (int x = shown->left - page->left; x < shown->right - page->left; ++x) {
        if (image->pixels[static_cast<size_t>(y) * image->width + x] != background) ++ink;
      }
    }
    EXPECT_GT(ink, 10) << "something is drawn where the caption is";
  }
  EXPECT_GE(captions, 9) << "the nine number rows have labels at least";
}

INSTANTIATE_TEST_SUITE_P(Languages, QtSetupPageTest, ::testing::Values(0, 1),
                         [](const auto& info) {
                           return info.param == 0 ? std::string("English")
                                                  : std::string("Chinese");
                         });

}  // namespace
