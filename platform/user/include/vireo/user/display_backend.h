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

  // What a display shows, for screenshots and the tests of a display. A
  // back end that shows nothing keeps these defaults. Called on any thread
  // except the display's own; they see every change made before the call.
  //
  // Saves `window` (with its children, as shown) as a PNG file.
  virtual bool SaveScreenshot(HWND /*window*/, const std::string& /*path*/) { return false; }
  // `window` as shown, rows top-down, 0x00RRGGBB.
  virtual std::optional<SurfaceSnapshot> RenderWindow(HWND /*window*/) { return std::nullopt; }
  // Where the display shows `window`: pixels relative to the client area of
  // its top-level window.
  virtual std::optional<RECT> ShownRect(HWND /*window*/) { return std::nullopt; }
  // How many characters of `window`'s shown text no installed font can draw.
  virtual int MissingGlyphs(HWND /*window*/) { return -1; }
  // A person's left click at the centre of the display's widget for `window`.
  virtual bool ClickShown(HWND /*window*/) { return false; }
  // A person's left click at `point`, pixels from the top-left corner of the
  // display's widget for `window`.
  virtual bool ClickShownAt(HWND /*window*/, POINT /*point*/) { return false; }
};

// Installs `backend` (not owned; null restores the headless one). Windows
// that exist already are announced to it with WindowCreated.
__attribute__((visibility("default"))) void SetDisplayBackend(DisplayBackend* backend);

// The back end in use (null: headless). At first use of the window layer
// the display is chosen from VIREO_DISPLAY: "qt" loads the Qt back end
// (libvireo_user_qt.so from the platform's module directory), "headless"
// shows nothing; unset means "qt" when DISPLAY or WAYLAND_DISPLAY is set.
__attribute__((visibility("default"))) DisplayBackend* CurrentDisplayBackend();
// Loads and installs the Qt back end now (before the first window, for a
// screenshot without a screen: QT_QPA_PLATFORM=offscreen is set when there
// is no display). Returns it, or null when it cannot be loaded.
__attribute__((visibility("default"))) DisplayBackend* UseQtDisplay();
// Saves the top-level `window` as shown by the display as a PNG file (false
// when the display shows nothing, or the file cannot be written).
__attribute__((visibility("default"))) bool SaveWindowScreenshot(HWND window,
                                                                 const std::string& path);

__attribute__((visibility("default"))) std::optional<WindowSnapshot> SnapshotWindow(HWND window);
__attribute__((visibility("default"))) std::optional<SurfaceSnapshot> SnapshotSurface(HWND window);
// How many pictures (StretchDIBits) have been drawn onto `window` and the
// windows inside it so far: a program's video area counts its frames.
__attribute__((visibility("default"))) std::uint64_t PicturesDrawn(HWND window);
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
