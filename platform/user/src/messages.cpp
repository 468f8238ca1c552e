// Per-thread message queues: SendMessage (across threads too), PostMessage,
// GetMessage/PeekMessage with WM_PAINT made when nothing else waits,
// TranslateMessage, DispatchMessage, WM_QUIT, registered messages, and the
// default window procedure.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

#include "user_internal.h"
#include "vireo/testing/user_testing.h"

namespace vireo::user {

namespace {

// Keeps one ThreadQueue per thread id, made on first lookup. Each queue holds posted messages,
// cross-thread send requests, the quit flag and the key modifiers, all guarded by the queue's
// mutex, and its condition variable wakes waiters. Posting appends to the target queue and
// notifies it. A cross-thread SendMessageA puts a SentMessage on the owner's sent list, then polls
// until the owner's RunSentMessages marks it done, meanwhile running sends aimed at the caller.
// TakeMessage is the one retrieval path behind PeekMessageA, GetMessageA and WaitMessage: sent
// messages first, then markers and posted messages in order, then WM_QUIT, then a made-up
// WM_PAINT.
struct Queues {
  std::mutex mutex;
  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> byThread;
};

// The registry is created on first use and never deleted, so lookups made during static
// destruction still find it.
Queues& Q() {
  static auto* queues = new Queues;
  return *queues;
}

// This thread's queue, cached by CurrentQueue so later calls skip the registry lock.
thread_local std::shared_ptr<ThreadQueue> currentQueue;
// Time of the last posted message TakeMessage returned, even when it was only peeked; WM_QUIT and
// made-up WM_PAINT leave it unchanged. GetMessageTime reads it.
thread_local LONG messageTime = 0;

// Runs the messages other threads sent to this one. Returns true if any ran.
bool RunSentMessages(ThreadQueue& queue) {
  bool ran = false;
  for (;;) {
    std::shared_ptr<SentMessage> sent;
    {
      // The request is popped under the queue lock, but its procedure runs with the lock released,
      // so the procedure may itself post or send to this thread.
      std::lock_guard lock(queue.mutex);
      if (queue.sent.empty()) return ran;
      sent = queue.sent.front();
      queue.sent.pop_front();
    }
    LRESULT result = 0;
    // A window destroyed before its turn still completes the request with result 0, so the sender
    // is released.
    if (auto w = FindWindowState(sent->hwnd)) {
      WNDPROC proc;
      {
        std::lock_guard lock(TableLock());
        proc = w->proc;
      }
      // sendDepth brackets the call so InSendMessage answers true inside it.
      ++queue.sendDepth;
      result = proc != nullptr ? proc(sent->hwnd, sent->message, sent->wParam, sent->lParam) : 0;
      --queue.sendDepth;
    }
    auto owner = sent;
    {
      // result and done are written under this queue's mutex because the sending thread checks
      // done under the same mutex (its target->mutex is this queue's).
      std::lock_guard lock(queue.mutex);
      owner->result = result;
      owner->done = true;
    }
    queue.wake.notify_all();
    ran = true;
  }
}

bool Matches(const MSG& msg, HWND filter, UINT low, UINT high) {
  // The window filter also accepts descendants of the filter window, through IsChild.
  if (filter != nullptr && msg.hwnd != filter && !IsChild(filter, msg.hwnd)) return false;
  // A 0..0 range accepts every message; any other range is inclusive at both ends.
  if (low == 0 && high == 0) return true;
  return msg.message >= low && msg.message <= high;
}

// Takes the next message for the calling thread without waiting. Runs sent
// messages and input markers on the way.
bool TakeMessage(ThreadQueue& queue, MSG* out, HWND filter, UINT low, UINT high, bool remove) {
  RunSentMessages(queue);
  for (;;) {
    std::shared_ptr<std::function<void()>> marker;
    {
      std::unique_lock lock(queue.mutex);
      auto it = queue.posted.begin();
      while (it != queue.posted.end()) {
        // A marker lying before the first match is removed and run after the lock is released.
        // Scanning then restarts from the front, because the callback may have changed the list.
        if (it->marker) {
          marker = it->marker;
          queue.posted.erase(it);
          break;
        }
        // Thread messages (null hwnd) skip this check and are never dropped here.
        if (it->msg.hwnd != nullptr && !IsWindow(it->msg.hwnd)) {
          // Messages for destroyed windows are dropped.
          it = queue.posted.erase(it);
          continue;
        }
        if (Matches(it->msg, filter, low, high)) {
          *out = it->msg;
          if (remove) {
            // Removing an input message makes its modifier snapshot the thread's current
            // modifiers, which GetKeyState and TranslateMessage read.
            if (it->input) queue.keyModifiers = it->modifiers;
            queue.posted.erase(it);
          }
          messageTime = static_cast<LONG>(out->time);
          return true;
        }
        ++it;
      }
      if (!marker) {
        // WM_QUIT comes only when no posted message matched, only with no window filter, and only
        // if the range holds WM_QUIT. Removing it clears the flag, so a later call goes on
        // normally.
        if (queue.quit && (filter == nullptr) &&
            ((low == 0 && high == 0) || (WM_QUIT >= low && WM_QUIT <= high))) {
          *out = MSG{};
          out->message = WM_QUIT;
          out->wParam = static_cast<WPARAM>(queue.quitCode);
          if (remove) queue.quit = false;
          return true;
        }
        break;
      }
    }
    (*marker)();
  }
  // Paint is tried last. Nothing is stored or removed, so the same window comes back on the next
  // call for as long as NextWindowToPaint still reports it.
  HWND paint = NextWindowToPaint(queue.threadId);
  if (paint != nullptr) {
    MSG msg{};
    msg.hwnd = paint;
    msg.message = WM_PAINT;
    msg.time = GetTickCount();
    if (Matches(msg, filter, low, high)) {
      *out = msg;
      return true;
    }
  }
  return false;
}

}  // namespace

std::shared_ptr<ThreadQueue> CurrentQueue() {
  // The first call on each thread looks up the queue, registering it if needed.
  if (!currentQueue) currentQueue = QueueOfThread(GetCurrentThreadId());
  return currentQueue;
}

std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId) {
  std::lock_guard lock(Q().mutex);
  // operator[] inserts an empty slot for an unknown id, which is filled at once. Any id, even one
  // whose thread never reads messages, gets a queue that stays in the map.
  auto& slot = Q().byThread[threadId];
  if (!slot) {
    slot = std::make_shared<ThreadQueue>();
    slot->threadId = threadId;
  }
  return slot;
}

unsigned CurrentModifiers() {
  return CurrentQueue()->keyModifiers;
}

// Posts `msg` with its input state to the window's queue; false if gone.
bool PostQueued(HWND hwnd, const QueuedMessage& queued, bool front) {
  // The message goes to the queue of the thread that owns the window. front is used by
  // TranslateMessage so the character comes before input queued later.
  auto w = FindWindowState(hwnd);
  if (!w) return false;
  auto queue = w->queue;
  {
    std::lock_guard lock(queue->mutex);
    if (front) {
      queue->posted.push_front(queued);
    } else {
      queue->posted.push_back(queued);
    }
  }
  queue->wake.notify_all();
  return true;
}

// Queues a marker that runs `done` when the owning thread's loop reaches it.
bool PostMarker(DWORD threadId, std::function<void()> done) {
  // A marker is run by TakeMessage on any Peek or Get, whatever their window and range filters.
  auto queue = QueueOfThread(threadId);
  QueuedMessage queued;
  queued.marker = std::make_shared<std::function<void()>>(std::move(done));
  {
    std::lock_guard lock(queue->mutex);
    queue->posted.push_back(queued);
  }
  queue->wake.notify_all();
  return true;
}

void WakeThread(DWORD threadId) {
  auto queue = QueueOfThread(threadId);
  // Waiters re-check their predicates, so this ends a wait only if the condition they check has
  // changed, such as paintGeneration.
  std::lock_guard lock(queue->mutex);
  queue->wake.notify_all();
}

}  // namespace vireo::user

using namespace vireo::user;

extern "C" {

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = FindWindowState(hwnd);
  if (!w) {
    SetLastError(1400);  // ERROR_INVALID_WINDOW_HANDLE
    return 0;
  }
  // A window of the calling thread is called directly, with no queueing, and sendDepth is not
  // raised.
  if (w->threadId == GetCurrentThreadId()) {
    WNDPROC proc;
    {
      std::lock_guard lock(TableLock());
      proc = w->proc;
    }
    return proc != nullptr ? proc(hwnd, message, wParam, lParam) : 0;
  }
  // Another thread's window: queue the call for its owner and wait, running
  // what others send to this thread meanwhile.
  auto target = w->queue;
  auto sent = std::make_shared<SentMessage>(SentMessage{hwnd, message, wParam, lParam});
  {
    std::lock_guard lock(target->mutex);
    target->sent.push_back(sent);
  }
  target->wake.notify_all();
  auto self = CurrentQueue();
  for (;;) {
    // Running this thread's own sent list on each turn lets the target send back to this thread
    // while it handles the call, without both threads waiting on each other.
    RunSentMessages(*self);
    {
      std::unique_lock lock(target->mutex);
      if (sent->done) return sent->result;
      // If the window is destroyed before the call is run, the sender gets 0.
      if (!IsWindow(hwnd)) return 0;
      // A send to this thread meanwhile is noticed on the next turn.
      target->wake.wait_for(lock, std::chrono::milliseconds(5), [&] { return sent->done; });
      if (sent->done) return sent->result;
    }
  }
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null window posts a thread message to the calling thread.
  if (hwnd == nullptr) return PostThreadMessageA(GetCurrentThreadId(), message, wParam, lParam);
  QueuedMessage queued;
  queued.msg.hwnd = hwnd;
  queued.msg.message = message;
  queued.msg.wParam = wParam;
  queued.msg.lParam = lParam;
  queued.msg.time = GetTickCount();
  if (!PostQueued(hwnd, queued)) {
    SetLastError(1400);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  // Always succeeds, creating a queue for any thread id.
  auto queue = QueueOfThread(threadId);
  QueuedMessage queued;
  queued.msg.message = message;
  queued.msg.wParam = wParam;
  queued.msg.lParam = lParam;
  queued.msg.time = GetTickCount();
  {
    std::lock_guard lock(queue->mutex);
    queue->posted.push_back(queued);
  }
  queue->wake.notify_all();
  return TRUE;
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT low, UINT high, UINT remove) {
  if (msg == nullptr) return FALSE;
  auto queue = CurrentQueue();
  // Only the PM_REMOVE bit of the flags is read.
  return TakeMessage(*queue, msg, hwnd, low, high, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT low, UINT high) {
  // -1 for a null MSG; otherwise 0 for WM_QUIT and 1 for any other message.
  if (msg == nullptr) return -1;
  auto queue = CurrentQueue();
  for (;;) {
    if (TakeMessage(*queue, msg, hwnd, low, high, true)) return msg->message != WM_QUIT;
    std::unique_lock lock(queue->mutex);
    // Wait for a post, a send, or a window of this thread needing paint.
    std::uint64_t generation = queue->paintGeneration;
    size_t posted = queue->posted.size();
    queue->wake.wait(lock, [&] {
      return queue->posted.size() != posted || !queue->sent.empty() || queue->quit ||
             queue->paintGeneration != generation;
    });
  }
}

BOOL WINAPI WaitMessage(void) {
  auto queue = CurrentQueue();
  MSG msg;
  // Peeking without removal still runs pending sent messages and markers. The call returns at once
  // if a message is available.
  if (TakeMessage(*queue, &msg, nullptr, 0, 0, false)) return TRUE;
  std::unique_lock lock(queue->mutex);
  std::uint64_t generation = queue->paintGeneration;
  size_t posted = queue->posted.size();
  queue->wake.wait(lock, [&] {
    return queue->posted.size() != posted || !queue->sent.empty() || queue->quit ||
           queue->paintGeneration != generation;
  });
  return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
  auto queue = CurrentQueue();
  {
    std::lock_guard lock(queue->mutex);
    // A second call before the quit is retrieved overwrites the exit code.
    queue->quit = true;
    queue->quitCode = exitCode;
  }
  queue->wake.notify_all();
}

// Characters of the keys the system turns into WM_CHAR / WM_SYSCHAR.
static int CharacterOfKey(UINT vk, bool shift) {
  // Letters are lowercase unless shift is down: 'Q' gives 'q' unshifted and 'Q' shifted. Digits
  // give characters only when unshifted. -1 means the key has no character.
  if (vk >= 'A' && vk <= 'Z')
    return shift ? static_cast<int>(vk) : static_cast<int>(vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9' && !shift) return static_cast<int>(vk);
  switch (vk) {
    case VK_SPACE:
      return ' ';
    case VK_RETURN:
      return '\r';
    case VK_ESCAPE:
      return 0x1B;
    case VK_BACK:
      return 0x08;
    case VK_TAB:
      return '\t';
    default:
      return -1;
  }
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (msg == nullptr) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  // These are the modifiers of the last removed input message, normally the key being translated.
  unsigned modifiers = CurrentModifiers();
  int ch =
      CharacterOfKey(static_cast<UINT>(msg->wParam), (modifiers & vireo::testing::kShift) != 0);
  if (ch < 0) return FALSE;
  QueuedMessage queued;
  // Time, lParam and window are copied from the key. Only the message and the character change:
  // WM_KEYDOWN gives WM_CHAR, and WM_SYSKEYDOWN gives WM_SYSCHAR.
  queued.msg = *msg;
  queued.msg.message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  queued.msg.wParam = static_cast<WPARAM>(ch);
  queued.modifiers = modifiers;
  queued.input = true;
  // The character comes next, before input queued after the key.
  return PostQueued(msg->hwnd, queued, true) ? TRUE : FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  // Thread messages (null hwnd) are not dispatched and yield 0.
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  auto w = FindWindowState(msg->hwnd);
  if (!w) return 0;
  WNDPROC proc;
  {
    std::lock_guard lock(TableLock());
    proc = w->proc;
  }
  if (proc == nullptr) return 0;
  return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam,
                               LPARAM lParam) {
  return proc != nullptr ? proc(hwnd, message, wParam, lParam) : 0;
}

BOOL WINAPI InSendMessage(void) {
  // Only cross-thread sends run by RunSentMessages count here.
  return CurrentQueue()->sendDepth > 0;
}

LONG WINAPI GetMessageTime(void) {
  return messageTime;
}

SHORT WINAPI GetKeyState(int vk) {
  unsigned modifiers = CurrentModifiers();
  // Only shift, control and alt are known. The high bit 0x8000 marks "down", and the toggle bit is
  // never set.
  bool down = (vk == VK_SHIFT && (modifiers & vireo::testing::kShift)) ||
              (vk == VK_CONTROL && (modifiers & vireo::testing::kControl)) ||
              (vk == VK_MENU && (modifiers & vireo::testing::kAlt));
  return down ? static_cast<SHORT>(0x8000) : 0;
}

SHORT WINAPI GetAsyncKeyState(int vk) {
  // Returns the same queue snapshot as GetKeyState.
  return GetKeyState(vk);
}

// Same id for the same name in every process: a hash of the case-folded
// name into 0xC000–0xFFFF; another name that lands on a taken id in this
// process moves to the next free one.
UINT WINAPI RegisterWindowMessageA(LPCSTR name) {
  if (name == nullptr || name[0] == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  static std::mutex mutex;
  static auto* byName = new std::map<std::string, UINT>;
  static auto* taken = new std::map<UINT, std::string>;
  // Only ASCII letters are folded.
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::lock_guard lock(mutex);
  auto it = byName->find(key);
  if (it != byName->end()) return it->second;
  // FNV-1a over the folded bytes.
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 16777619u;
  }
  // The remainder keeps the id within the 0x4000 values from 0xC000 to 0xFFFF: hash 0x12345678
  // gives 0xC000 + 0x1678 = 0xD678. On a collision the id steps upward, wrapping from 0xFFFF to
  // 0xC000.
  UINT id = 0xC000 + (hash % 0x4000);
  while (taken->count(id) != 0) id = id == 0xFFFF ? 0xC000 : id + 1;
  (*byName)[key] = id;
  (*taken)[id] = key;
  return id;
}

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      // The initial title is stored unless it is a resource id. TRUE lets creation go on.
      if (cs != nullptr && cs->lpszName != nullptr && !IS_INTRESOURCE(cs->lpszName)) {
        std::lock_guard lock(TableLock());
        if (auto w = FindWindowState(hwnd)) w->text = cs->lpszName;
      }
      return TRUE;
    }
    case WM_SETTEXT: {
      {
        std::lock_guard lock(TableLock());
        auto w = FindWindowState(hwnd);
        if (!w) return FALSE;
        // A null lParam clears the text. NotifyChanged runs after the lock is released.
        w->text = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
      }
      NotifyChanged(hwnd, kChangeText);
      return TRUE;
    }
    case WM_GETTEXT: {
      if (wParam == 0 || lParam == 0) return 0;
      std::string text;
      {
        std::lock_guard lock(TableLock());
        auto w = FindWindowState(hwnd);
        if (!w) return 0;
        text = w->text;
      }
      // wParam is the buffer size including the terminator. The cut backs off UTF-8 continuation
      // bytes: for "hé" plus "llo" with wParam 3, n=2 lands inside 'é', drops to 1, and copies
      // "h". The result excludes the terminator.
      size_t n = std::min(text.size(), static_cast<size_t>(wParam - 1));
      while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
      std::memcpy(reinterpret_cast<char*>(lParam), text.data(), n);
      reinterpret_cast<char*>(lParam)[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lock(TableLock());
      auto w = FindWindowState(hwnd);
      // The length is in bytes.
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are masked off before comparing.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          // WM_CLOSE is sent rather than the window destroyed, so the window's own procedure
          // decides.
          SendMessageA(hwnd, WM_CLOSE, 0, 0);
          return 0;
        case SC_MINIMIZE:
          ShowWindow(hwnd, SW_MINIMIZE);
          return 0;
        case SC_RESTORE:
          ShowWindow(hwnd, SW_RESTORE);
          InvalidateRect(hwnd, nullptr, TRUE);
          return 0;
        default:
          return 0;
      }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Opens and closes a paint with no drawing.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
    case WM_ICONERASEBKGND: {
      HBRUSH brush;
      {
        std::lock_guard lock(TableLock());
        auto w = FindWindowState(hwnd);
        if (!w) return 0;
        brush = w->background;
      }
      if (brush == nullptr) return 0;
      RECT client;
      GetClientRect(hwnd, &client);
      // wParam carries the device context. The result is 1 when the brush filled the client area,
      // and 0 with no brush.
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      return 1;
    }
    case WM_SETFONT: {
      std::lock_guard lock(TableLock());
      if (auto w = FindWindowState(hwnd)) w->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard lock(TableLock());
      auto w = FindWindowState(hwnd);
      return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_SETICON: {
      std::lock_guard lock(TableLock());
      auto w = FindWindowState(hwnd);
      if (!w) return 0;
      // Any type other than ICON_BIG selects the small icon. The previous handle is returned.
      HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
      std::lock_guard lock(TableLock());
      auto w = FindWindowState(hwnd);
      if (!w) return 0;
      return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w->iconBig : w->iconSmall);
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORSCROLLBAR:
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_NCHITTEST: {
      // lParam packs signed screen coordinates. The client area answers HTCLIENT, the rest of the
      // window rectangle HTCAPTION, and anything outside HTNOWHERE.
      POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      RECT client = ClientScreenRect(hwnd);
      if (PtInRect(&client, p)) return HTCLIENT;
      RECT outer = ScreenRect(hwnd);
      return PtInRect(&outer, p) ? HTCAPTION : HTNOWHERE;
    }
    case WM_MOUSEACTIVATE:
      return 1;  // MA_ACTIVATE
    default:
      return 0;
  }
}

}  // extern "C"
