// The Qt display, offscreen: widgets at the template's places, Chinese
// captions drawn with real glyphs, surfaces shown as they are drawn, a click
// on a widget handled by the dialog as injected input is, and screenshots.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dialog_fixture.h"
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

namespace vireo::user_test {
namespace {

using vireo::user::DisplayBackend;

// Captions in the Chinese dialog font; the last one is a private-use
// character no font draws, to show that the glyph check can fail.
constexpr vireo::win32::DialogItemResource kChineseItems[] = {
    {"Static", "伽马", 1, SS_LEFT | WS_VISIBLE, 0, 4, 6, 40, 10},
    {"Button", "彩色增强", 2, BS_AUTOCHECKBOX | WS_VISIBLE | WS_TABSTOP, 0, 4, 20, 80, 10},
    {"Button", "自动曝光", 3, BS_GROUPBOX | WS_VISIBLE, 0, 2, 34, 120, 30},
    {"Button", "保存", 4, BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 8, 46, 50, 14},
    {"Static", "\xee\x80\x80", 5, SS_LEFT | WS_VISIBLE, 0, 4, 70, 20, 10},
};
constexpr vireo::win32::DialogResource kChineseDialogs[] = {
    {.id = 600,
     .language = 0x0804,
     .style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_VISIBLE,
     .cx = 130,
     .cy = 90,
     .caption = "设置",
     .fontName = "宋体",
     .pointSize = 9,
     .items = kChineseItems},
};
constexpr vireo::win32::ModuleResources kChineseResources = {.dialogs = kChineseDialogs};

// The pixels of `image` inside `r`.
struct Area {
  int pixels = 0;
  double red = 0, green = 0, blue = 0;
  int differentFrom(std::uint32_t background, const user::SurfaceSnapshot& image,
                    const RECT& r) const {
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        if (image.pixels[static_cast<size_t>(y) * image.width + x] != background) ++count;
      }
    }
    return count;
  }
};

Area MeanColour(const user::SurfaceSnapshot& image, const RECT& r) {
  Area a;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      std::uint32_t p = image.pixels[static_cast<size_t>(y) * image.width + x];
      a.red += (p >> 16) & 0xFF;
      a.green += (p >> 8) & 0xFF;
      a.blue += p & 0xFF;
      ++a.pixels;
    }
  }
  if (a.pixels > 0) {
    a.red /= a.pixels;
    a.green /= a.pixels;
    a.blue /= a.pixels;
  }
  return a;
}

// The window rectangle of `control` in its dialog's client coordinates.
RECT ClientRectOf(HWND dialog, HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  POINT origin{0, 0};
  ClientToScreen(dialog, &origin);
  OffsetRect(&r, -origin.x, -origin.y);
  return r;
}

class QtDisplayTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    display_ = vireo::user::UseQtDisplay();
    ASSERT_NE(display_, nullptr) << "libvireo_user_qt.so must load";
    ASSERT_EQ(vireo::user::CurrentDisplayBackend(), display_);
  }
  DisplayBackend* display_ = nullptr;
};

TEST_F(QtDisplayTest, EveryControlIsShownAtItsTemplatePlace) {
  HWND dialog = Open(500);
  // Each item's template rectangle in pixels, as the dialog maps it.
  for (const vireo::win32::DialogItemResource& item : kItems) {
    SCOPED_TRACE(item.text != nullptr ? item.text : item.className);
    HWND control = GetDlgItem(dialog, item.id);
    ASSERT_NE(control, nullptr);
    // Position and size map separately, as the dialog places its items.
    RECT units{item.x, item.y, item.cx, item.cy};
    MapDialogRect(dialog, &units);
    units.right += units.left;
    units.bottom += units.top;
    auto shown = display_->ShownRect(control);
    ASSERT_TRUE(shown.has_value());
    // Shown exactly where the window layer has it …
    RECT layer = ClientRectOf(dialog, control);
    EXPECT_EQ(shown->left, layer.left);
    EXPECT_EQ(shown->top, layer.top);
    EXPECT_EQ(shown->right, layer.right);
    EXPECT_EQ(shown->bottom, layer.bottom);
    // … which is the template's place (an up-down with UDS_ALIGNRIGHT takes
    // the right end of its buddy; a combo box's height is its field's).
    bool buddy = item.id == kEdit;
    bool upDown = item.id == kSpin;
    EXPECT_EQ(shown->top, units.top);
    if (!upDown) {
      EXPECT_EQ(shown->left, units.left);
    }
    if (upDown) {
      RECT edit{kItems[1].x, 0, kItems[1].cx, 0};
      MapDialogRect(dialog, &edit);
      EXPECT_EQ(shown->right, edit.left + edit.right) << "the right end of its buddy";
    } else if (!buddy) {
      EXPECT_EQ(shown->right, units.right);
    }
    if (item.id != kCombo) {
      EXPECT_EQ(shown->bottom, units.bottom);
    }
  }
  // The dialog itself: its client area.
  auto top = display_->ShownRect(dialog);
  ASSERT_TRUE(top.has_value());
  RECT client;
  GetClientRect(dialog, &client);
  EXPECT_EQ(top->right - top->left, client.right);
  EXPECT_EQ(top->bottom - top->top, client.bottom);
}

TEST_F(QtDisplayTest, ChineseCaptionsAreDrawnWithRealGlyphs) {
  vireo::win32::RegisterModuleResources(instance_, &kChineseResources);
  HWND dialog = CreateDialogParamA(instance_, MAKEINTRESOURCEA(600), nullptr, LoggingProc, 0);
  ASSERT_NE(dialog, nullptr);
  vireo::testing::ProcessPendingMessages();
  auto image = display_->RenderWindow(dialog);
  ASSERT_TRUE(image.has_value());
  RECT client;
  GetClientRect(dialog, &client);
  ASSERT_EQ(image->width, client.right);
  ASSERT_EQ(image->height, client.bottom);
  std::uint32_t background = image->pixels[static_cast<size_t>(image->height - 1) * image->width];
  for (int id : {1, 2, 3, 4}) {
    HWND control = GetDlgItem(dialog, id);
    SCOPED_TRACE(vireo::testing::ControlText(control));
    EXPECT_EQ(display_->MissingGlyphs(control), 0) << "a font covers every character";
    // Ink where the caption is: glyphs, not an empty or boxed-out caption.
    RECT r = ClientRectOf(dialog, control);
    EXPECT_GT(Area{}.differentFrom(background, *image, r), 20);
  }
  EXPECT_EQ(display_->MissingGlyphs(GetDlgItem(dialog, 5)), 1)
      << "a private-use character has no glyph";
  DestroyWindow(dialog);
  vireo::win32::UnregisterModuleResources(instance_, &kChineseResources);
}

TEST_F(QtDisplayTest, AClickOnAWidgetIsHandledAsInjectedInput) {
  // The same clicks, once injected as tests do and once on the Qt widgets.
  struct Run {
    std::vector<std::pair<int, int>> commands;  // id, code
    UINT check = 0;
    UINT radioB = 0;
    UINT radioA = 0;
  };
  auto clickAll = [&](bool onWidgets) {
    HWND dialog = Open(500);
    Run run;
    for (int id : {kCheck, kRadioB, kSave}) {
      if (onWidgets) {
        EXPECT_TRUE(display_->ClickShown(GetDlgItem(dialog, id)));
        vireo::testing::ProcessPendingMessages();
      } else {
        vireo::testing::Click(GetDlgItem(dialog, id));
      }
    }
    for (const Event& e : log_.Of(WM_COMMAND)) run.commands.emplace_back(e.id, e.code);
    run.check = vireo::testing::CheckState(GetDlgItem(dialog, kCheck));
    run.radioA = vireo::testing::CheckState(GetDlgItem(dialog, kRadioA));
    run.radioB = vireo::testing::CheckState(GetDlgItem(dialog, kRadioB));
    DestroyWindow(dialog);
    vireo::testing::ProcessPendingMessages();
    log_.Take();
    return run;
  };
  Run injected = clickAll(false);
  Run person = clickAll(true);
  EXPECT_EQ(person.commands, injected.commands);
  EXPECT_EQ(person.check, static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(person.radioB, static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(person.radioA, injected.radioA);
  bool saved = false;
  for (auto [id, code] : person.commands) saved |= id == kSave && code == BN_CLICKED;
  EXPECT_TRUE(saved);
}

// A preview window as a program has it: a top-level window with a bitmap
// static that another thread draws frames into.
TEST_F(QtDisplayTest, ASurfaceIsShownAsTheFrameThreadDrawsIt) {
  HWND frame = CreateWindowExA(0, "#32770", "Preview", WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10,
                               340, 280, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  HWND video = CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE | SS_BITMAP, 10, 10, 320,
                               240, frame, reinterpret_cast<HMENU>(7), nullptr, nullptr);
  ASSERT_NE(video, nullptr);
  vireo::testing::ProcessPendingMessages();
  auto drawFrame = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // 160 × 120 BGR, scaled to the window, from the drawing thread.
    std::thread painter([&] {
      std::vector<std::uint8_t> bgr(160 * 120 * 3);
      for (size_t i = 0; i < bgr.size(); i += 3) {
        bgr[i] = b;
        bgr[i + 1] = g;
        bgr[i + 2] = r;
      }
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      info.bmiHeader.biWidth = 160;
      info.bmiHeader.biHeight = -120;
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 24;
      info.bmiHeader.biCompression = BI_RGB;
      HDC dc = GetDC(video);
      StretchDIBits(dc, 0, 0, 320, 240, 0, 0, 160, 120, bgr.data(), &info, DIB_RGB_COLORS,
                    SRCCOPY);
      ReleaseDC(video, dc);
    });
    painter.join();
  };
  struct Case {
    std::uint8_t r, g, b;
  };
  for (Case c : {Case{200, 40, 40}, Case{30, 160, 220}, Case{90, 90, 90}}) {
    SCOPED_TRACE(::testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
    drawFrame(c.r, c.g, c.b);
    auto image = display_->RenderWindow(frame);
    ASSERT_TRUE(image.has_value());
    auto shown = display_->ShownRect(video);
    ASSERT_TRUE(shown.has_value());
    Area mean = MeanColour(*image, *shown);
    EXPECT_NEAR(mean.red, c.r, 2.0);
    EXPECT_NEAR(mean.green, c.g, 2.0);
    EXPECT_NEAR(mean.blue, c.b, 2.0);
  }
  DestroyWindow(frame);
}

TEST_F(QtDisplayTest, AScreenshotIsAPngOfTheWindowWithItsCaption) {
  HWND dialog = Open(500);
  std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("vireo-qt-shot-" + std::to_string(GetCurrentProcessId()) + ".png");
  ASSERT_TRUE(display_->SaveScreenshot(dialog, file.string()));
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
  auto be32 = [&](size_t at) {
    return (bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
  };
  RECT client;
  GetClientRect(dialog, &client);
  EXPECT_EQ(be32(16), client.right + 2) << "client area and a one-pixel border";
  EXPECT_EQ(be32(20), client.bottom + 22 + 1) << "with a caption bar";
  std::filesystem::remove(file);
  EXPECT_FALSE(display_->SaveScreenshot(reinterpret_cast<HWND>(0x7FFF0), file.string()));
}

}  // namespace
}  // namespace vireo::user_test
