// Windows: the table, classes, creation and destruction, the tree,
// geometry, visibility, enabling, focus, capture, text and window longs.
#include <commctrl.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "user_internal.h"

namespace vireo::user {

namespace {

struct ClassInfo {
  std::string name;
  WNDPROC proc = nullptr;
  UINT style = 0;
  int windowExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  ATOM atom = 0;
};

// Lowers only the ASCII letters 'A' to 'Z' and passes every other byte through unchanged, so class
// names compare case-insensitively in ASCII only; for example "ComboBox" and "COMBOBOX" both
// become the key "combobox".
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// All windows share one recursive lock. It is recursive because locked helpers call each other,
// for example ScreenRect and ClientScreenRect call one another up the parent chain. `windows` owns
// every Window; each Window's `children` holds the tree below it, and `topLevels` holds only
// windows without a parent.
struct Tables {
  std::recursive_mutex lock;
  std::unordered_map<HWND, std::shared_ptr<Window>> windows;
  std::vector<HWND> topLevels;               // z-order, top first
  std::map<std::string, ClassInfo> classes;  // by lower-case name
  // Each registration takes the next atom, and nothing here ever decrements it, so an atom is not
  // handed out again after UnregisterClassA.
  ATOM nextAtom = 0xC000;
  // Each created window advances this by 4 and nothing resets it, so a destroyed window's handle
  // finds no entry instead of reaching a newer window.
  uintptr_t nextHandle = 0x10010;
  HWND capture = nullptr;
  DisplayBackend* backend = nullptr;
};

// A function-local static builds the tables on first use, whatever order static initialisers run
// in.
Tables& T() {
  static auto* tables = new Tables;  // never destroyed: modules tear down windows at exit
  return *tables;
}

// Must be called with the table lock held. Built-in classes get no instance, and assigning through
// the map replaces any entry of the same lower-cased name.
void RegisterBuiltinClass(const char* name, WNDPROC proc, HBRUSH background, int extra = 0) {
  ClassInfo info;
  info.name = name;
  info.proc = proc;
  info.style = CS_GLOBALCLASS | CS_DBLCLKS;
  info.background = background;
  info.windowExtra = extra;
  info.atom = T().nextAtom++;
  T().classes[Lower(name)] = info;
}

// Runs once, on the first call to RegisterClassExA, GetClassInfoA or CreateWindowExA. Because
// RegisterClassExA calls this before its duplicate check, an application that registers "Button"
// or "#32770" gets the already-exists error. Background brushes use the Win32 convention of a
// system colour index plus one.
void EnsureBuiltinClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::lock_guard lock(T().lock);
    HBRUSH face = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
    HBRUSH window = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
    RegisterBuiltinClass("#32770", DefDlgProcA, face, DLGWINDOWEXTRA);
    RegisterBuiltinClass("Button", ButtonProc, face);
    RegisterBuiltinClass("Edit", EditProc, window);
    RegisterBuiltinClass("Static", StaticProc, face);
    RegisterBuiltinClass("ComboBox", ComboProc, window);
    RegisterBuiltinClass(TRACKBAR_CLASSA, TrackbarProc, face);
    RegisterBuiltinClass(UPDOWN_CLASSA, UpDownProc, face);
    RegisterBuiltinClass(WC_TABCONTROLA, TabProc, face);
  });
}

// A missing procedure answers 0. For WM_NCCREATE, 0 means failure, so a class registered without a
// procedure can never finish creating a window.
LRESULT CallProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc != nullptr ? proc(hwnd, message, wParam, lParam) : 0;
}

// Marks `hwnd` and its visible descendants for painting (with erase).
void InvalidateTree(HWND hwnd) {
  // The window's own update region comes first. The child list is then copied under the lock and
  // the lock is released before recursing, so InvalidateRect runs unlocked and a child list
  // changed meanwhile is not being iterated. A hidden child is skipped together with its whole
  // subtree.
  InvalidateRect(hwnd, nullptr, TRUE);
  std::vector<HWND> children;
  {
    std::lock_guard lock(T().lock);
    auto w = FindWindowState(hwnd);
    if (!w) return;
    children = w->children;
  }
  for (HWND child : children) {
    if (GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE) InvalidateTree(child);
  }
}

}  // namespace

std::recursive_mutex& TableLock() {
  return T().lock;
}

// Returns a shared owner rather than a reference, so a caller keeps the Window alive even if
// DestroyWindow erases it from the table meanwhile; the result is null for unknown or already
// removed handles.
std::shared_ptr<Window> FindWindowState(HWND hwnd) {
  std::lock_guard lock(T().lock);
  auto it = T().windows.find(hwnd);
  if (it == T().windows.end()) return nullptr;
  return it->second;
}

// The display choice runs before the lock is taken. A null result means no back end, and
// NotifyChanged and NotifySurface then drop their notifications.
DisplayBackend* Backend() {
  ChooseDisplayOnce();
  std::lock_guard lock(T().lock);
  return T().backend;
}

void NotifyChanged(HWND hwnd, unsigned changes) {
  if (DisplayBackend* backend = Backend()) backend->WindowChanged(hwnd, changes);
}

void NotifySurface(HWND hwnd, const RECT& area) {
  if (DisplayBackend* backend = Backend()) backend->SurfaceChanged(hwnd, area);
}

bool EqualClassName(const std::string& a, const char* b) {
  return Lower(a) == Lower(b);
}

std::string ClassNameOf(HWND hwnd) {
  std::lock_guard lock(T().lock);
  auto w = FindWindowState(hwnd);
  return w ? w->className : std::string();
}

DWORD StyleOf(HWND hwnd) {
  std::lock_guard lock(T().lock);
  auto w = FindWindowState(hwnd);
  return w ? w->style : 0;
}

// The frame width is chosen in priority order: thick frame, then dialog frame (a full caption,
// WS_DLGFRAME or WS_EX_DLGMODALFRAME), then a plain border. Client and static edges add to it, and
// a caption needs both WS_CAPTION bits. The horizontal frame metric is used on all four sides. For
// example, WS_OVERLAPPEDWINDOW with a frame metric of 4 and a caption metric of 19 gives insets of
// 4, 23, 4, 4.
void NonClientInsets(DWORD style, DWORD exStyle, RECT* insets) {
  int frame = 0;
  if (style & WS_THICKFRAME) {
    frame = GetSystemMetrics(SM_CXFRAME);
  } else if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME) ||
             (exStyle & WS_EX_DLGMODALFRAME)) {
    frame = GetSystemMetrics(SM_CXDLGFRAME);
  } else if (style & WS_BORDER) {
    frame = GetSystemMetrics(SM_CXBORDER);
  }
  if (exStyle & WS_EX_CLIENTEDGE) frame += GetSystemMetrics(SM_CXEDGE);
  if (exStyle & WS_EX_STATICEDGE) frame += GetSystemMetrics(SM_CXBORDER);
  int caption = (style & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) : 0;
  insets->left = frame;
  insets->right = frame;
  insets->top = frame + caption;
  insets->bottom = frame;
}

// A child's rect is relative to its parent's client area, so the parent's client origin is added;
// that origin is itself found recursively up to the top-level window. Example: a top-level at
// (100,50) with insets 4, 23 has its client origin at (104,73), so a child rect (10,10,60,30) maps
// to (114,83,164,103). An unknown window gives an empty rect.
RECT ScreenRect(HWND hwnd) {
  std::lock_guard lock(T().lock);
  auto w = FindWindowState(hwnd);
  if (!w) return RECT{};
  RECT r = w->rect;
  if (w->parent != nullptr) {
    RECT parentClient = ClientScreenRect(w->parent);
    OffsetRect(&r, parentClient.left, parentClient.top);
  }
  return r;
}

RECT ClientScreenRect(HWND hwnd) {
  std::lock_guard lock(T().lock);
  auto w = FindWindowState(hwnd);
  if (!w) return RECT{};
  RECT outer = ScreenRect(hwnd);
  RECT insets;
  NonClientInsets(w->style, w->exStyle, &insets);
  // Shrinks the outer rectangle by the insets. The clamps below keep the width and height at zero
  // or more when the window is smaller than its frame.
  RECT client{outer.left + insets.left, outer.top + insets.top, outer.right - insets.right,
              outer.bottom - insets.bottom};
  if (client.right < client.left) client.right = client.left;
  if (client.bottom < client.top) client.bottom = client.top;
  return client;
}

// Takes no lock, so the caller must hold the table lock. The surface always has the client size.
// It is reallocated and cleared to 0 only when that size changes, so a move or same-size restyle
// keeps its pixels. Example: a 640x480 window with insets 4, 23, 4, 4 gets a 632x453 surface.
void ResizeSurface(Window& w) {
  RECT insets;
  NonClientInsets(w.style, w.exStyle, &insets);
  int width = std::max<LONG>(0, (w.rect.right - w.rect.left) - insets.left - insets.right);
  int height = std::max<LONG>(0, (w.rect.bottom - w.rect.top) - insets.top - insets.bottom);
  if (width == w.surfaceWidth && height == w.surfaceHeight) return;
  w.surfaceWidth = width;
  w.surfaceHeight = height;
  w.surface.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
}

// WindowFromPoint skips these windows, so a group box or a static without SS_NOTIFY lets a hit
// fall through to the controls beneath it.
bool IsTransparentToInput(HWND hwnd) {
  std::string cls = ClassNameOf(hwnd);
  DWORD style = StyleOf(hwnd);
  if (EqualClassName(cls, "Button") && (style & BS_TYPEMASK) == BS_GROUPBOX) return true;
  if (EqualClassName(cls, "Static") && !(style & SS_NOTIFY)) return true;
  return false;
}

// Walks up the parent chain, remembering the last dialog seen. The walk stops at the first window
// that is not a child, or at a dialog without DS_CONTROL. So a button on a DS_CONTROL page inside
// a dialog yields the outer dialog. The result is null when the chain holds no dialog.
HWND ControlParentDialog(HWND hwnd) {
  HWND dialog = nullptr;
  std::lock_guard lock(T().lock);
  for (HWND h = hwnd; h != nullptr;) {
    auto w = FindWindowState(h);
    if (!w) break;
    if (w->isDialog) dialog = h;
    if (!(w->style & WS_CHILD)) break;
    if (w->isDialog && !(w->style & DS_CONTROL)) break;
    h = w->parent;
  }
  return dialog;
}

// A depth-first preorder walk over the top-level windows in z-order, so a parent that needs paint
// is returned before any of its children. A hidden window prunes its subtree. A window of another
// thread is not returned, but its children are still searched.
HWND NextWindowToPaint(DWORD threadId) {
  std::lock_guard lock(T().lock);
  std::function<HWND(HWND)> visit = [&](HWND h) -> HWND {
    auto w = FindWindowState(h);
    if (!w || !(w->style & WS_VISIBLE)) return nullptr;
    if (w->threadId == threadId && w->needPaint) return h;
    for (HWND child : w->children) {
      if (HWND found = visit(child)) return found;
    }
    return nullptr;
  };
  for (HWND top : T().topLevels) {
    if (HWND found = visit(top)) return found;
  }
  return nullptr;
}

// Preorder over every window in the table, top-level z-order first. InstallDisplayBackend replays
// creation to a new back end in this order.
std::vector<HWND> AllWindows() {
  std::lock_guard lock(T().lock);
  std::vector<HWND> out;
  std::function<void(HWND)> visit = [&](HWND h) {
    auto w = FindWindowState(h);
    if (!w) return;
    out.push_back(h);
    for (HWND child : w->children) visit(child);
  };
  for (HWND top : T().topLevels) visit(top);
  return out;
}

void SetDisplayBackend(DisplayBackend* backend) {
  ChooseDisplayOnce();  // a back end set explicitly is not replaced later
  InstallDisplayBackend(backend);
}

// The pointer is stored under the lock. Every existing window is then announced to the new back
// end with the lock released, so a back end installed after windows exist still learns about all
// of them. A null back end only silences notifications.
void InstallDisplayBackend(DisplayBackend* backend) {
  {
    std::lock_guard lock(T().lock);
    T().backend = backend;
  }
  if (backend != nullptr) {
    for (HWND h : AllWindows()) backend->WindowCreated(h);
  }
}

// All fields are read under one lock hold, so they come from a single consistent state. `visible`
// reflects only the window's own WS_VISIBLE bit, not its ancestors' as IsWindowVisible does.
std::optional<WindowSnapshot> SnapshotWindow(HWND hwnd) {
  std::lock_guard lock(T().lock);
  auto w = FindWindowState(hwnd);
  if (!w) return std::nullopt;
  WindowSnapshot s;
  s.hwnd = hwnd;
  s.parent = w->parent;
  s.owner = w->owner;
  s.className = w->className;
  s.text = w->text;
  s.style = w->style;
  s.exStyle = w->exStyle;
  s.id = w->id;
  s.window = ScreenRect(hwnd);
  s.client = ClientScreenRect(hwnd);
  s.visible = (w->style & WS_VISIBLE) != 0;
  s.enabled = !(w->style & WS_DISABLED);
  return s;
}

std::optional<SurfaceSnapshot> SnapshotSurface(HWND hwnd) {
  std::lock_guard lock(T().lock);
  auto w = FindWindowState(hwnd);
  if (!w) return std::nullopt;
  return SurfaceSnapshot{w->surfaceWidth, w->surfaceHeight, w->surface};
}

// Sums the count over the window and all of its descendants, whether visible or not; an unknown
// handle gives 0.
std::uint64_t PicturesDrawn(HWND hwnd) {
  std::lock_guard lock(T().lock);
  std::uint64_t count = 0;
  std::function<void(HWND)> visit = [&](HWND h) {
    auto w = FindWindowState(h);
    if (!w) return;
    count += w->picturesDrawn;
    for (HWND child : w->children) visit(child);
  };
  visit(hwnd);
  return count;
}

HWND CaptureWindow() {
  std::lock_guard lock(T().lock);
  return T().capture;
}

std::vector<HWND> TopLevelWindows() {
  std::lock_guard lock(T().lock);
  return T().topLevels;
}

// Moves the window to the front of the top-level z-order. Child windows and unknown handles are
// not in the list, so nothing happens for them.
void BringToTop(HWND hwnd) {
  std::lock_guard lock(T().lock);
  auto& tops = T().topLevels;
  auto it = std::find(tops.begin(), tops.end(), hwnd);
  if (it == tops.end()) return;
  tops.erase(it);
  tops.insert(tops.begin(), hwnd);
}

}  // namespace vireo::user

using namespace vireo::user;

extern "C" {

// Integer-atom class names are rejected. The key is lower-cased, so "MyClass" and "myclass"
// collide. The class extra bytes, the menu name and the small icon are not kept. On success the
// new atom is returned.
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
  EnsureBuiltinClasses();
  if (wc == nullptr || wc->lpszClassName == nullptr || IS_INTRESOURCE(wc->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(T().lock);
  std::string key = Lower(wc->lpszClassName);
  if (T().classes.count(key) != 0) {
    SetLastError(1410);  // ERROR_CLASS_ALREADY_EXISTS
    return 0;
  }
  ClassInfo info;
  info.name = wc->lpszClassName;
  info.proc = wc->lpfnWndProc;
  info.style = wc->style;
  info.windowExtra = wc->cbWndExtra;
  info.instance = wc->hInstance;
  info.icon = wc->hIcon;
  info.cursor = wc->hCursor;
  info.background = wc->hbrBackground;
  info.atom = T().nextAtom++;
  T().classes[key] = info;
  return info.atom;
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  if (wc == nullptr) return 0;
  // hIconSm is left null. The class extra bytes and the menu name are carried over but are not
  // stored by RegisterClassExA.
  WNDCLASSEXA ex{sizeof(WNDCLASSEXA), wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                 wc->cbWndExtra,      wc->hInstance,    wc->hIcon,         wc->hCursor,
                 wc->hbrBackground,   wc->lpszMenuName, wc->lpszClassName, nullptr};
  return RegisterClassExA(&ex);
}

// Looks up the class by name only; the instance is ignored. Existing windows keep working because
// each one copied its class name and procedure when it was created.
BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE) {
  if (className == nullptr || IS_INTRESOURCE(className)) return FALSE;
  std::lock_guard lock(T().lock);
  return T().classes.erase(Lower(className)) != 0;
}

BOOL WINAPI GetClassInfoA(HINSTANCE, LPCSTR className, LPWNDCLASSA wc) {
  EnsureBuiltinClasses();
  if (className == nullptr || IS_INTRESOURCE(className) || wc == nullptr) return FALSE;
  std::lock_guard lock(T().lock);
  auto it = T().classes.find(Lower(className));
  if (it == T().classes.end()) {
    SetLastError(1411);  // ERROR_CLASS_DOES_NOT_EXIST
    return FALSE;
  }
  const ClassInfo& info = it->second;
  *wc = WNDCLASSA{info.style,  info.proc,       0,       info.windowExtra, info.instance, info.icon,
                  info.cursor, info.background, nullptr, className};
  return TRUE;
}

// Copies at most maxCount - 1 characters and always terminates the buffer. Example: "Button" with
// maxCount 4 gives "But" and returns 3. An unknown window yields an empty name and returns 0.
int WINAPI GetClassNameA(HWND hwnd, LPSTR buffer, int maxCount) {
  std::string name = ClassNameOf(hwnd);
  if (name.empty() || buffer == nullptr || maxCount <= 0) return 0;
  size_t n = std::min(name.size(), static_cast<size_t>(maxCount - 1));
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
  EnsureBuiltinClasses();
  if (className == nullptr || IS_INTRESOURCE(className)) {
    SetLastError(1411);
    return nullptr;
  }
  // The Window is built first; it enters the table only after the class and the parent have been
  // checked under the lock.
  auto w = std::make_shared<Window>();
  HWND hwnd;
  {
    std::lock_guard lock(T().lock);
    auto it = T().classes.find(Lower(className));
    if (it == T().classes.end()) {
      SetLastError(1411);  // ERROR_CLASS_DOES_NOT_EXIST
      return nullptr;
    }
    const ClassInfo& info = it->second;
    // A child needs a parent that already exists. A top-level window may name any parent; an
    // unknown one is simply used as its owner handle.
    if ((style & WS_CHILD) && (parent == nullptr || !FindWindowState(parent))) {
      SetLastError(1406);  // ERROR_TLW_WITH_WSCHILD
      return nullptr;
    }
    hwnd = reinterpret_cast<HWND>(T().nextHandle);
    T().nextHandle += 4;
    w->hwnd = hwnd;
    w->className = info.name;
    w->proc = info.proc;
    w->instance = instance;
    w->background = info.background;
    w->extra.assign(static_cast<size_t>(std::max(0, info.windowExtra)), 0);
    // WS_VISIBLE is held back so the window stays hidden during WM_NCCREATE and WM_CREATE. The end
    // of this function shows it through ShowWindow, which sends WM_SHOWWINDOW and invalidates it.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    if (style & WS_CHILD) {
      w->parent = parent;
      // For a child window, the HMENU argument carries the control id.
      w->id = static_cast<int>(reinterpret_cast<INT_PTR>(menu));
    } else if (parent != nullptr) {
      // The owner of a top-level window is the top-level window of `parent`.
      HWND root = parent;
      // Follows parent links until it reaches a window with no parent. If a link is unknown, the
      // walk stops at the last known handle.
      for (;;) {
        auto p = FindWindowState(root);
        if (!p || p->parent == nullptr) break;
        root = p->parent;
      }
      w->owner = root;
    }
    if (!(style & WS_CHILD) && (style & WS_CAPTION) == WS_CAPTION) {
      // Windows with a caption have a clipping frame; nothing more to do here.
    }
    // CW_USEDEFAULT places the window at 0,0 with a size of 640x480. Negative sizes are clamped to
    // zero in the rect below.
    if (x == CW_USEDEFAULT) x = 0;
    if (y == CW_USEDEFAULT) y = 0;
    if (width == CW_USEDEFAULT) width = 640;
    if (height == CW_USEDEFAULT) height = 480;
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    w->threadId = GetCurrentThreadId();
    w->queue = CurrentQueue();
    ResizeSurface(*w);
    // The window is registered before any message is sent, so its procedure can already use the
    // handle during WM_NCCREATE. A child goes to the end of its parent's list, which is the bottom
    // of the z-order and last in tab order; a top-level window goes to the front.
    T().windows[hwnd] = w;
    if (w->parent != nullptr) {
      FindWindowState(w->parent)->children.push_back(hwnd);
    } else {
      T().topLevels.insert(T().topLevels.begin(), hwnd);
    }
  }
  // The back end is told after the table lock is released.
  if (DisplayBackend* backend = Backend()) backend->WindowCreated(hwnd);

  // The fields follow CREATESTRUCTA's declaration order; `style` still carries WS_VISIBLE as the
  // caller gave it.
  CREATESTRUCTA cs{
      param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
      windowName, className, exStyle};
  WNDPROC proc = w->proc;
  if (!CallProc(proc, hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // The procedure is read again because the WM_NCCREATE handler may have replaced it through
  // SetWindowLongPtrA. A result of -1 fails the creation.
  if (CallProc(FindWindowState(hwnd) ? FindWindowState(hwnd)->proc : nullptr, hwnd, WM_CREATE, 0,
               reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // The procedure may have destroyed the window itself during WM_CREATE.
  if (!IsWindow(hwnd)) return nullptr;
  RECT client;
  GetClientRect(hwnd, &client);
  // Every new window gets one WM_SIZE with its client size before it is shown.
  SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

BOOL WINAPI IsWindow(HWND hwnd) {
  return FindWindowState(hwnd) != nullptr;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
  auto w = FindWindowState(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Only the thread that created the window may destroy it.
  if (w->threadId != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  {
    std::lock_guard lock(T().lock);
    // Marked under the lock, so a nested call for the same window, for example from a WM_DESTROY
    // handler, returns TRUE without repeating the teardown.
    if (w->destroying) return TRUE;
    w->destroying = true;
  }
  // Owned windows go first.
  std::vector<HWND> owned;
  {
    std::lock_guard lock(T().lock);
    // Owned windows are collected under the lock and destroyed with the lock released, each
    // through the full recursive path.
    for (auto& [h, other] : T().windows) {
      if (other->owner == hwnd) owned.push_back(h);
    }
  }
  for (HWND h : owned) DestroyWindow(h);
  // The visible bit is cleared directly, without WM_SHOWWINDOW.
  if (GetWindowLongA(hwnd, GWL_STYLE) & WS_VISIBLE) {
    std::lock_guard lock(T().lock);
    w->style &= ~WS_VISIBLE;
  }
  auto queue = w->queue;
  {
    std::lock_guard lock(T().lock);
    // Focus and capture held by the window or any of its descendants are cleared. IsChild with a
    // null handle is FALSE, so an empty focus or capture stays as it is.
    if (queue->focus == hwnd || IsChild(hwnd, queue->focus)) queue->focus = nullptr;
    if (queue->active == hwnd) queue->active = nullptr;
    if (T().capture == hwnd || IsChild(hwnd, T().capture)) T().capture = nullptr;
  }
  // WM_DESTROY to the window, then to its children; WM_NCDESTROY children first.
  std::function<void(HWND)> sendDestroy = [&](HWND h) {
    // WM_DESTROY is sent in preorder, the window before its children. The child list is copied
    // after the message, so children added or removed by the handler are taken into account.
    SendMessageA(h, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
      std::lock_guard lock(T().lock);
      if (auto s = FindWindowState(h)) children = s->children;
    }
    for (HWND child : children) sendDestroy(child);
  };
  sendDestroy(hwnd);
  // Postorder: children are finished before their parent, and each receives WM_NCDESTROY before it
  // leaves the table. The Window object itself lives on while `w` or any other holder keeps a
  // reference.
  std::function<void(HWND)> finish = [&](HWND h) {
    std::vector<HWND> children;
    {
      std::lock_guard lock(T().lock);
      if (auto s = FindWindowState(h)) children = s->children;
    }
    for (HWND child : children) finish(child);
    SendMessageA(h, WM_NCDESTROY, 0, 0);
    std::shared_ptr<Window> gone;
    {
      std::lock_guard lock(T().lock);
      auto it = T().windows.find(h);
      // A window already removed by a nested destroy is skipped, along with its back-end
      // notification.
      if (it == T().windows.end()) return;
      gone = it->second;
      T().windows.erase(it);
      if (gone->parent != nullptr) {
        if (auto p = FindWindowState(gone->parent)) std::erase(p->children, h);
      } else {
        std::erase(T().topLevels, h);
      }
    }
    if (DisplayBackend* backend = Backend()) backend->WindowDestroyed(h);
  };
  finish(hwnd);
  // Wake a modal loop that waits for this window.
  {
    // Notifies under the queue mutex, so a waiter that checks its condition under that mutex
    // cannot miss the wake.
    std::lock_guard lock(queue->mutex);
    queue->wake.notify_all();
  }
  return TRUE;
}

// True for any descendant, not only direct children. The walk follows parents only, so owned
// windows never count.
BOOL WINAPI IsChild(HWND parent, HWND hwnd) {
  std::lock_guard lock(T().lock);
  auto w = FindWindowState(hwnd);
  while (w && w->parent != nullptr) {
    if (w->parent == parent) return TRUE;
    w = FindWindowState(w->parent);
  }
  return FALSE;
}

HWND WINAPI GetParent(HWND hwnd) {
  std::lock_guard lock(T().lock);
  auto w = FindWindowState(hwnd);
  if (!w) return nullptr;
  // GetParent returns the parent for a child window and the owner for a top-level window.
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

// The window is detached from its old list. With a known new parent it becomes a child at the end
// of that parent's list; otherwise it goes to the front of the top-level list. The rect is not
// converted, so its numbers are then read in the new coordinate space. No messages or back-end
// notifications are sent.
HWND WINAPI SetParent(HWND hwnd, HWND newParent) {
  std::lock_guard lock(T().lock);
  auto w = FindWindowState(hwnd);
  if (!w) return nullptr;
  HWND old = w->parent;
  if (old != nullptr) {
    if (auto p = FindWindowState(old)) std::erase(p->children, hwnd);
  } else {
    std::erase(T().topLevels, hwnd);
  }
  auto np = newParent != nullptr ? FindWindowState(newParent) : nullptr;
  if (np) {
    w->parent = newParent;
    w->style |= WS_CHILD;
    w->style &= ~WS_POPUP;
    np->children.push_back(hwnd);
  } else {
    w->parent = nullptr;
    T().topLevels.insert(T().topLevels.begin(), hwnd);
  }
  return old;
}

HWND WINAPI GetAncestor(HWND hwnd, UINT flags) {
  std::lock_guard lock(T().lock);
  auto w = FindWindowState(hwnd);
  if (!w) return nullptr;
  switch (flags) {
    case GA_PARENT:
      return w->parent;
    case GA_ROOT:
    // GA_ROOT follows parents up to the top-level window; GA_ROOTOWNER then also follows owners to
    // the end of the owner chain.
    case GA_ROOTOWNER: {
      HWND h = hwnd;
      while (w && w->parent != nullptr) {
        h = w->parent;
        w = FindWindowState(h);
      }
      if (flags == GA_ROOTOWNER) {
        while (w && w->owner != nullptr) {
          h = w->owner;
          w = FindWindowState(h);
        }
      }
      return h;
    }
    default:
      return nullptr;
  }
}

HWND WINAPI GetWindow(HWND hwnd, UINT command) {
  std::lock_guard lock(T().lock);
  auto w = FindWindowState(hwnd);
  if (!w) return nullptr;
  // GW_CHILD returns the topmost child. For the sibling commands, the siblings are the parent's
  // children or the top-level list, and GW_HWNDNEXT moves towards the bottom of the z-order.
  if (command == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (command == GW_OWNER) return w->owner;
  const std::vector<HWND>* siblings = &T().topLevels;
  if (w->parent != nullptr) {
    auto p = FindWindowState(w->parent);
    if (!p) return nullptr;
    siblings = &p->children;
  }
  auto it = std::find(siblings->begin(), siblings->end(), hwnd);
  if (it == siblings->end()) return nullptr;
  switch (command) {
    case GW_HWNDFIRST:
      return siblings->front();
    case GW_HWNDLAST:
      return siblings->back();
    case GW_HWNDNEXT:
      return (it + 1 == siblings->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
      return it == siblings->begin() ? nullptr : *(it - 1);
    default:
      return nullptr;
  }
}

HWND WINAPI GetDesktopWindow(void) {
  return nullptr;
}

// Every descendant is collected in preorder under the lock. The callback then runs unlocked, and
// windows destroyed in the meantime are skipped. A FALSE from the callback stops the walk and the
// call returns FALSE. A null or unknown parent enumerates nothing.
BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam) {
  std::vector<HWND> all;
  {
    std::lock_guard lock(T().lock);
    std::function<void(HWND)> visit = [&](HWND h) {
      auto w = FindWindowState(h);
      if (!w) return;
      for (HWND child : w->children) {
        all.push_back(child);
        visit(child);
      }
    };
    visit(parent);
  }
  for (HWND h : all) {
    if (IsWindow(h) && !callback(h, lParam)) return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  auto w = FindWindowState(hwnd);
  if (!w) return 0;
  // All windows belong to this process, so the process id is always the current one.
  if (processId != nullptr) *processId = GetCurrentProcessId();
  return w->threadId;
}

BOOL WINAPI ShowWindow(HWND hwnd, int command) {
  auto w = FindWindowState(hwnd);
  if (!w) return FALSE;
  bool wasVisible;
  // Any command except SW_HIDE counts as showing, including SW_MINIMIZE. The minimized flag is
  // updated even when visibility does not change.
  bool show = command != SW_HIDE;
  {
    std::lock_guard lock(T().lock);
    wasVisible = (w->style & WS_VISIBLE) != 0;
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE) {
      w->minimized = true;
    } else if (command == SW_RESTORE || command == SW_SHOWNORMAL) {
      w->minimized = false;
    }
  }
  // When visibility already matches, no message is sent; the back end is still notified, and the
  // previous visibility is returned.
  if (show == wasVisible) {
    NotifyChanged(hwnd, kChangeVisible);
    return wasVisible;
  }
  // WM_SHOWWINDOW arrives while the style still shows the old visibility.
  SendMessageA(hwnd, WM_SHOWWINDOW, show, 0);
  {
    std::lock_guard lock(T().lock);
    if (show) {
      w->style |= WS_VISIBLE;
    } else {
      w->style &= ~WS_VISIBLE;
    }
  }
  if (show) {
    InvalidateTree(hwnd);
    bool topLevel = !(StyleOf(hwnd) & WS_CHILD);
    if (topLevel) {
      BringToTop(hwnd);
      // A top-level window comes to the front. It is activated only when the command allows
      // activation and the caller owns the window, since activation lives in the caller's queue.
      if (command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && command != SW_SHOWMINNOACTIVE &&
          w->threadId == GetCurrentThreadId()) {
        SetActiveWindow(hwnd);
      }
    }
  } else {
    auto queue = w->queue;
    HWND parent = GetParent(hwnd);
    bool hadFocus;
    {
      std::lock_guard lock(T().lock);
      hadFocus = queue->focus == hwnd || IsChild(hwnd, queue->focus);
    }
    // When the window held focus, focus passes to the parent of a child or is cleared for a
    // top-level window. For a child, the parent is then repainted to fill the area it left.
    if (hadFocus && w->threadId == GetCurrentThreadId()) {
      SetFocus((StyleOf(hwnd) & WS_CHILD) ? parent : nullptr);
    }
    if (parent != nullptr && (StyleOf(hwnd) & WS_CHILD)) InvalidateRect(parent, nullptr, TRUE);
  }
  NotifyChanged(hwnd, kChangeVisible);
  return wasVisible;
}

// True only when the window and every ancestor up to its top-level window carry WS_VISIBLE; an
// unknown window is FALSE.
BOOL WINAPI IsWindowVisible(HWND hwnd) {
  std::lock_guard lock(T().lock);
  auto w = FindWindowState(hwnd);
  while (w) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (w->parent == nullptr) return TRUE;
    w = FindWindowState(w->parent);
  }
  return FALSE;
}

BOOL WINAPI IsIconic(HWND hwnd) {
  auto w = FindWindowState(hwnd);
  return w && w->minimized;
}

// No maximized state is tracked, so this is always FALSE.
BOOL WINAPI IsZoomed(HWND) {
  return FALSE;
}

// The style changes first, and the previous disabled state is what gets returned. When nothing
// changed, no messages are sent. Disabling drops capture held by the window without
// WM_CAPTURECHANGED. After that come WM_ENABLE, a full invalidation and a back-end notification.
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  auto w = FindWindowState(hwnd);
  if (!w) return FALSE;
  bool wasDisabled;
  {
    std::lock_guard lock(T().lock);
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable) {
      w->style &= ~WS_DISABLED;
    } else {
      w->style |= WS_DISABLED;
    }
  }
  if (wasDisabled == !enable) return wasDisabled;
  if (!enable) {
    std::lock_guard lock(T().lock);
    if (T().capture == hwnd) T().capture = nullptr;
  }
  SendMessageA(hwnd, WM_ENABLE, enable, 0);
  InvalidateRect(hwnd, nullptr, TRUE);
  NotifyChanged(hwnd, kChangeEnabled);
  return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  auto w = FindWindowState(hwnd);
  // Checks only the window's own WS_DISABLED, not its ancestors'.
  return w && !(StyleOf(hwnd) & WS_DISABLED);
}

// Focus is kept per thread in the caller's queue. A window of another thread is refused with null
// and nothing changes. The new focus is stored before WM_KILLFOCUS, so the losing window already
// sees it through GetFocus. The active window is set to the focus's root directly, without
// WM_ACTIVATE.
HWND WINAPI SetFocus(HWND hwnd) {
  auto queue = CurrentQueue();
  if (hwnd != nullptr) {
    auto w = FindWindowState(hwnd);
    if (!w || w->threadId != GetCurrentThreadId()) return nullptr;
  }
  HWND old;
  {
    std::lock_guard lock(T().lock);
    old = queue->focus;
    if (old == hwnd) return old;
    queue->focus = hwnd;
  }
  if (old != nullptr && IsWindow(old))
    SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd != nullptr) {
    HWND root = GetAncestor(hwnd, GA_ROOT);
    {
      std::lock_guard lock(T().lock);
      queue->active = root;
      // Dialogs remember their focus control, to give it back when reactivated.
      for (HWND h = hwnd; h != nullptr;) {
        auto s = FindWindowState(h);
        if (!s) break;
        // Every dialog above the focused window remembers it; a dialog that takes focus itself is
        // not recorded.
        if (s->isDialog && h != hwnd) s->lastFocus = hwnd;
        h = s->parent;
      }
    }
    SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    NotifyChanged(hwnd, kChangeFocus);
  }
  return old;
}

HWND WINAPI GetFocus(void) {
  auto queue = CurrentQueue();
  std::lock_guard lock(T().lock);
  // A focus handle whose window is gone is cleared here rather than returned.
  if (queue->focus != nullptr && !FindWindowState(queue->focus)) queue->focus = nullptr;
  return queue->focus;
}

// There is no thread check. The old window receives WA_INACTIVE before the new one is brought to
// the front and receives WA_ACTIVE. Passing the current active window returns at once without
// messages.
HWND WINAPI SetActiveWindow(HWND hwnd) {
  auto queue = CurrentQueue();
  HWND old;
  {
    std::lock_guard lock(T().lock);
    old = queue->active;
    if (old == hwnd) return old;
    queue->active = hwnd;
  }
  if (old != nullptr && IsWindow(old)) {
    SendMessageA(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  }
  if (hwnd != nullptr) {
    BringToTop(hwnd);
    SendMessageA(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  }
  return old;
}

HWND WINAPI GetActiveWindow(void) {
  auto queue = CurrentQueue();
  std::lock_guard lock(T().lock);
  return queue->active;
}

BOOL WINAPI SetForegroundWindow(HWND hwnd) {
  auto w = FindWindowState(hwnd);
  if (!w) return FALSE;
  // Activation happens only for the caller's own windows; the z-order change applies to any
  // window.
  if (w->threadId == GetCurrentThreadId()) SetActiveWindow(hwnd);
  BringToTop(hwnd);
  return TRUE;
}

// Returns the first visible window in the top-level z-order, whichever thread owns it.
HWND WINAPI GetForegroundWindow(void) {
  std::lock_guard lock(T().lock);
  for (HWND h : T().topLevels) {
    auto w = FindWindowState(h);
    if (w && (w->style & WS_VISIBLE)) return h;
  }
  return nullptr;
}

// Any handle is accepted, and the previous holder is not sent WM_CAPTURECHANGED; only
// ReleaseCapture sends it.
HWND WINAPI SetCapture(HWND hwnd) {
  std::lock_guard lock(T().lock);
  HWND old = T().capture;
  T().capture = hwnd;
  return old;
}

BOOL WINAPI ReleaseCapture(void) {
  HWND old;
  {
    std::lock_guard lock(T().lock);
    old = T().capture;
    T().capture = nullptr;
  }
  // Capture is cleared before the message, so the old holder already sees no capture.
  if (old != nullptr && IsWindow(old)) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND WINAPI GetCapture(void) {
  std::lock_guard lock(T().lock);
  return T().capture;
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!IsWindow(hwnd)) return FALSE;
  // Text goes through WM_SETTEXT so each class procedure decides how to store it; a null text is
  // sent as an empty string.
  return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : ""))
             ? TRUE
             : FALSE;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
  if (text == nullptr || maxCount <= 0) return 0;
  // The buffer is terminated first, so an unknown window leaves an empty string. The count
  // returned is whatever the procedure answers to WM_GETTEXT.
  text[0] = '\0';
  if (!IsWindow(hwnd)) return 0;
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                                       reinterpret_cast<LPARAM>(text)));
}

int WINAPI GetWindowTextLengthA(HWND hwnd) {
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
  std::lock_guard lock(T().lock);
  auto w = FindWindowState(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Standard indices are matched first. Dialog indices come next and apply to dialogs only.
  // Anything else is a byte offset into the window extra bytes.
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent != nullptr ? w->parent : w->owner);
    case GWLP_ID:
      return w->id;
    case GWL_STYLE:
      return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA:
      return w->userData;
    default:
      break;
  }
  if (w->isDialog) {
    // DWLP_MSGRESULT is offset 0 and the other two follow it, so in a dialog these offsets read
    // the dialog fields and never the extra bytes.
    if (index == DWLP_MSGRESULT) return w->msgResult;
    if (index == DWLP_DLGPROC) return reinterpret_cast<LONG_PTR>(w->dialogProc);
    if (index == DWLP_USER) return w->dialogUser;
  }
  // The whole LONG_PTR must fit. Example: with 8 extra bytes and an 8-byte LONG_PTR, index 0 works
  // and index 4 fails, because 4 + 8 > 8.
  if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
    LONG_PTR value;
    std::memcpy(&value, w->extra.data() + index, sizeof value);
    return value;
  }
  SetLastError(1413);  // ERROR_INVALID_INDEX
  return 0;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  LONG_PTR old = 0;
  unsigned changes = 0;
  {
    std::lock_guard lock(T().lock);
    auto w = FindWindowState(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    // Most indices return right away with the lock still held and notify nobody. Only style
    // changes fall through to the notification after the lock is released.
    switch (index) {
      case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
      case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
      case GWLP_HWNDPARENT:
        old = reinterpret_cast<LONG_PTR>(w->owner);
        // Only a top-level window's owner is replaced; for a child, the call only reports the
        // owner.
        if (!(w->style & WS_CHILD)) w->owner = reinterpret_cast<HWND>(value);
        return old;
      case GWLP_ID:
        old = w->id;
        w->id = static_cast<int>(value);
        return old;
      case GWL_STYLE:
        old = static_cast<LONG>(w->style);
        w->style = static_cast<DWORD>(value);
        // A new style can change the insets, so the surface is resized to the new client size. No
        // WM_SIZE or invalidation follows.
        ResizeSurface(*w);
        changes = kChangeStyle;
        break;
      case GWL_EXSTYLE:
        old = static_cast<LONG>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        ResizeSurface(*w);
        changes = kChangeStyle;
        break;
      case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
      default:
        if (w->isDialog && index == DWLP_MSGRESULT) {
          old = w->msgResult;
          w->msgResult = value;
          return old;
        }
        if (w->isDialog && index == DWLP_DLGPROC) {
          old = reinterpret_cast<LONG_PTR>(w->dialogProc);
          w->dialogProc = reinterpret_cast<DLGPROC>(value);
          return old;
        }
        if (w->isDialog && index == DWLP_USER) {
          old = w->dialogUser;
          w->dialogUser = value;
          return old;
        }
        // The old bytes are read before the new value is written, using the same bounds rule as
        // GetWindowLongPtrA.
        if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
          std::memcpy(&old, w->extra.data() + index, sizeof old);
          std::memcpy(w->extra.data() + index, &value, sizeof value);
          return old;
        }
        SetLastError(1413);
        return 0;
    }
  }
  if (changes != 0) NotifyChanged(hwnd, changes);
  return old;
}

LONG WINAPI GetWindowLongA(HWND hwnd, int index) {
  // The result is truncated to 32 bits; SetWindowLongA sign-extends its LONG value to LONG_PTR
  // before storing it.
  return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  auto w = FindWindowState(hwnd);
  if (!w) return FALSE;
  bool resized = false;
  {
    std::lock_guard lock(T().lock);
    RECT r = w->rect;
    // Negative sizes become zero. `resized` compares sizes only, so a pure move neither
    // reallocates the surface nor sends WM_SIZE.
    if (!(flags & SWP_NOMOVE)) OffsetRect(&r, x - r.left, y - r.top);
    if (!(flags & SWP_NOSIZE)) {
      r.right = r.left + std::max(0, cx);
      r.bottom = r.top + std::max(0, cy);
      // For a drop-down combo box, the requested height is taken as the height of its list, and
      // the window keeps its current height.
      if (TakeComboListHeight(*w, std::max(0, cy)))
        r.bottom = r.top + (w->rect.bottom - w->rect.top);
    }
    resized = (r.right - r.left) != (w->rect.right - w->rect.left) ||
              (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
    w->rect = r;
    if (resized) ResizeSurface(*w);
    if (!(flags & SWP_NOZORDER) && w->parent != nullptr) {
      auto p = FindWindowState(w->parent);
      // HWND_TOP is a null handle, so passing null without SWP_NOZORDER also raises a child to the
      // top. Any other insertAfter handle leaves the child's place unchanged.
      if (p && (insertAfter == HWND_TOP || insertAfter == HWND_BOTTOM)) {
        std::erase(p->children, hwnd);
        if (insertAfter == HWND_TOP) {
          p->children.insert(p->children.begin(), hwnd);
        } else {
          p->children.push_back(hwnd);
        }
      }
    }
  }
  // A top-level window comes to the front unless the caller asked for HWND_BOTTOM; HWND_BOTTOM
  // does not send it to the back.
  if (!(flags & SWP_NOZORDER) && !(StyleOf(hwnd) & WS_CHILD) && insertAfter != HWND_BOTTOM) {
    BringToTop(hwnd);
  }
  if (resized) {
    RECT client;
    GetClientRect(hwnd, &client);
    // WM_SIZE is sent after the lock is released, because the procedure may call back into this
    // layer.
    SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  }
  if (!(flags & SWP_NOREDRAW)) InvalidateTree(hwnd);
  NotifyChanged(hwnd, kChangeGeometry);
  // Show and hide flags act last, after the new geometry is in place.
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // SWP_NOZORDER and SWP_NOACTIVATE mean only the position and size change. With repaint FALSE
  // nothing is invalidated, though a size change still sends WM_SIZE.
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  if (rect == nullptr || !IsWindow(hwnd)) return FALSE;
  *rect = ScreenRect(hwnd);
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  if (rect == nullptr || !IsWindow(hwnd)) return FALSE;
  RECT client = ClientScreenRect(hwnd);
  *rect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point) {
  if (point == nullptr || !IsWindow(hwnd)) return FALSE;
  RECT client = ClientScreenRect(hwnd);
  // ClientToScreen and ScreenToClient shift by the client origin on screen, the same origin
  // ScreenRect and ClientScreenRect use.
  point->x += client.left;
  point->y += client.top;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point) {
  if (point == nullptr || !IsWindow(hwnd)) return FALSE;
  RECT client = ClientScreenRect(hwnd);
  point->x -= client.left;
  point->y -= client.top;
  return TRUE;
}

int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  // A null window stands for the screen, with origin 0,0. Example: mapping from a client area at
  // (104,73) to one at (4,23) adds (100,50). The offsets are packed into the low and high words of
  // the result.
  RECT a = from != nullptr ? ClientScreenRect(from) : RECT{};
  RECT b = to != nullptr ? ClientScreenRect(to) : RECT{};
  LONG dx = a.left - b.left;
  LONG dy = a.top - b.top;
  for (UINT i = 0; i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// Grows the rect by the same insets that ClientScreenRect removes, so the two round-trip; the menu
// flag is ignored.
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL, DWORD exStyle) {
  if (rect == nullptr) return FALSE;
  RECT insets;
  NonClientInsets(style, exStyle, &insets);
  rect->left -= insets.left;
  rect->top -= insets.top;
  rect->right += insets.right;
  rect->bottom += insets.bottom;
  return TRUE;
}

HWND WINAPI ChildWindowFromPoint(HWND parent, POINT point) {
  // `point` is in the parent's client coordinates.
  RECT client = ClientScreenRect(parent);
  // The point becomes a screen point. Direct children are tested in z-order, top first, and the
  // first visible one containing it wins. Group boxes and statics are not skipped, unlike in
  // WindowFromPoint. PtInRect excludes the right and bottom edges.
  POINT screen{point.x + client.left, point.y + client.top};
  std::vector<HWND> children;
  {
    std::lock_guard lock(T().lock);
    auto w = FindWindowState(parent);
    if (!w) return nullptr;
    children = w->children;
  }
  for (HWND child : children) {
    if (!(StyleOf(child) & WS_VISIBLE)) continue;
    RECT r = ScreenRect(child);
    if (PtInRect(&r, screen)) return child;
  }
  // Without a child hit, the parent is returned when the point lies anywhere in its outer
  // rectangle, frame included; otherwise the result is null.
  RECT outer = ScreenRect(parent);
  return PtInRect(&outer, screen) ? parent : nullptr;
}

HWND WINAPI WindowFromPoint(POINT point) {
  std::vector<HWND> tops = TopLevelWindows();
  // The first visible top-level window containing the point is taken. The search then repeatedly
  // descends into the topmost visible child that is not transparent to input and contains the
  // point, returning the deepest hit. Disabled windows are not skipped.
  for (HWND top : tops) {
    if (!(StyleOf(top) & WS_VISIBLE)) continue;
    RECT r = ScreenRect(top);
    if (!PtInRect(&r, point)) continue;
    HWND found = top;
    for (;;) {
      std::vector<HWND> children;
      {
        std::lock_guard lock(T().lock);
        auto w = FindWindowState(found);
        if (!w) break;
        children = w->children;
      }
      HWND next = nullptr;
      for (HWND child : children) {
        if (!(StyleOf(child) & WS_VISIBLE) || IsTransparentToInput(child)) continue;
        RECT cr = ScreenRect(child);
        if (PtInRect(&cr, point)) {
          next = child;
          break;
        }
      }
      if (next == nullptr) break;
      found = next;
    }
    return found;
  }
  return nullptr;
}

}  // extern "C"
