// State shared by the parts of the window layer: the window table, thread
// queues, classes, GDI objects and the display back end.
#pragma once

#include <commctrl.h>
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vireo/user/display_backend.h"
#include "vireo/win32/resources.h"

namespace vireo::user {

// Per-class state of a built-in control, owned by its window.
struct ControlState {
  virtual ~ControlState() = default;
};

struct ThreadQueue;

struct Window {
  HWND hwnd = nullptr;
  std::string className;  // as registered (case kept)
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;       // WS_CHILD windows
  HWND owner = nullptr;        // top-level windows
  std::vector<HWND> children;  // z-order, top first (= creation order, = tab order)
  DWORD style = 0;
  DWORD exStyle = 0;
  int id = 0;
  std::string text;
  RECT rect{};  // outer rectangle: parent's client coordinates (top-level: screen)
  LONG_PTR userData = 0;
  std::vector<unsigned char> extra;  // cbWndExtra
  HBRUSH background = nullptr;
  DWORD threadId = 0;
  std::shared_ptr<ThreadQueue> queue;
  bool destroying = false;
  bool minimized = false;
  // update region (client coordinates), kept as one rectangle
  bool needPaint = false;
  bool needErase = false;
  RECT update{};
  // client-area pixels 0x00RRGGBB
  int surfaceWidth = 0;
  int surfaceHeight = 0;
  std::vector<std::uint32_t> surface;
  std::uint64_t picturesDrawn = 0;  // StretchDIBits calls that reached the surface
  std::unique_ptr<ControlState> control;
  HFONT font = nullptr;
  HICON iconBig = nullptr;
  HICON iconSmall = nullptr;
  HMENU systemMenu = nullptr;
  // dialog
  bool isDialog = false;
  DLGPROC dialogProc = nullptr;
  LONG_PTR msgResult = 0;
  LONG_PTR dialogUser = 0;
  bool dialogEnded = false;
  INT_PTR dialogResult = 0;
  int defaultId = IDOK;
  HWND lastFocus = nullptr;
  int baseUnitX = 8;
  int baseUnitY = 16;
};

// One queued message, with the keyboard state it was made with.
struct QueuedMessage {
  MSG msg{};
  unsigned modifiers = 0;  // kShift | kControl | kAlt (vireo/testing) at the time of input
  bool input = false;
  std::shared_ptr<std::function<void()>> marker;  // run when reached, never returned
};

// A message sent from another thread, waiting for the owner to run it.
struct SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
};

struct ThreadQueue {
  DWORD threadId = 0;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<QueuedMessage> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit = false;
  int quitCode = 0;
  std::uint64_t paintGeneration = 0;  // bumped whenever a window of the thread needs paint
  // thread-side state
  HWND focus = nullptr;
  HWND active = nullptr;
  unsigned keyModifiers = 0;
  int sendDepth = 0;
};

// ------------------------------------------------------------ globals
// The lock over the window table and every Window's fields. Never held while
// a window procedure runs.
std::recursive_mutex& TableLock();
std::shared_ptr<Window> FindWindowState(HWND hwnd);  // null if gone
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId);
DisplayBackend* Backend();
// Picks the display from the environment, once (display_loader.cpp).
void ChooseDisplayOnce();
void InstallDisplayBackend(DisplayBackend* backend);
void NotifyChanged(HWND hwnd, unsigned changes);
void NotifySurface(HWND hwnd, const RECT& area);

// Window procedures of the built-in classes.
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboProc(HWND, UINT, WPARAM, LPARAM);
// A drop-down combo box sized to `height` keeps its field height: the height
// is its dropped list's (taken here). False for any other window. Called
// with the table lock held.
bool TakeComboListHeight(Window& w, int height);
LRESULT CALLBACK TrackbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UpDownProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TabProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK PropertySheetProc(HWND, UINT, WPARAM, LPARAM);

// Geometry helpers.
RECT ScreenRect(HWND hwnd);                                      // outer, screen
RECT ClientScreenRect(HWND hwnd);                                // client, screen
void NonClientInsets(DWORD style, DWORD exStyle, RECT* insets);  // left, top, right, bottom
bool IsTransparentToInput(HWND hwnd);

// Windows of the calling thread that need painting, parents first.
HWND NextWindowToPaint(DWORD threadId);

// Dialog and control helpers.
bool EqualClassName(const std::string& a, const char* b);
std::string ClassNameOf(HWND hwnd);
DWORD StyleOf(HWND hwnd);
HWND ControlParentDialog(HWND hwnd);       // the outermost dialog holding hwnd (through DS_CONTROL)
void SendCommand(HWND control, int code);  // WM_COMMAND(id, code, control) to the parent
LRESULT SendNotify(HWND control, NMHDR* header);  // WM_NOTIFY to the parent
INT_PTR RunModalLoop(HWND window, HWND owner);
void InvokeModalHook(HWND window);
std::string StripMnemonic(const std::string& text, char* mnemonic);
HFONT DialogFont(const char* face, int pointSize, int* baseX, int* baseY);

// GDI helpers.
COLORREF BrushColor(HBRUSH brush);
std::uint32_t ToPixel(COLORREF color);  // 0x00RRGGBB
void FillSurface(HWND hwnd, const RECT& rect, COLORREF color);
void FrameSurface(HWND hwnd, const RECT& rect, COLORREF color);
void DrawIconPixels(HWND hwnd, int x, int y, HICON icon);
void DrawBitmapPixels(HWND hwnd, int x, int y, HBITMAP bitmap);
bool BitmapSize(HBITMAP bitmap, int* width, int* height);
void ResizeSurface(Window& w);

// Window table helpers.
HWND CaptureWindow();
std::vector<HWND> TopLevelWindows();
void BringToTop(HWND hwnd);

// Queue helpers.
bool PostQueued(HWND hwnd, const QueuedMessage& queued, bool front = false);
bool PostMarker(DWORD threadId, std::function<void()> done);
void WakeThread(DWORD threadId);

// Mnemonic key of the calling thread's current message.
unsigned CurrentModifiers();

// Text helpers.
std::string Utf8FromCodePoint(std::uint32_t cp);

}  // namespace vireo::user
