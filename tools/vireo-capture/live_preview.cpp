/*
 * Runs a Win32 window on a thread of its own, into which Show draws captured BGR24 frames scaled
 * to at most 800 pixels wide. Open starts the thread and then blocks on a condition variable until
 * Run has either created and shown the window or failed. window_ is the handle the threads share:
 * it is null before the window exists and after it is destroyed, and while it is null Show and
 * SaveScreenshot do nothing. WindowProc finds the object through the window's user data to set
 * closed_ on WM_CLOSE and to clear window_ on WM_DESTROY, which also ends Run's message loop.
 * Close posts WM_CLOSE and joins the thread.
 */
#include "live_preview.h"

#include <condition_variable>
#include <mutex>

#include "vireo/user/display_backend.h"

namespace vireo::capture {

namespace {

constexpr char kClassName[] = "VireoLivePreview";

}  // namespace

// Only whether the backend hands back a display object is checked.
bool PrepareScreenshots() {
  return vireo::user::UseQtDisplay() != nullptr;
}

LRESULT CALLBACK LivePreview::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for messages that arrive before Run stores `this`, such as those sent during
  // CreateWindowExA, hence the null checks below.
  auto* self = reinterpret_cast<LivePreview*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the next frame covers it
    // BeginPaint and EndPaint validate the update region without drawing, because Show draws
    // straight into the window and keeps no frame to repaint.
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    // closed_ is set only here, so Closed() also turns true after Close() posts WM_CLOSE.
    case WM_CLOSE:
      if (self != nullptr) self->closed_.store(true);
      DestroyWindow(hwnd);
      return 0;
    // Clearing window_ stops Show and SaveScreenshot from using the handle; PostQuitMessage ends
    // the GetMessageA loop in Run.
    case WM_DESTROY:
      if (self != nullptr) self->window_.store(nullptr);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

bool LivePreview::Open(int width, int height, const std::string& title) {
  if (width <= 0 || height <= 0) return false;
  shownWidth_ = width;
  shownHeight_ = height;
  if (shownWidth_ > 800) {
    // Example: 2048x1536 becomes 800 x (1536*800/2048) = 800x600; the multiplication runs in int
    // before the division.
    shownHeight_ = height * 800 / width;
    shownWidth_ = 800;
  }
  thread_ = std::thread([this, title] { Run(shownWidth_, shownHeight_, title); });
  // Frames may come as soon as this returns: wait until the window exists.
  std::unique_lock lock(openMutex_);
  // Run sets opened_ or closed_ under openMutex_ before notifying, so this wait cannot miss either
  // one.
  openChanged_.wait(lock, [&] { return opened_.load() || closed_.load(); });
  return window_.load() != nullptr;
}

// The window is created on this thread because the thread that creates a window must also pump its
// messages.
void LivePreview::Run(int clientWidth, int clientHeight, std::string title) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kClassName;
  RegisterClassA(&wc);  // fails harmlessly when registered before
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT outer{0, 0, clientWidth, clientHeight};
  // Grows the rectangle by the caption and borders of `style`, so the client area is exactly
  // clientWidth x clientHeight.
  AdjustWindowRectEx(&outer, style, FALSE, 0);
  HWND hwnd = CreateWindowExA(0, kClassName, title.c_str(), style, 40, 40, outer.right - outer.left,
                              outer.bottom - outer.top, nullptr, nullptr, wc.hInstance, nullptr);
  if (hwnd == nullptr) {
    std::lock_guard lock(openMutex_);
    closed_.store(true);
    openChanged_.notify_all();
    return;
  }
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Black until the first frame.
  HDC dc = GetDC(hwnd);
  RECT client{0, 0, clientWidth, clientHeight};
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(hwnd, dc);
  ShowWindow(hwnd, SW_SHOW);
  {
    std::lock_guard lock(openMutex_);
    window_.store(hwnd);
    opened_.store(true);
    openChanged_.notify_all();
  }
  MSG msg;
  // GetMessageA returns 0 after the WM_QUIT that WM_DESTROY posts and -1 on error; either ends the
  // loop.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  window_.store(nullptr);
}

void LivePreview::Show(const BYTE* bgr, int width, int height, bool bottomUp) {
  HWND hwnd = window_.load();
  if (hwnd == nullptr || bgr == nullptr) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative biHeight tells GDI that the rows run top-down.
  info.bmiHeader.biHeight = bottomUp ? height : -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  HDC dc = GetDC(hwnd);
  if (dc == nullptr) return;
  // HALFTONE averages source pixels when a frame is shrunk, for example from 2048 to 800 wide.
  SetStretchBltMode(dc, HALFTONE);
  StretchDIBits(dc, 0, 0, shownWidth_, shownHeight_, 0, 0, width, height, bgr, &info,
                DIB_RGB_COLORS, SRCCOPY);
  ReleaseDC(hwnd, dc);
}

bool LivePreview::SaveScreenshot(const std::string& path) {
  HWND hwnd = window_.load();
  return hwnd != nullptr && vireo::user::SaveWindowScreenshot(hwnd, path);
}

// Works when Open never ran: window_ is null and the thread is not joinable.
void LivePreview::Close() {
  if (HWND hwnd = window_.load()) PostMessageA(hwnd, WM_CLOSE, 0, 0);
  if (thread_.joinable()) thread_.join();
}

}  // namespace vireo::capture
