// Dialogs: creation from module templates, modal loops, the default dialog
// procedure, keyboard navigation (IsDialogMessage) and the dialog-item calls.
#include <commctrl.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "user_internal.h"
#include "vireo/testing/user_testing.h"
#include "vireo/win32/resources.h"

namespace vireo::user {

namespace {

// Creates dialogs from resource templates, runs modal loops, supplies the default dialog procedure
// and keyboard navigation, and implements the dialog-item calls. CreateDialogFromTemplate converts
// template dialog units to pixels using the font's base units. It creates the frame and every
// item, and stores per-dialog state (procedure, base units, font, default id, last focus) in the
// shared window table under TableLock. It then sends WM_INITDIALOG and sets the initial focus.
// DialogBoxParamA hands the dialog to RunModalLoop, which pumps messages through IsDialogMessageA
// until EndDialog sets dialogEnded and dialogResult in that state; the loop then destroys the
// window and returns the result. Tab, arrow, Enter, Escape and mnemonic handling all work on the
// flat control list built by CollectControls, and a test hook guarded by hookMutex runs once per
// modal loop.
std::mutex hookMutex;
// Heap-owned copy of the hook installed by SetModalLoopHook, or null when none is set; it is read
// and replaced only while hookMutex is held.
std::function<void(HWND)>* modalHook = nullptr;

// Scales dialog units to pixels, widening to 64 bits so the product cannot overflow int; the
// division truncates toward zero, e.g. 50 units with baseX 7 gives 350 / 4 = 87.
int MulDivDown(int value, int numerator, int denominator) {
  return static_cast<int>((static_cast<long long>(value) * numerator) / denominator);
}

// Field height of a drop-down list combo for a font of `baseY`.
int ComboFieldHeight(int baseY) {
  // Height of the closed field only; CreateDialogFromTemplate passes the full template height to
  // the combo as its creation parameter. Example: baseY 16 gives 24 pixels.
  return baseY + 8;
}

// Visible and enabled only; callers that need WS_TABSTOP test it separately.
bool IsTabStopCandidate(HWND h) {
  DWORD style = StyleOf(h);
  return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// Controls of `dialog` in tab order, descending into DS_CONTROL children.
void CollectControls(HWND dialog, std::vector<HWND>* out) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    LONG exStyle = GetWindowLongA(child, GWL_EXSTYLE);
    // A visible control-parent child is replaced by its own controls rather than listed itself, so
    // navigation steps into nested DS_CONTROL dialogs; a hidden one is listed as a single entry.
    // Order follows GetWindow's sibling order.
    if ((exStyle & WS_EX_CONTROLPARENT) && (StyleOf(child) & WS_VISIBLE)) {
      CollectControls(child, out);
    } else {
      out->push_back(child);
    }
  }
}

// First control in flattened order that has WS_TABSTOP and is visible and enabled, or nullptr when
// there is none.
HWND FirstTabStop(HWND dialog) {
  std::vector<HWND> controls;
  CollectControls(dialog, &controls);
  for (HWND h : controls) {
    if ((StyleOf(h) & WS_TABSTOP) && IsTabStopCandidate(h)) return h;
  }
  return nullptr;
}

// Checkboxes, radios and group boxes share the Button class but differ in BS_TYPEMASK, so only
// plain and default push buttons pass.
bool IsPushButton(HWND h) {
  if (!EqualClassName(ClassNameOf(h), "Button")) return false;
  DWORD type = StyleOf(h) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// Focus to `control` as dialog navigation gives it: an edit selects all.
void NavigateTo(HWND control) {
  SetFocus(control);
  if (SendMessageA(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
    SendMessageA(control, EM_SETSEL, 0, -1);
  }
}

// Compares the first single-'&' character of the control text with `ch`. GetWindowTextA truncates
// at 255 characters, so a marker past that is not seen. Example: "&Save" matches both 's' and 'S'.
bool MnemonicMatches(HWND h, int ch) {
  char mnemonic = 0;
  char text[256];
  GetWindowTextA(h, text, sizeof text);
  StripMnemonic(text, &mnemonic);
  if (mnemonic == 0) return false;
  // Only ASCII A-Z are folded; every other byte is compared as is.
  auto lower = [](int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; };
  return lower(static_cast<unsigned char>(mnemonic)) == lower(ch);
}

// Alt+letter (or a letter where the focus takes no characters).
bool HandleMnemonic(HWND dialog, int ch) {
  std::vector<HWND> controls;
  CollectControls(dialog, &controls);
  // Scans in tab order and acts only on the first visible, enabled control whose mnemonic matches;
  // later matches are ignored.
  for (size_t i = 0; i < controls.size(); ++i) {
    HWND h = controls[i];
    if (!IsTabStopCandidate(h) || !MnemonicMatches(h, ch)) continue;
    std::string cls = ClassNameOf(h);
    DWORD type = StyleOf(h) & BS_TYPEMASK;
    bool label =
        EqualClassName(cls, "Static") || (EqualClassName(cls, "Button") && type == BS_GROUPBOX);
    // Statics and group boxes cannot take focus themselves, so a matching label hands focus to the
    // next focusable non-Static control.
    if (label) {
      // A label's mnemonic moves to the next control that takes focus.
      for (size_t j = i + 1; j < controls.size(); ++j) {
        if (IsTabStopCandidate(controls[j]) &&
            !EqualClassName(ClassNameOf(controls[j]), "Static")) {
          NavigateTo(controls[j]);
          break;
        }
      }
      // Returns true even when no control follows the label, so the key is still consumed.
      return true;
    }
    // A matching button is focused and then clicked, so it sends its own notification; any other
    // control only receives focus, and an edit gets its text selected.
    if (EqualClassName(cls, "Button")) {
      SetFocus(h);
      SendMessageA(h, BM_CLICK, 0, 0);
    } else {
      NavigateTo(h);
    }
    return true;
  }
  return false;
}

// The dialog window whose WM_COMMAND a keyboard command goes to: the
// outermost dialog navigation runs on.
void SendDialogCommand(HWND dialog, int id) {
  // Direct children are searched first, then the flattened list including nested control parents,
  // where the last matching push button wins. If no control has the id, the command is still sent
  // with a null lParam, so Enter maps to IDOK even without an OK button.
  HWND button = GetDlgItem(dialog, id);
  if (button == nullptr) {
    std::vector<HWND> controls;
    CollectControls(dialog, &controls);
    for (HWND h : controls) {
      if (GetDlgCtrlID(h) == id && IsPushButton(h)) button = h;
    }
  }
  // A disabled target button beeps and swallows the command.
  if (button != nullptr && !IsWindowEnabled(button)) {
    MessageBeep(0);
    return;
  }
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

}  // namespace

// "&&" becomes one '&'. A single '&' is dropped and the character after it is kept. The first such
// character goes to *mnemonic, or 0 when there is none, and a trailing lone '&' is kept. Example:
// "Save && &Exit" gives "Save & Exit" with mnemonic 'E'.
std::string StripMnemonic(const std::string& text, char* mnemonic) {
  std::string out;
  *mnemonic = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&' && *mnemonic == 0) *mnemonic = text[i];
    }
    out.push_back(text[i]);
  }
  return out;
}

// Puts the control id in the low word and `code` in the high word; a control without a parent
// sends nothing.
void SendCommand(HWND control, int code) {
  HWND parent = GetParent(control);
  if (parent == nullptr) return;
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
               reinterpret_cast<LPARAM>(control));
}

// Fills hwndFrom and idFrom in the caller's header before sending; with no parent it returns 0 and
// leaves the header untouched.
LRESULT SendNotify(HWND control, NMHDR* header) {
  HWND parent = GetParent(control);
  if (parent == nullptr) return 0;
  header->hwndFrom = control;
  header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
  return SendMessageA(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

// The hook is copied under the lock and called after the lock is released, so the hook can call
// SetModalLoopHook without deadlocking and a concurrent replacement cannot free the function while
// it runs.
void InvokeModalHook(HWND window) {
  std::function<void(HWND)> hook;
  {
    std::lock_guard lock(hookMutex);
    if (modalHook != nullptr) hook = *modalHook;
  }
  if (hook) hook(window);
}

// A window missing from the table counts as ended, so the loop also stops when the dialog is
// destroyed without EndDialog.
static bool DialogEnded(HWND window) {
  std::lock_guard lock(TableLock());
  auto w = FindWindowState(window);
  return !w || w->dialogEnded;
}

INT_PTR RunModalLoop(HWND window, HWND owner) {
  bool disabledOwner = false;
  // Only an owner that was enabled is disabled and later re-enabled, so an owner that was already
  // disabled stays disabled.
  if (owner != nullptr && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    disabledOwner = true;
  }
  ShowWindow(window, SW_SHOW);
  // Runs after the dialog is shown and before the first message is fetched.
  InvokeModalHook(window);
  MSG msg;
  bool quit = false;
  // The flag is checked only between messages, so EndDialog must make GetMessageA return for the
  // loop to notice, which its wake and WM_NULL post do.
  while (!DialogEnded(window)) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    // WM_QUIT ends the loop early and is reposted at the end so the enclosing loop also stops; a
    // GetMessageA error leaves the loop without reposting.
    if (got == 0) {
      quit = true;
      break;
    }
    if (got < 0) break;
    if (!IsDialogMessageA(window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // The owner is re-enabled before activation moves back to its top-level window and before the
  // dialog is destroyed.
  if (disabledOwner) EnableWindow(owner, TRUE);
  // -1 is returned when the dialog's state is already gone, e.g. the window was destroyed without
  // EndDialog.
  INT_PTR result = -1;
  {
    std::lock_guard lock(TableLock());
    if (auto w = FindWindowState(window)) result = w->dialogResult;
  }
  if (owner != nullptr && IsWindow(owner)) SetActiveWindow(GetAncestor(owner, GA_ROOT));
  if (IsWindow(window)) DestroyWindow(window);
  // msg.wParam holds WM_QUIT's exit code here, because quit is set only when GetMessageA returned
  // 0.
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
  return result;
}

// Creates a dialog from `resource`; not yet shown.
HWND CreateDialogFromTemplate(HINSTANCE instance, const win32::DialogResource& t, HWND parent,
                              DLGPROC proc, LPARAM param, bool modal) {
  int baseX, baseY;
  // Without DS_SETFONT the template's font fields are ignored. DialogFont also yields the base
  // units used for every conversion below.
  HFONT font = (t.style & DS_SETFONT) ? DialogFont(t.fontName, t.pointSize, &baseX, &baseY)
                                      : DialogFont("System", 0, &baseX, &baseY);
  DWORD style = t.style;
  DWORD exStyle = t.exStyle;
  // A DS_CONTROL dialog is embedded as a child: it loses its caption and system menu and becomes a
  // control parent that CollectControls descends into.
  if (style & DS_CONTROL) {
    style &= ~(WS_CAPTION | WS_SYSMENU);
    exStyle |= WS_EX_CONTROLPARENT;
  }
  if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  // X units are quarters of baseX and y units eighths of baseY. Example: cx 200, cy 100 with base
  // units 8x16 gives a 400x200 client area, which AdjustWindowRectEx grows to the frame size.
  RECT client{0, 0, MulDivDown(t.cx, baseX, 4), MulDivDown(t.cy, baseY, 8)};
  RECT outer = client;
  AdjustWindowRectEx(&outer, style, FALSE, exStyle);
  int width = outer.right - outer.left;
  int height = outer.bottom - outer.top;
  int x = MulDivDown(t.x, baseX, 4);
  int y = MulDivDown(t.y, baseY, 8);
  if (!(style & WS_CHILD)) {
    // DS_CENTER centers the outer frame on the work area and ignores the template's x and y.
    if (style & DS_CENTER) {
      RECT work;
      SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
      x = (work.left + work.right - width) / 2;
      y = (work.top + work.bottom - height) / 2;
    } else if (parent != nullptr && !(style & DS_ABSALIGN)) {
      // A popup's position counts from its owner's client area.
      RECT ownerClient = ClientScreenRect(parent);
      x += ownerClient.left;
      y += ownerClient.top;
    }
  }
  const char* className = t.className != nullptr ? t.className : "#32770";
  // Created hidden regardless of the template, so items are built and WM_INITDIALOG runs unseen;
  // WS_VISIBLE is honoured at the end.
  HWND dialog = CreateWindowExA(exStyle, className, t.caption, style & ~WS_VISIBLE, x, y, width,
                                height, parent, nullptr, instance, nullptr);
  if (dialog == nullptr) return nullptr;
  {
    std::lock_guard lock(TableLock());
    auto w = FindWindowState(dialog);
    w->isDialog = true;
    w->dialogProc = proc;
    w->dialogUser = 0;
    w->baseUnitX = baseX;
    w->baseUnitY = baseY;
    w->font = font;
    if (!(t.style & DS_CONTROL) && (t.style & WS_CHILD) == 0) w->exStyle = exStyle;
    (void)modal;
  }
  // Fonts are set with redraw FALSE since nothing is visible yet.
  SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  int defaultId = 0;
  for (const win32::DialogItemResource& item : t.items) {
    // An id of -1 is stored as 0xFFFF, the same mapping GetDlgItem applies, so lookups by -1 find
    // such items.
    int id = item.id == -1 ? 0xFFFF : item.id;
    int cx = MulDivDown(item.x, baseX, 4);
    int cy = MulDivDown(item.y, baseY, 8);
    int cw = MulDivDown(item.cx, baseX, 4);
    int ch = MulDivDown(item.cy, baseY, 8);
    // A null class name is compared as empty, so it never counts as a combo.
    bool combo = EqualClassName(item.className != nullptr ? item.className : "", "ComboBox");
    // Combos get the field height as window height and the template height as creation parameter;
    // other items get the template height and no parameter.
    HWND control =
        CreateWindowExA(item.exStyle, item.className, item.text, item.style | WS_CHILD, cx, cy, cw,
                        combo ? ComboFieldHeight(baseY) : ch, dialog,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                        combo ? reinterpret_cast<LPVOID>(static_cast<INT_PTR>(ch)) : nullptr);
    if (control == nullptr) {
      // One failed item destroys the whole dialog and yields nullptr unless DS_NOFAILCREATE is
      // set, in which case the item is skipped.
      if (!(t.style & DS_NOFAILCREATE)) {
        DestroyWindow(dialog);
        return nullptr;
      }
      continue;
    }
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The first BS_DEFPUSHBUTTON item becomes the default id; without one, IDOK is recorded below.
    if (defaultId == 0 && EqualClassName(ClassNameOf(control), "Button") &&
        (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      defaultId = id;
    }
  }
  {
    std::lock_guard lock(TableLock());
    if (auto w = FindWindowState(dialog)) w->defaultId = defaultId != 0 ? defaultId : IDOK;
  }
  HWND first = FirstTabStop(dialog);
  // A nonzero reply asks for default focus; the first tab stop is passed in wParam.
  LRESULT focus = SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  // The dialog procedure may destroy the dialog during WM_INITDIALOG, and nullptr is returned
  // then.
  if (!IsWindow(dialog)) return nullptr;
  if (focus && first != nullptr && IsWindow(first)) {
    // Looked up again because WM_INITDIALOG may have changed children or their styles.
    HWND target = FirstTabStop(dialog);
    if (target != nullptr) {
      // Focus is set now only if the dialog will be visible: WS_VISIBLE, modal (RunModalLoop shows
      // it), or a child of a visible root. Otherwise the target goes into lastFocus, which
      // WM_SETFOCUS and WM_ACTIVATE in DefDlgProcA use later.
      bool shown = (t.style & WS_VISIBLE) || modal ||
                   (IsWindowVisible(GetAncestor(dialog, GA_ROOT)) && (t.style & WS_CHILD));
      if (shown) {
        NavigateTo(target);
      } else {
        std::lock_guard lock(TableLock());
        if (auto w = FindWindowState(dialog)) w->lastFocus = target;
      }
    }
  }
  if (t.style & WS_VISIBLE) ShowWindow(dialog, SW_SHOWNORMAL);
  return dialog;
}

HWND CreateDialogInternal(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param,
                          bool modal) {
  // The template is chosen by the user's default language; nullptr is returned when none is found.
  const win32::DialogResource* t =
      win32::FindDialogResource(instance, name, GetUserDefaultLangID());
  if (t == nullptr) return nullptr;
  return CreateDialogFromTemplate(instance, *t, parent, proc, param, modal);
}

}  // namespace vireo::user

namespace vireo::testing {
// Frees any previous hook and stores a heap copy so InvokeModalHook can copy it under the mutex;
// an empty function clears the hook.
void SetModalLoopHook(std::function<void(HWND)> hook) {
  std::lock_guard lock(vireo::user::hookMutex);
  delete vireo::user::modalHook;
  vireo::user::modalHook = hook ? new std::function<void(HWND)>(std::move(hook)) : nullptr;
}
}  // namespace vireo::testing

using namespace vireo::user;

extern "C" {

HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc,
                               LPARAM param) {
  return CreateDialogInternal(instance, name, parent, proc, param, false);
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc,
                               LPARAM param) {
  // The owner is the parent's root ancestor, so the whole top-level window is disabled rather than
  // only the child passed in.
  HWND owner = parent != nullptr ? GetAncestor(parent, GA_ROOT) : nullptr;
  HWND dialog = CreateDialogInternal(instance, name, owner, proc, param, true);
  // -1 covers a missing template and a failed creation alike.
  if (dialog == nullptr) return -1;
  return RunModalLoop(dialog, owner);
}

// Only records the result; a modal dialog is destroyed by RunModalLoop, while a modeless one is
// hidden here and not destroyed.
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  auto w = FindWindowState(dialog);
  if (!w) return FALSE;
  {
    std::lock_guard lock(TableLock());
    w->dialogEnded = true;
    w->dialogResult = result;
  }
  // A modal loop notices at its next turn; a modeless dialog is hidden.
  ShowWindow(dialog, SW_HIDE);
  // The wake and the WM_NULL post make a thread blocked in GetMessageA return so its loop
  // re-checks DialogEnded.
  WakeThread(w->threadId);
  PostMessageA(dialog, WM_NULL, 0, 0);
  return TRUE;
}

// The dialog procedure runs first. If it returns nonzero, the result is its return value for
// WM_INITDIALOG, the WM_CTLCOLOR messages and WM_QUERYDRAGICON, and msgResult for the others.
// msgResult is reset to 0 before the call, so no earlier message's value leaks through.
LRESULT WINAPI DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DLGPROC proc = nullptr;
  {
    std::lock_guard lock(TableLock());
    auto w = FindWindowState(dialog);
    if (!w) return 0;
    proc = w->dialogProc;
    w->msgResult = 0;
  }
  if (proc != nullptr) {
    INT_PTR handled = proc(dialog, message, wParam, lParam);
    if (handled) {
      switch (message) {
        case WM_INITDIALOG:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_QUERYDRAGICON:
          return handled;
        default: {
          std::lock_guard lock(TableLock());
          auto w = FindWindowState(dialog);
          return w ? w->msgResult : 0;
        }
      }
    }
    // Returning FALSE makes CreateDialogFromTemplate skip default focus, while a dialog without a
    // procedure returns TRUE and gets it.
    if (message == WM_INITDIALOG) return FALSE;
  } else if (message == WM_INITDIALOG) {
    return TRUE;
  }
  switch (message) {
    // Closing becomes a posted IDCANCEL click rather than destruction; a disabled Cancel button
    // beeps and blocks it, and with no Cancel control the command posts with a null lParam.
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      if (cancel != nullptr && !IsWindowEnabled(cancel)) {
        MessageBeep(0);
        return 0;
      }
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID: {
      std::lock_guard lock(TableLock());
      auto w = FindWindowState(dialog);
      // Default id in the low word and DC_HASDEFID in the high word, which IsDialogMessageA reads
      // for Enter.
      return w ? MAKELRESULT(w->defaultId, DC_HASDEFID) : 0;
    }
    // Moves BS_DEFPUSHBUTTON from the old default button to the new one; ids that are not push
    // buttons only update the stored id.
    case DM_SETDEFID: {
      int old;
      {
        std::lock_guard lock(TableLock());
        auto w = FindWindowState(dialog);
        if (!w) return FALSE;
        old = w->defaultId;
        w->defaultId = static_cast<int>(wParam);
      }
      HWND oldButton = GetDlgItem(dialog, old);
      HWND newButton = GetDlgItem(dialog, static_cast<int>(wParam));
      if (oldButton != nullptr && IsPushButton(oldButton)) {
        SendMessageA(oldButton, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      }
      if (newButton != nullptr && IsPushButton(newButton)) {
        SendMessageA(newButton, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      }
      return TRUE;
    }
    case WM_NEXTDLGCTL: {
      HWND target;
      // A nonzero low word of lParam means wParam is the target handle; otherwise a nonzero wParam
      // steps to the previous tab stop and zero to the next.
      if (LOWORD(lParam)) {
        target = reinterpret_cast<HWND>(wParam);
      } else {
        target = GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
      }
      if (target != nullptr) NavigateTo(target);
      return 0;
    }
    // Focus goes back to lastFocus while it is still a window, else to the first tab stop.
    case WM_SETFOCUS: {
      HWND last;
      {
        std::lock_guard lock(TableLock());
        auto w = FindWindowState(dialog);
        last = w ? w->lastFocus : nullptr;
      }
      if (last == nullptr || !IsWindow(last)) last = FirstTabStop(dialog);
      if (last != nullptr) SetFocus(last);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        HWND last;
        {
          std::lock_guard lock(TableLock());
          auto w = FindWindowState(dialog);
          last = w ? w->lastFocus : nullptr;
        }
        if (last == nullptr || !IsWindow(last)) last = FirstTabStop(dialog);
        if (last != nullptr) SetFocus(last);
      }
      return 0;
    // The brush comes from WM_CTLCOLORDLG sent to the dialog itself, so its procedure can choose
    // it; a null reply falls back to COLOR_BTNFACE.
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(dialog, &client);
      HBRUSH brush = reinterpret_cast<HBRUSH>(
          SendMessageA(dialog, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dialog)));
      FillRect(reinterpret_cast<HDC>(wParam), &client,
               brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_GETDLGCODE:
      return 0;
    default:
      return DefWindowProcA(dialog, message, wParam, lParam);
  }
}

// Returns FALSE only for messages outside this dialog and its descendants; every other message is
// handled here, as navigation or by dispatching, so a caller must not dispatch it again.
BOOL WINAPI IsDialogMessageA(HWND dialog, LPMSG msg) {
  if (msg == nullptr || dialog == nullptr || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  auto dispatch = [&] {
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
  };
  switch (msg->message) {
    case WM_KEYDOWN: {
      // The window receiving the key gets the message itself, so a control can claim individual
      // keys.
      LRESULT code =
          SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
      if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return dispatch();
      switch (msg->wParam) {
        case VK_TAB: {
          if (code & DLGC_WANTTAB) return dispatch();
          // The high bit of GetKeyState means Shift is down, which reverses direction.
          bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
          HWND next = GetNextDlgTabItem(dialog, GetFocus(), back);
          if (next != nullptr) NavigateTo(next);
          return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) return dispatch();
          // Left and Up move backward within the group, Right and Down forward; focus stays put
          // when nothing else qualifies.
          bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
          HWND focus = GetFocus();
          HWND next = GetNextDlgGroupItem(dialog, focus, back);
          if (next != nullptr && next != focus) {
            SetFocus(next);
            LRESULT nextCode = SendMessageA(next, WM_GETDLGCODE, 0, 0);
            // Moving onto an auto radio button also clicks it, so the selection follows focus
            // within the group.
            if ((nextCode & DLGC_RADIOBUTTON) &&
                (StyleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
              SendMessageA(next, BM_CLICK, 0, 0);
            }
          }
          return TRUE;
        }
        case VK_RETURN: {
          HWND focus = GetFocus();
          int id;
          // A focused push button inside the dialog is the one Enter presses; otherwise the
          // default id is used, or IDOK when DM_GETDEFID reports none.
          if (focus != nullptr && IsPushButton(focus) && IsChild(dialog, focus)) {
            id = GetDlgCtrlID(focus);
          } else {
            LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
            id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
          }
          SendDialogCommand(dialog, id);
          return TRUE;
        }
        case VK_ESCAPE:
          SendDialogCommand(dialog, IDCANCEL);
          return TRUE;
        default:
          return dispatch();
      }
    }
    case WM_CHAR: {
      LRESULT code =
          SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
      if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return dispatch();
      int ch = static_cast<int>(msg->wParam);
      // Tab, Enter and Escape characters are swallowed so they never reach a control that does not
      // ask for characters.
      if (ch == '\t' || ch == '\r' || ch == 0x1B) return TRUE;
      // Plain characters act as mnemonics only when the target takes no characters; space and
      // control characters are excluded.
      if (ch > ' ' && HandleMnemonic(dialog, ch)) return TRUE;
      return dispatch();
    }
    case WM_SYSCHAR: {
      if (HandleMnemonic(dialog, static_cast<int>(msg->wParam))) return TRUE;
      return dispatch();
    }
    default:
      return dispatch();
  }
}

// Only direct children are searched, so controls inside nested control parents are not found; -1
// matches 0xFFFF.
HWND WINAPI GetDlgItem(HWND dialog, int id) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetDlgCtrlID(child) == (id == -1 ? 0xFFFF : id)) return child;
  }
  return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hwnd) {
  return static_cast<int>(GetWindowLongPtrA(hwnd, GWLP_ID));
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? SetWindowTextA(control, text) : FALSE;
}

UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int maxCount) {
  HWND control = GetDlgItem(dialog, id);
  // A missing control leaves an empty string when the buffer has room and returns 0.
  if (control == nullptr) {
    if (text != nullptr && maxCount > 0) text[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(control, text, maxCount));
}

// Signed output reinterprets the bits as int, so 0xFFFFFFFF prints "-1"; 16 bytes fit
// "-2147483648".
BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  char text[16];
  if (isSigned) {
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  } else {
    std::snprintf(text, sizeof text, "%u", value);
  }
  return SetDlgItemTextA(dialog, id, text);
}

// Accepts surrounding spaces or tabs and, when signed, a leading '-'. Empty, malformed or
// out-of-range text returns 0 with *translated FALSE. Signed range is -2147483648..2147483647,
// unsigned 0..4294967295. Example: " -12 " signed gives 0xFFFFFFF4 and TRUE.
UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated != nullptr) *translated = FALSE;
  char text[64];
  // Empty text from an existing control falls through and fails the digit check below.
  if (GetDlgItemTextA(dialog, id, text, sizeof text) == 0 && GetDlgItem(dialog, id) == nullptr) {
    return 0;
  }
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (isSigned && *p == '-') {
    negative = true;
    ++p;
  }
  if (*p < '0' || *p > '9') return 0;
  unsigned long long value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + static_cast<unsigned>(*p - '0');
    // Checked after each digit so the value stays bounded; 0x80000000 admits -2147483648, and the
    // positive form is rejected after the loop.
    if (value > (isSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
    ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '\0') return 0;
  if (isSigned && !negative && value > 0x7FFFFFFFull) return 0;
  if (translated != nullptr) *translated = TRUE;
  return negative ? static_cast<UINT>(-static_cast<long long>(value)) : static_cast<UINT>(value);
}

BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return FALSE;
  SendMessageA(control, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? static_cast<UINT>(SendMessageA(control, BM_GETCHECK, 0, 0)) : 0;
}

// Every id in the inclusive range is set, checked only for checkId; missing ids are skipped,
// firstId > lastId does nothing, and TRUE is always returned.
BOOL WINAPI CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
  for (int id = firstId; id <= lastId; ++id) {
    if (HWND control = GetDlgItem(dialog, id)) {
      SendMessageA(control, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
  return TRUE;
}

LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? SendMessageA(control, message, wParam, lParam) : 0;
}

// Steps cyclically from the control. A control not in the list starts so that forward lands on the
// first entry and backward on the last. If nothing qualifies, the control passed in is returned.
HWND WINAPI GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> controls;
  CollectControls(dialog, &controls);
  if (controls.empty()) return nullptr;
  auto it = std::find(controls.begin(), controls.end(), control);
  size_t n = controls.size();
  size_t start =
      it == controls.end() ? (previous ? 0 : n - 1) : static_cast<size_t>(it - controls.begin());
  for (size_t step = 1; step <= n; ++step) {
    size_t i = previous ? (start + n - step) % n : (start + step) % n;
    HWND h = controls[i];
    if ((StyleOf(h) & WS_TABSTOP) && IsTabStopCandidate(h)) return h;
  }
  return control;
}

// A group runs from the nearest earlier WS_GROUP control (or the first entry) up to just before
// the next WS_GROUP. Example: A(WS_GROUP) B C D(WS_GROUP) with focus on C gives group A..C, and
// forward wraps to A. WS_TABSTOP is not required here, but controls for which IsTransparentToInput
// holds are skipped.
HWND WINAPI GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> controls;
  CollectControls(dialog, &controls);
  auto it = std::find(controls.begin(), controls.end(), control);
  if (it == controls.end()) return FirstTabStop(dialog);
  size_t index = static_cast<size_t>(it - controls.begin());
  size_t first = index;
  while (first > 0 && !(StyleOf(controls[first]) & WS_GROUP)) --first;
  size_t last = index;
  while (last + 1 < controls.size() && !(StyleOf(controls[last + 1]) & WS_GROUP)) ++last;
  size_t n = last - first + 1;
  for (size_t step = 1; step <= n; ++step) {
    size_t offset = index - first;
    size_t i = first + (previous ? (offset + n - step) % n : (offset + step) % n);
    if (IsTabStopCandidate(controls[i]) && !IsTransparentToInput(controls[i])) return controls[i];
  }
  return control;
}

// Converts in place with the dialog's own base units and fails for windows not created as dialogs.
// Example: {0,0,4,8} with 8x16 becomes {0,0,8,16}.
BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect) {
  if (rect == nullptr) return FALSE;
  int baseX = 8, baseY = 16;
  {
    std::lock_guard lock(TableLock());
    auto w = FindWindowState(dialog);
    if (!w || !w->isDialog) return FALSE;
    baseX = w->baseUnitX;
    baseY = w->baseUnitY;
  }
  rect->left = MulDivDown(rect->left, baseX, 4);
  rect->right = MulDivDown(rect->right, baseX, 4);
  rect->top = MulDivDown(rect->top, baseY, 8);
  rect->bottom = MulDivDown(rect->bottom, baseY, 8);
  return TRUE;
}

// Fixed 8x16 whatever the font; per-dialog units are applied by MapDialogRect.
LONG WINAPI GetDialogBaseUnits(void) {
  return MAKELONG(8, 16);
}

// Produces no sound and reports success, so every beep above is silent.
BOOL WINAPI MessageBeep(UINT) {
  return TRUE;
}

}  // extern "C"
