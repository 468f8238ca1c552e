// Input as a person makes it (InjectInput, shared by display back ends and
// the testing API), the testing API's actions and readers, message boxes and
// the file dialogs answered from a script.
#include <commctrl.h>
#include <commdlg.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <utility>

#include "user_internal.h"
#include "vireo/testing/user_testing.h"

namespace vireo::user {

namespace {

// The close box of a top-level window with a caption and system menu, in
// screen pixels: the last caption-high square of the caption.
bool CloseBoxRect(HWND hwnd, RECT* box) {
  DWORD style = StyleOf(hwnd);
  // WS_CAPTION is two style bits, so both must be set; child windows never get a close box here.
  if ((style & WS_CAPTION) != WS_CAPTION || !(style & WS_SYSMENU) || (style & WS_CHILD)) {
    return false;
  }
  RECT outer = ScreenRect(hwnd);
  RECT client = ClientScreenRect(hwnd);
  // The box is a caption-high square whose bottom-right corner is the client area's top-right
  // corner, e.g. client right 400, top 30 and caption 20 give {380, 10, 400, 30}.
  int caption = GetSystemMetrics(SM_CYCAPTION);
  *box = RECT{client.right - caption, client.top - caption, client.right, client.top};
  (void)outer;
  return true;
}

// Walks from the window up through its parents while each step is a child, stopping after the
// first top-level window, and fails on any disabled window met; a null handle skips the loop and
// IsWindow(nullptr) gives false.
bool EffectivelyEnabled(HWND hwnd) {
  for (HWND h = hwnd; h != nullptr; h = (StyleOf(h) & WS_CHILD) ? GetParent(h) : nullptr) {
    if (!IsWindowEnabled(h)) return false;
  }
  return IsWindow(hwnd);
}

// Guards every script and record global below; the testing setters and takers and the dialog code
// all lock it.
std::mutex scriptMutex;
// Consumed front first by ShowMessageBox, only when the display back end gives no answer.
std::deque<int> messageBoxAnswers;
std::vector<testing::MessageBoxRecord> messageBoxRecords;
// A nullopt entry answers one file dialog with cancel.
std::deque<std::optional<std::string>> fileAnswers;
std::vector<testing::FileDialogRecord> fileRecords;
// Reset to 0 at the start of each FileDialog and read back by CommDlgExtendedError.
DWORD commDlgError = 0;

// Picks the row by button set (the MB_TYPEMASK value 0 to 5) and the column by default-button
// bits, e.g. MB_YESNO | MB_DEFBUTTON2 gives row 4, index 1, so IDNO.
int DefaultAnswer(UINT type) {
  UINT buttons = type & MB_TYPEMASK;
  int index = static_cast<int>((type & MB_DEFMASK) >> 8);
  static const int kChoices[][3] = {
      {IDOK, IDOK, IDOK},      {IDOK, IDCANCEL, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE},
      {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, IDNO},        {IDRETRY, IDCANCEL, IDCANCEL},
  };
  if (buttons > 5) return IDOK;
  // Index is clamped to 2, so a fourth default button falls back to the third column.
  return kChoices[buttons][std::min(index, 2)];
}

// Runs what is queued for the calling thread, as an application loop with
// dialog navigation would.
void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // WM_QUIT is posted again so an outer loop still sees it, and pumping stops here.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    HWND dialog = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    // Any message for a window inside a dialog-class root goes through IsDialogMessageA first, so
    // Tab, Enter and Escape navigate as in a real dialog loop.
    if (dialog != nullptr && EqualClassName(ClassNameOf(dialog), "#32770") &&
        IsDialogMessageA(dialog, &msg)) {
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Waits until the loop of `threadId` has handled everything queued so far:
// on the calling thread by running it, on another by a marker.
void Settle(DWORD threadId) {
  // Thread 0, which ThreadOf gives for a null window, counts as the calling thread.
  if (threadId == 0 || threadId == GetCurrentThreadId()) {
    Pump();
    return;
  }
  // The flag and its lock live on the heap and are shared with the marker, so the marker's closure
  // keeps them alive on the other thread.
  auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto done = std::make_shared<bool>(false);
  PostMarker(threadId, [state, done] {
    std::lock_guard lock(state->first);
    *done = true;
    state->second.notify_all();
  });
  std::unique_lock lock(state->first);
  // Blocks until the other thread's loop runs the marker; if that loop never runs, this never
  // returns.
  state->second.wait(lock, [&] { return *done; });
}

DWORD ThreadOf(HWND hwnd) {
  return hwnd != nullptr ? GetWindowThreadProcessId(hwnd, nullptr) : 0;
}

HWND MouseTarget(POINT point) {
  // A captured mouse gets every mouse event wherever the point lies.
  if (HWND capture = CaptureWindow()) return capture;
  HWND hwnd = WindowFromPoint(point);
  if (hwnd == nullptr) return nullptr;
  // Input inside a disabled window goes nowhere; a disabled control gives
  // it to its parent.
  HWND root = GetAncestor(hwnd, GA_ROOT);
  // A disabled top-level window swallows the event; below it, disabled controls pass it up to the
  // first enabled ancestor.
  if (!IsWindowEnabled(root)) return nullptr;
  while (hwnd != root && !EffectivelyEnabled(hwnd)) hwnd = GetParent(hwnd);
  return hwnd;
}

void InjectAndSettle(const InputEvent& event, HWND keyboardWindow, DWORD threadId) {
  InjectInput(event, keyboardWindow);
  Settle(threadId);
}

POINT Centre(HWND hwnd) {
  RECT r = ScreenRect(hwnd);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

}  // namespace

// Builds one input message and queues it: mouse events go to the capture or the window under the
// point, key and char events to the focus or else the active window of the keyboard thread; false
// means no window took it.
bool InjectInput(const InputEvent& event, HWND keyboardThreadWindow) {
  QueuedMessage queued;
  queued.input = true;
  queued.msg.time = GetTickCount();
  switch (event.kind) {
    case InputEvent::kMouseDown:
    case InputEvent::kMouseUp:
    case InputEvent::kMouseMove: {
      queued.msg.pt = event.point;
      HWND capture = CaptureWindow();
      if (capture == nullptr) {
        // The caption's close box: a release there is the system command.
        for (HWND top : TopLevelWindows()) {
          if (!(StyleOf(top) & WS_VISIBLE)) continue;
          RECT outer = ScreenRect(top);
          if (!PtInRect(&outer, event.point)) continue;
          RECT box;
          if (CloseBoxRect(top, &box) && PtInRect(&box, event.point)) {
            // Returning false here means a disabled window's close box swallows the press.
            if (!IsWindowEnabled(top)) return false;
            if (event.kind == InputEvent::kMouseUp) {
              // Only a release on the close box acts, posting SC_CLOSE with screen coordinates;
              // press and move there report success without queuing anything.
              return PostMessageA(top, WM_SYSCOMMAND, SC_CLOSE,
                                  MAKELPARAM(event.point.x, event.point.y)) != FALSE;
            }
            return true;
          }
          break;
        }
      }
      HWND target = MouseTarget(event.point);
      if (target == nullptr) return false;
      POINT client = event.point;
      ScreenToClient(target, &client);
      queued.msg.hwnd = target;
      queued.msg.message = event.kind == InputEvent::kMouseDown ? WM_LBUTTONDOWN
                           : event.kind == InputEvent::kMouseUp ? WM_LBUTTONUP
                                                                : WM_MOUSEMOVE;
      // Press and move carry MK_LBUTTON, so every move is a left-button drag; a release carries no
      // button state.
      queued.msg.wParam = event.kind == InputEvent::kMouseUp ? 0 : MK_LBUTTON;
      // Coordinates are client-relative, e.g. screen (150, 120) in a window whose client origin is
      // (100, 100) gives x 50, y 20.
      queued.msg.lParam = MAKELPARAM(client.x, client.y);
      return PostQueued(target, queued);
    }
    case InputEvent::kKeyDown:
    case InputEvent::kKeyUp:
    case InputEvent::kChar: {
      // Without a window, keys go to the calling thread's queue.
      DWORD threadId =
          keyboardThreadWindow != nullptr ? ThreadOf(keyboardThreadWindow) : GetCurrentThreadId();
      auto queue = QueueOfThread(threadId);
      HWND target;
      {
        std::lock_guard lock(TableLock());
        // Focus wins over the active window; both are read under the table lock.
        target = queue->focus != nullptr ? queue->focus : queue->active;
      }
      if (target == nullptr || !IsWindow(target)) return false;
      if (!EffectivelyEnabled(target)) return false;
      bool alt = event.alt;
      if (event.kind == InputEvent::kChar) {
        queued.msg.message = alt ? WM_SYSCHAR : WM_CHAR;
      } else if (event.kind == InputEvent::kKeyDown) {
        queued.msg.message = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
      } else {
        queued.msg.message = alt ? WM_SYSKEYUP : WM_KEYUP;
      }
      queued.msg.hwnd = target;
      queued.msg.wParam = event.key;
      queued.msg.lParam =
          1 | (alt ? (1 << 29) : 0) | (event.kind == InputEvent::kKeyUp ? (3u << 30) : 0);
      return PostQueued(target, queued);
    }
  }
  return false;
}

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  std::string textCopy = text != nullptr ? text : "";
  // A null caption is shown and recorded as "Error".
  std::string captionCopy = caption != nullptr ? caption : "Error";
  std::optional<int> answer;
  // A back end answer takes precedence over the scripted queue and the default.
  if (DisplayBackend* backend = Backend())
    answer = backend->MessageBox(owner, textCopy, captionCopy, type);
  // The box is modal: its owner is disabled and the thread's posted
  // messages keep being delivered while it is up.
  HWND root = owner != nullptr ? GetAncestor(owner, GA_ROOT) : nullptr;
  // The owner's root is disabled only if it was enabled, so re-enabling restores exactly what was
  // changed.
  bool disabled = root != nullptr && IsWindowEnabled(root);
  if (disabled) EnableWindow(root, FALSE);
  // Posted messages run while the box is up; this may post further boxes, which take script
  // answers before this one does.
  Pump();
  if (disabled) EnableWindow(root, TRUE);
  std::lock_guard lock(scriptMutex);
  // Without a back end answer, the next scripted answer is used, else DefaultAnswer for the button
  // set.
  if (!answer) {
    if (!messageBoxAnswers.empty()) {
      answer = messageBoxAnswers.front();
      messageBoxAnswers.pop_front();
    } else {
      answer = DefaultAnswer(type);
    }
  }
  // Every box is recorded, including ones the back end answered.
  messageBoxRecords.push_back(
      testing::MessageBoxRecord{owner, textCopy, captionCopy, type, *answer});
  return *answer;
}

}  // namespace vireo::user

using namespace vireo::user;

extern "C" {

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return ShowMessageBox(owner, text, caption, type);
}

DWORD WINAPI CommDlgExtendedError(void) {
  std::lock_guard lock(scriptMutex);
  return commDlgError;
}

static BOOL FileDialog(LPOPENFILENAMEA ofn, bool save) {
  {
    std::lock_guard lock(scriptMutex);
    // Cleared so a success or a cancel leaves no earlier error behind.
    commDlgError = 0;
  }
  if (ofn == nullptr ||
      ofn->lStructSize < sizeof(OPENFILENAMEA) - sizeof(void*) - 2 * sizeof(DWORD)) {
    std::lock_guard lock(scriptMutex);
    commDlgError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  vireo::testing::FileDialogRecord record{ofn->hwndOwner,
                                          ofn->lpstrTitle != nullptr ? ofn->lpstrTitle : "",
                                          {},
                                          ofn->lpstrDefExt != nullptr ? ofn->lpstrDefExt : "",
                                          ofn->Flags,
                                          save};
  // The filter is a run of NUL-terminated strings ended by an empty one; each string is recorded
  // in turn.
  for (const char* p = ofn->lpstrFilter; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) {
    record.filter.emplace_back(p);
  }
  {
    std::lock_guard lock(scriptMutex);
    fileRecords.push_back(record);
  }
  std::string caption = !record.title.empty() ? record.title : (save ? "Save As" : "Open");
  // Each rejected answer (no file name, missing folder or file, declined replace) asks for
  // another; running out of answers ends in cancel.
  for (;;) {
    std::optional<std::string> answer;
    bool fromBackend = false;
    if (DisplayBackend* backend = Backend()) {
      if (auto chosen = backend->FileDialog(ofn->hwndOwner, caption, save)) {
        fromBackend = true;
        // An empty string from the back end counts as cancel, and the script queue is then not
        // consulted.
        if (!chosen->empty()) answer = *chosen;
      }
    }
    if (!fromBackend) {
      std::lock_guard lock(scriptMutex);
      if (!fileAnswers.empty()) {
        answer = fileAnswers.front();
        fileAnswers.pop_front();
      }
    }
    // Cancel leaves commDlgError at 0.
    if (!answer) return FALSE;  // cancelled
    std::string path = *answer;
    size_t slash = path.find_last_of("/\\");
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // An empty path or one ending in a separator names no file.
    if (path.size() == nameStart) continue;
    // The extension is added only when the file name part has no dot, e.g. "a.b/report" with "txt"
    // becomes "a.b/report.txt".
    if (!record.defaultExtension.empty() && path.find('.', nameStart) == std::string::npos) {
      path.push_back('.');
      path.append(record.defaultExtension);
    }
    // The folder is "." with no separator and "/" when the only separator leads, as in "/x".
    std::string folder(".");
    if (slash != std::string::npos) folder.assign(path, 0, slash);
    if (folder.empty()) folder.assign("/");
    struct stat st;
    if ((ofn->Flags & OFN_PATHMUSTEXIST) &&
        (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
      // The warning is itself a ShowMessageBox, so it takes a scripted message-box answer and is
      // recorded.
      ShowMessageBox(ofn->hwndOwner,
                     (path + "\nPath does not exist.\nCheck the path and try again.").c_str(),
                     caption.c_str(), MB_OK | MB_ICONWARNING);
      continue;
    }
    if (!save && (ofn->Flags & OFN_FILEMUSTEXIST) && stat(path.c_str(), &st) != 0) {
      ShowMessageBox(ofn->hwndOwner,
                     (path + "\nFile not found.\nCheck the file name and try again.").c_str(),
                     caption.c_str(), MB_OK | MB_ICONWARNING);
      continue;
    }
    if (save && (ofn->Flags & OFN_OVERWRITEPROMPT) && stat(path.c_str(), &st) == 0) {
      int choice = ShowMessageBox(ofn->hwndOwner,
                                  (path + " already exists.\nDo you want to replace it?").c_str(),
                                  caption.c_str(), MB_YESNO | MB_ICONWARNING);
      // Any answer but IDYES, including the default IDYES of MB_YESNO not being scripted
      // otherwise, decides whether another name is asked for.
      if (choice != IDYES) continue;
    }
    // The buffer must hold the path plus its terminator.
    if (ofn->lpstrFile == nullptr || path.size() + 1 > ofn->nMaxFile) {
      std::lock_guard lock(scriptMutex);
      commDlgError = FNERR_BUFFERTOOSMALL;
      if (ofn->lpstrFile != nullptr && ofn->nMaxFile >= 2) {
        // The needed size, terminator included and capped at 0xFFFF, goes in the first two bytes,
        // e.g. a 40-character path with nMaxFile 10 stores 41.
        WORD need = static_cast<WORD>(std::min<size_t>(path.size() + 1, 0xFFFF));
        std::memcpy(ofn->lpstrFile, &need, sizeof need);
      }
      return FALSE;
    }
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    // E.g. "dir/a.tar.gz" gives nFileOffset 4; the first dot after it is at 5, so nFileExtension
    // is 6.
    ofn->nFileOffset = static_cast<WORD>(
        path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
    size_t dot = path.find('.', ofn->nFileOffset);
    ofn->nFileExtension = static_cast<WORD>(dot == std::string::npos ? 0 : dot + 1);
    return TRUE;
  }
}

BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA ofn) {
  return FileDialog(ofn, true);
}
BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn) {
  return FileDialog(ofn, false);
}

}  // extern "C"

namespace vireo::testing {

using vireo::user::InputEvent;

// Replaces the whole queue rather than appending to it.
void ScriptMessageBoxAnswers(std::vector<int> answers) {
  std::lock_guard lock(scriptMutex);
  messageBoxAnswers.assign(answers.begin(), answers.end());
}

std::vector<MessageBoxRecord> TakeMessageBoxRecords() {
  std::lock_guard lock(scriptMutex);
  // Returns the records and leaves the list empty.
  return std::exchange(messageBoxRecords, {});
}

void ScriptFileDialogAnswers(std::vector<std::optional<std::string>> answers) {
  std::lock_guard lock(scriptMutex);
  fileAnswers.assign(answers.begin(), answers.end());
}

std::vector<FileDialogRecord> TakeFileDialogRecords() {
  std::lock_guard lock(scriptMutex);
  return std::exchange(fileRecords, {});
}

// The thread is taken from the window under the point before the press, and both press and release
// wait for that thread's loop.
void ClickAt(POINT point) {
  HWND target = MouseTarget(point);
  DWORD thread = ThreadOf(target);
  InjectAndSettle(InputEvent{InputEvent::kMouseDown, point}, nullptr, thread);
  InjectAndSettle(InputEvent{InputEvent::kMouseUp, point}, nullptr, thread);
}

void Click(HWND window) {
  ClickAt(Centre(window));
}

void ProcessPendingMessages() {
  Pump();
}

// Posts directly instead of through InjectInput so the modifiers travel on the queued message;
// nothing is posted when there is no focus or active window or the target is disabled.
void PressKey(UINT vk, unsigned modifiers, HWND window) {
  DWORD thread = window != nullptr ? ThreadOf(window) : GetCurrentThreadId();
  HWND keyboard = window;
  bool alt = (modifiers & kAlt) != 0;
  auto post = [&](InputEvent::Kind kind, UINT key) {
    InputEvent e{kind, POINT{}, key, alt};
    // The modifier state travels with the key, as the system's key state does.
    DWORD threadId = keyboard != nullptr ? ThreadOf(keyboard) : GetCurrentThreadId();
    auto queue = QueueOfThread(threadId);
    HWND target;
    {
      std::lock_guard lock(TableLock());
      target = queue->focus != nullptr ? queue->focus : queue->active;
    }
    if (target == nullptr) return;
    QueuedMessage q;
    q.input = true;
    q.modifiers = modifiers;
    q.msg.hwnd = target;
    q.msg.message = kind == InputEvent::kKeyDown ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN)
                                                 : (alt ? WM_SYSKEYUP : WM_KEYUP);
    q.msg.wParam = key;
    q.msg.lParam = 1 | (alt ? (1 << 29) : 0) | (kind == InputEvent::kKeyUp ? (3u << 30) : 0);
    q.msg.time = GetTickCount();
    if (!vireo::user::EffectivelyEnabled(target)) return;
    PostQueued(target, q);
    (void)e;
  };
  post(InputEvent::kKeyDown, vk);
  // Settling between down and up lets the down handler run before the release is queued.
  Settle(thread);
  post(InputEvent::kKeyUp, vk);
  Settle(thread);
}

// Focuses the control, then sends each UTF-8 code point as one char event, settling after each.
void TypeText(HWND control, std::string_view text) {
  DWORD thread = ThreadOf(control);
  // Focus as dialog navigation gives it (an edit selects its text).
  HWND dialog = ControlParentDialog(control);
  if (dialog != nullptr && dialog != control) {
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
  } else {
    SendMessageA(control, WM_SETFOCUS, 0, 0);
  }
  Settle(thread);
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::uint32_t cp;
    // The lead byte sets the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, otherwise
    // four.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // A sequence cut short at the end of the text uses only the bytes present; e.g. C3 A9 gives
    // (0x03 << 6) | 0x29 = 0xE9.
    for (size_t k = 1; k < len && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += len;
    InjectAndSettle(InputEvent{InputEvent::kChar, POINT{}, cp, false}, control, thread);
  }
}

void DragSlider(HWND trackbar, int position) {
  DWORD thread = ThreadOf(trackbar);
  RECT thumb{}, channel{};
  SendMessageA(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  SendMessageA(trackbar, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  bool vertical = (StyleOf(trackbar) & TBS_VERT) != 0;
  LONG min = static_cast<LONG>(SendMessageA(trackbar, TBM_GETRANGEMIN, 0, 0));
  LONG max = static_cast<LONG>(SendMessageA(trackbar, TBM_GETRANGEMAX, 0, 0));
  // max(min, max) keeps clamp's bounds ordered when the range is inverted.
  position = std::clamp<LONG>(position, min, std::max(min, max));
  RECT client = ClientScreenRect(trackbar);
  int from = vertical ? (thumb.top + thumb.bottom) / 2 : (thumb.left + thumb.right) / 2;
  int across = vertical ? (thumb.left + thumb.right) / 2 : (thumb.top + thumb.bottom) / 2;
  int start = vertical ? channel.top : channel.left;
  int length = (vertical ? channel.bottom - channel.top : channel.right - channel.left) - 1;
  // Maps position linearly onto the channel with rounding, e.g. range 0 to 100, channel left 10,
  // width 201 and position 30 give 10 + (6000 + 50) / 100 = 70.
  int to = start + (max > min ? static_cast<int>((static_cast<long long>(position - min) * length +
                                                  (max - min) / 2) /
                                                 (max - min))
                              : 0);
  // Thumb and channel offsets are added to the client origin, so they are treated as client
  // coordinates.
  auto screen = [&](int along) {
    return vertical ? POINT{client.left + across, client.top + along}
                    : POINT{client.left + along, client.top + across};
  };
  InjectAndSettle(InputEvent{InputEvent::kMouseDown, screen(from)}, nullptr, thread);
  int step = to >= from ? 1 : -1;
  for (int p = from; p != to;) {
    // Moves 4 pixels while at least 4 remain, then 1 at a time; the next line stops any overshoot.
    p += step * std::max(1, std::abs(to - p) >= 4 ? 4 : 1);
    if ((step > 0 && p > to) || (step < 0 && p < to)) p = to;
    InjectAndSettle(InputEvent{InputEvent::kMouseMove, screen(p)}, nullptr, thread);
  }
  InjectAndSettle(InputEvent{InputEvent::kMouseUp, screen(to)}, nullptr, thread);
  // Finish with the arrow keys when pixels are coarser than the range.
  for (int guard = 0; guard < 100000; ++guard) {
    LONG pos = static_cast<LONG>(SendMessageA(trackbar, TBM_GETPOS, 0, 0));
    if (pos == position) break;
    PressKey(pos < position ? VK_RIGHT : VK_LEFT, kNoModifier, trackbar);
  }
}

void StepUpDown(HWND upDown, int steps) {
  RECT r = ScreenRect(upDown);
  bool horizontal = (StyleOf(upDown) & UDS_HORZ) != 0;
  // The up point sits 2 pixels inside the top edge, or the right edge when horizontal; positive
  // steps click it, negative steps click the down point.
  POINT up = horizontal ? POINT{r.right - 2, (r.top + r.bottom) / 2}
                        : POINT{(r.left + r.right) / 2, r.top + 2};
  POINT down = horizontal ? POINT{r.left + 1, (r.top + r.bottom) / 2}
                          : POINT{(r.left + r.right) / 2, r.bottom - 2};
  for (int i = 0; i < std::abs(steps); ++i) ClickAt(steps > 0 ? up : down);
}

void PickComboEntry(HWND combo, int index) {
  Click(combo);  // opens the list
  RECT r = ScreenRect(combo);
  int itemHeight = static_cast<int>(SendMessageA(combo, CB_GETITEMHEIGHT, 0, 0));
  // The open list is taken to begin at the combo's bottom edge, e.g. bottom 200, item height 16
  // and index 2 give y = 200 + 32 + 8 = 240.
  POINT item{(r.left + r.right) / 2, r.bottom + index * itemHeight + itemHeight / 2};
  ClickAt(item);
}

void PressCloseBox(HWND window) {
  RECT box;
  // Windows without a caption close box are left alone.
  if (!CloseBoxRect(window, &box)) return;
  ClickAt(POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2});
}

void ChooseSystemMenuItem(HWND window, UINT id) {
  if (!IsWindow(window) || !IsWindowEnabled(window)) return;
  HMENU menu = GetSystemMenu(window, FALSE);
  bool found = false;
  // The command is posted only if the system menu holds that id.
  for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) found |= GetMenuItemID(menu, i) == id;
  if (!found) return;
  PostMessageA(window, WM_SYSCOMMAND, id, 0);
  Settle(ThreadOf(window));
}

std::string ControlText(HWND window) {
  int n = GetWindowTextLengthA(window);
  std::string text(static_cast<size_t>(n) + 1, '\0');
  GetWindowTextA(window, text.data(), n + 1);
  // Trimmed to the first NUL in case fewer characters were copied than the length reported.
  text.resize(std::strlen(text.c_str()));
  return text;
}

UINT CheckState(HWND button) {
  return static_cast<UINT>(SendMessageA(button, BM_GETCHECK, 0, 0));
}

int TrackbarPosition(HWND trackbar) {
  return static_cast<int>(SendMessageA(trackbar, TBM_GETPOS, 0, 0));
}

bool IsEffectivelyEnabled(HWND window) {
  return vireo::user::EffectivelyEnabled(window);
}

bool IsEffectivelyVisible(HWND window) {
  // IsWindowVisible also requires every ancestor to be visible.
  return IsWindowVisible(window) != FALSE;
}

std::vector<std::uint32_t> SurfacePixels(HWND window, int* width, int* height) {
  auto s = vireo::user::SnapshotSurface(window);
  if (!s) {
    if (width) *width = 0;
    if (height) *height = 0;
    return {};
  }
  if (width) *width = s->width;
  if (height) *height = s->height;
  return s->pixels;
}

std::uint32_t SurfacePixel(HWND window, int x, int y) {
  int width = 0, height = 0;
  auto pixels = SurfacePixels(window, &width, &height);
  // Out-of-range points, and windows with no surface (width and height 0), give all bits set.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFFu;
  // Pixels are stored row by row, width per row.
  return pixels[static_cast<size_t>(y) * width + x];
}

std::vector<HWND> VisibleTopLevelWindows() {
  std::vector<HWND> out;
  for (HWND h : vireo::user::TopLevelWindows()) {
    // Only windows of the calling thread are listed.
    if ((StyleOf(h) & WS_VISIBLE) && GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId()) {
      out.push_back(h);
    }
  }
  return out;
}

HWND FindControlByText(HWND dialog, std::string_view text) {
  std::vector<HWND> all;
  // Collects descendants at every depth, then returns the first whose text, with its mnemonic
  // marker stripped, equals the text.
  EnumChildWindows(
      dialog,
      [](HWND h, LPARAM p) {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  for (HWND h : all) {
    char mnemonic;
    if (vireo::user::StripMnemonic(ControlText(h), &mnemonic) == text) return h;
  }
  return nullptr;
}

}  // namespace vireo::testing
