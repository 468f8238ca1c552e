// CWnd: handle map, message-map dispatch, data exchange, CString.
#include <afxwin.h>
#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace {

// Wrappers attached to windows. One user-interface thread, as MFC has it.
std::unordered_map<HWND, CWnd*>& HandleMap() {
  // Maps each attached HWND to its wrapper. Attach and Detach update the map, and
  // FromHandlePermanent reads it.
  static std::unordered_map<HWND, CWnd*> map;
  return map;
}

// Only WM_COMMAND and WM_NOTIFY filter by control id and notification code; any other message
// matches on its number alone. For example, wParam MAKEWPARAM(1001, BN_CLICKED) matches an entry
// with id 1001 and code BN_CLICKED.
bool MatchesCommand(const AFX_MSGMAP_ENTRY& entry, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    return entry.id == LOWORD(wParam) && entry.code == HIWORD(wParam);
  }
  if (message == WM_NOTIFY) {
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    return header != nullptr && entry.id == header->idFrom && entry.code == header->code;
  }
  return true;
}

}  // namespace

// ------------------------------------------------------------ CString
void CString::Format(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // A null buffer only measures the length. A copy of the list is used because a va_list cannot be
  // walked twice.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A negative length (a formatting error) yields an empty string.
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // size() + 1 covers the terminating null, which lands on the string's own terminator.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  text_ = std::move(text);
}

BOOL CString::LoadString(UINT id) {
  char buffer[1024];
  // LoadStringA cuts text longer than 1023 characters. A missing resource gives length 0, an empty
  // text_ and FALSE.
  const int length = LoadStringA(AfxGetResourceHandle(), id, buffer, sizeof buffer);
  text_.assign(buffer, length > 0 ? static_cast<size_t>(length) : 0);
  return length > 0;
}

// ------------------------------------------------------------ CWnd
const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  // The table holds only the end marker, so CWnd handles no message itself. Its null base ends
  // OnWndMsg's walk up the chain.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr, AfxSig::kEnd, {.none = nullptr}}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const {
  return GetThisMessageMap();
}

CWnd::~CWnd() {
  if (m_hWnd != NULL) Detach();
}

void CWnd::Attach(HWND window) {
  m_hWnd = window;
  // Attaching an HWND that is already mapped replaces the earlier wrapper in the map but leaves
  // that wrapper's m_hWnd set.
  if (window != NULL) HandleMap()[window] = this;
}

void CWnd::Detach() {
  auto& map = HandleMap();
  auto it = map.find(m_hWnd);
  // The entry is erased only if it still points at this object, so a wrapper that later took over
  // the handle stays mapped.
  if (it != map.end() && it->second == this) map.erase(it);
  m_hWnd = NULL;
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
  auto& map = HandleMap();
  auto it = map.find(window);
  return it == map.end() ? nullptr : it->second;
}

void CWnd::OnNcDestroyed() {
  // The control wrappers go with their windows.
  for (auto& child : children_) child.second->Detach();
  children_.clear();
  systemMenu_.reset();
  Detach();
  // PostNcDestroy runs last, once no map entry or child wrapper refers to this object.
  PostNcDestroy();
}

CWnd* CWnd::GetDlgItem(int id) {
  HWND control = ::GetDlgItem(m_hWnd, id);
  if (control == NULL) return nullptr;
  // A control with a permanent wrapper (from DDX_Control, say) is returned as is. Otherwise a
  // per-id wrapper owned by children_ is reused, and it is re-attached if the id now names another
  // HWND.
  if (CWnd* attached = FromHandlePermanent(control)) return attached;
  auto& slot = children_[id];
  if (!slot) slot = std::make_unique<CWnd>();
  if (slot->m_hWnd != control) {
    if (slot->m_hWnd != NULL) slot->Detach();
    slot->Attach(control);
  }
  return slot.get();
}

void CWnd::GetWindowText(CString& text) const {
  const int length = GetWindowTextLengthA(m_hWnd);
  // One extra byte holds the terminating null. The string is then trimmed to what GetWindowTextA
  // copied, which may be less if the text shrank between the two calls.
  std::string buffer(static_cast<size_t>(length) + 1, '\0');
  const int got = GetWindowTextA(m_hWnd, buffer.data(), length + 1);
  buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
  text = CString(buffer);
}

CWnd* CWnd::SetFocus() {
  // Returns the wrapper of the window that previously had the focus, or null when that window has
  // no permanent wrapper.
  return FromHandlePermanent(::SetFocus(m_hWnd));
}

CMenu* CWnd::GetSystemMenu(BOOL revert) {
  HMENU menu = ::GetSystemMenu(m_hWnd, revert);
  if (menu == NULL) return nullptr;
  // Each call replaces the previous CMenu, so a pointer from an earlier call no longer points to a
  // live object.
  systemMenu_ = std::make_unique<CMenu>(menu);
  return systemMenu_.get();
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == NULL) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange exchange(this, saveAndValidate);
  // The previous flag is restored rather than cleared, so a nested UpdateData keeps the
  // suppression on until the outer call ends.
  const bool wasUpdating = updatingData_;
  updatingData_ = true;
  DoDataExchange(&exchange);
  updatingData_ = wasUpdating;
  return exchange.m_bFailed ? FALSE : TRUE;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Notifications that arrive while the window exchanges its data are its
  // own writes into the controls coming back.
  if (updatingData_ && (message == WM_COMMAND || message == WM_NOTIFY) &&
      !(message == WM_COMMAND && lParam == 0)) {
    // WM_COMMAND with lParam 0 comes from a menu or accelerator rather than a control, so it is
    // still dispatched.
    return FALSE;
  }
  // Walks the most derived map first, then each base through map->base(), and the first matching
  // entry wins. FALSE tells the caller that no handler took the message.
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->base != nullptr ? map->base() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* entry = map->entries; entry->signature != AfxSig::kEnd; ++entry) {
      // Registered-message entries point at the id and read it at dispatch time; an id of 0 never
      // matches.
      const UINT wanted = entry->registered != nullptr ? *entry->registered : entry->message;
      if (wanted == 0 || wanted != message || !MatchesCommand(*entry, message, wParam, lParam)) {
        continue;
      }
      LRESULT value = 0;
      switch (entry->signature) {
        case AfxSig::kVoid:
          (this->*entry->handler.onVoid)();
          break;
        case AfxSig::kSysCommand:
          (this->*entry->handler.onSysCommand)(static_cast<UINT>(wParam), lParam);
          break;
        case AfxSig::kQueryIcon:
          value = reinterpret_cast<LRESULT>((this->*entry->handler.onQueryIcon)());
          break;
        case AfxSig::kMessage:
          value = (this->*entry->handler.onMessage)(wParam, lParam);
          break;
        case AfxSig::kNotify:
          (this->*entry->handler.onNotify)(reinterpret_cast<NMHDR*>(lParam), &value);
          break;
        case AfxSig::kEnd:
          break;
      }
      *result = value;
      return TRUE;
    }
  }
  return FALSE;
}

// ------------------------------------------------------------ data exchange
void CDataExchange::Fail(int id) {
  // Marking the exchange failed makes every later DDX_ call return at once; the focus moves to the
  // offending control.
  m_bFailed = TRUE;
  HWND control = PrepareCtrl(id);
  if (control != NULL) ::SetFocus(control);
}

void DDX_Check(CDataExchange* pDX, int id, int& value) {
  if (pDX->m_bFailed) return;
  HWND control = pDX->PrepareCtrl(id);
  if (control == NULL) return;
  if (pDX->m_bSaveAndValidate) {
    value = static_cast<int>(SendMessageA(control, BM_GETCHECK, 0, 0));
  } else {
    SendMessageA(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
  }
}

void DDX_Radio(CDataExchange* pDX, int firstId, int& value) {
  if (pDX->m_bFailed) return;
  HWND first = pDX->PrepareCtrl(firstId);
  if (first == NULL) return;
  // The group: the first button and the controls after it up to the next
  // one that starts a group.
  std::vector<HWND> group;
  // Example: buttons A (WS_GROUP), B and C, then D (WS_GROUP), give the group {A, B, C}. The first
  // button's own WS_GROUP does not end the group.
  for (HWND control = first; control != NULL; control = GetWindow(control, GW_HWNDNEXT)) {
    if (control != first && (GetWindowLongA(control, GWL_STYLE) & WS_GROUP) != 0) break;
    group.push_back(control);
  }
  if (pDX->m_bSaveAndValidate) {
    // -1 remains when no button of the group is checked.
    value = -1;
    for (size_t i = 0; i < group.size(); ++i) {
      if (SendMessageA(group[i], BM_GETCHECK, 0, 0) == BST_CHECKED) {
        value = static_cast<int>(i);
        break;
      }
    }
  } else {
    // A value outside 0..size-1 unchecks every button.
    for (size_t i = 0; i < group.size(); ++i) {
      SendMessageA(group[i], BM_SETCHECK,
                   static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
}

void DDX_Slider(CDataExchange* pDX, int id, int& value) {
  if (pDX->m_bFailed) return;
  HWND control = pDX->PrepareCtrl(id);
  if (control == NULL) return;
  if (pDX->m_bSaveAndValidate) {
    value = static_cast<int>(SendMessageA(control, TBM_GETPOS, 0, 0));
  } else {
    // wParam TRUE makes the trackbar redraw at its new position.
    SendMessageA(control, TBM_SETPOS, TRUE, value);
  }
}

void DDX_Text(CDataExchange* pDX, int id, int& value) {
  if (pDX->m_bFailed) return;
  HWND control = pDX->PrepareCtrl(id);
  if (control == NULL) return;
  if (!pDX->m_bSaveAndValidate) {
    char text[16];
    // 16 bytes fit any 32-bit int: "-2147483648" is 11 characters plus the null.
    std::snprintf(text, sizeof text, "%d", value);
    SetWindowTextA(control, text);
    return;
  }
  char text[64] = {};
  // Characters beyond the 63rd are not read.
  GetWindowTextA(control, text, sizeof text);
  // Blanks around a signed decimal number are allowed, nothing else.
  char* start = text;
  while (*start == ' ') ++start;
  char* end = nullptr;
  const long number = std::strtol(start, &end, 10);
  while (end != nullptr && *end == ' ') ++end;
  // Example: " 42 " gives 42, while "4 2", "" and "42x" fail. The range check matters only where
  // long is wider than int.
  if (end == start || end == nullptr || *end != '\0' || number < INT_MIN || number > INT_MAX) {
    AfxMessageBox("Please enter an integer.", MB_ICONEXCLAMATION);
    pDX->Fail(id);
    return;
  }
  value = static_cast<int>(number);
}

BOOL DDX_ControlAttach(CWnd* dialog, int id, CWnd& control) {
  // A control that is already attached is left alone, so repeated UpdateData calls attach it only
  // once.
  if (control.m_hWnd != NULL) return TRUE;
  HWND window = GetDlgItem(dialog->m_hWnd, id);
  if (window == NULL) return FALSE;
  control.Attach(window);
  return TRUE;
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
  // Skipped after a failure, like the other DDX_ routines. A missing control id does not mark the
  // exchange failed.
  if (!pDX->m_bFailed) DDX_ControlAttach(pDX->m_pDlgWnd, id, control);
}
