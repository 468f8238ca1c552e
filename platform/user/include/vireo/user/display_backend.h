// The seam between the window layer and a display. The window layer keeps
// every window's state, pixel surface and input queue itself; a display back
// end only mirrors them (shows windows, copies surfaces to the screen) and
// turns a person's actions into the same input that tests inject
// (vireo/testing/user_testing.h), through InjectInput below.
//
// The headless back end (the default, used by tests) shows nothing and
// answers message boxes and file dialogs from the script a test or tool sets.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vireo::user {

// What changed about a window, for DisplayBackend::WindowChanged.
enum WindowChange : unsigned {
  kChangeGeometry = 1u << 0,  // window or client rectangle
  kChangeVisible = 1u << 1,
  kChangeEnabled = 1u << 2,
  kChangeText = 1u << 3,
  kChangeStyle = 1u << 4,
  kChangeState = 1u << 5,  // control state: check, position, selection, items
  kChangeFocus = 1u << 6,
};

// A copy of what a back end mirrors of one window.
struct WindowSnapshot {
  HWND hwnd = nullptr;
  HWND parent = nullptr;
  HWND owner = nullptr;
  std::string className;
  std::string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  int id = 0;
  RECT window{};         // screen pixels, non-client included
  RECT client{};         // screen pixels
  bool visible = false;  // WS_VISIBLE of the window itself
  bool enabled = false;
};

// A window's client-area pixels, rows top-down, 0x00RRGGBB.
struct SurfaceSnapshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  // Called on the thread that made the change, with no window-layer lock
  // held; a back end that draws on another thread copies what it needs.
  virtual void WindowCreated(HWND window) = 0;
  virtual void WindowDestroyed(HWND window) = 0;
  virtual void WindowChanged(HWND window, unsigned changes) = 0;
  virtual void SurfaceChanged(HWND window, const RECT& area) = 0;
  // A modal message box: the answer (IDOK …), or nullopt to use the script.
  virtual std::optional<int> MessageBox(HWND owner, const std::string& text,
                                        const std::string& caption, UINT type) = 0;
  // A save/open dialog: the chosen path, "" when cancelled, or nullopt to
  // use the script.
  virtual std::optional<std::string> FileDialog(HWND owner, const std::string& title,
                                                bool save) = 0;
};

// Installs `backend` (not owned; null restores the headless one). Windows
// that exist already are announced to it with WindowCreated.
__attribute__((visibility("default"))) void SetDisplayBackend(DisplayBackend* backend);

__attribute__((visibility("default"))) std::optional<WindowSnapshot> SnapshotWindow(HWND window);
__attribute__((visibility("default"))) std::optional<SurfaceSnapshot> SnapshotSurface(HWND window);
// Every window, parents before their children, in z-order among siblings.
__attribute__((visibility("default"))) std::vector<HWND> AllWindows();

// One input event as a person makes it. Mouse positions are screen pixels.
struct InputEvent {
  enum Kind { kMouseDown, kMouseUp, kMouseMove, kKeyDown, kKeyUp, kChar } kind;
  POINT point{};     // mouse events
  UINT key = 0;      // virtual key (key events) or character code point (kChar)
  bool alt = false;  // Alt held (key events: WM_SYSKEYDOWN / WM_SYSCHAR)
};

// Queues `event` for the thread that owns the window it goes to (the window
// under the point or holding the capture for mouse events; the focus window
// of `keyboardThreadWindow`'s thread for keys), as the system does with a
// person's input. Input to a disabled window (or one inside a disabled
// window) is dropped. Returns FALSE when it went nowhere.
__attribute__((visibility("default"))) bool InjectInput(const InputEvent& event,
                                                        HWND keyboardThreadWindow = nullptr);

}  // namespace vireo::user
