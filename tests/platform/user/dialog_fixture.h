// A dialog template with one of each control and a dialog procedure that
// logs what reaches it, for the window-layer tests.
#pragma once

#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "vireo/testing/user_testing.h"
#include "vireo/win32/resources.h"

namespace vireo::user_test {

// Ids that tests pass to DialogTest::Item; each must differ from the others and from IDOK and
// IDCANCEL, which the last two items use.
enum : int {
  kEdit = 100,
  kSpin = 101,
  kSlider = 102,
  kCheck = 103,
  kRadioA = 104,
  kRadioB = 105,
  kRadioC = 106,
  kCombo = 107,
  kOwnerDraw = 108,
  kGroup = 109,
  kLabel = 110,
  kSave = 111,
  kPlainEdit = 112,
};

// Fields are class, text, id, style, extended style, then x, y, width and height in dialog units.
// Order matters: the label comes just before the edit so its mnemonic reaches the edit, and the
// up-down follows the edit so UDS_AUTOBUDDY picks it. WS_GROUP on radio A and on the combo bounds
// the radio group, and OK and Cancel stay at indexes 13 and 14 for dialog 502.
inline constexpr vireo::win32::DialogItemResource kItems[] = {
    {"Static", "&Gamma", kLabel, SS_LEFT | WS_VISIBLE, 0, 4, 6, 30, 8},
    {"Edit", nullptr, kEdit, ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_VISIBLE | WS_TABSTOP, 0,
     40, 4, 32, 12},
    {"msctls_updown32", nullptr, kSpin,
     UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS | UDS_ALIGNRIGHT |
         WS_VISIBLE,
     0, 72, 4, 10, 12},
    {"msctls_trackbar32", nullptr, kSlider, TBS_HORZ | TBS_NOTICKS | WS_VISIBLE | WS_TABSTOP, 0, 4,
     20, 120, 14},
    {"Button", "Color &Enhancement", kCheck, BS_AUTOCHECKBOX | WS_VISIBLE | WS_TABSTOP, 0, 4, 38,
     80, 10},
    {"Button", "Group", kGroup, BS_GROUPBOX | WS_VISIBLE, 0, 2, 50, 120, 50},
    {"Button", "A Group", kRadioA, BS_AUTORADIOBUTTON | WS_VISIBLE | WS_GROUP | WS_TABSTOP, 0, 8,
     60, 50, 10},
    {"Button", "B Group", kRadioB, BS_AUTORADIOBUTTON | WS_VISIBLE, 0, 8, 72, 50, 10},
    {"Button", "C Group", kRadioC, BS_AUTORADIOBUTTON | WS_VISIBLE, 0, 8, 84, 50, 10},
    {"ComboBox", nullptr, kCombo,
     CBS_DROPDOWNLIST | WS_VSCROLL | WS_VISIBLE | WS_TABSTOP | WS_GROUP, 0, 130, 4, 60, 80},
    {"Button", nullptr, kOwnerDraw, BS_OWNERDRAW | BS_FLAT | WS_VISIBLE, 0, 130, 30, 50, 14},
    {"Edit", "plain", kPlainEdit, ES_AUTOHSCROLL | WS_BORDER | WS_VISIBLE | WS_TABSTOP, 0, 130, 50,
     50, 12},
    {"Button", "&Save", kSave, BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 130, 70, 50, 14},
    {"Button", "OK", IDOK, BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 130, 90, 50, 14},
    {"Button", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 130, 106, 50, 14},
};

// Kept in id order from 500 because the geometry test indexes kDialogs[id - 500]; no template has
// WS_VISIBLE, so each dialog starts hidden.
inline constexpr vireo::win32::DialogResource kDialogs[] = {
    {.id = 500,
     .language = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
     .style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
     .x = 10,
     .y = 20,
     .cx = 200,
     .cy = 130,
     .caption = "Test dialog",
     .fontName = "MS Shell Dlg",
     .pointSize = 8,
     .items = kItems},
    // The same, as a child page in the Chinese dialog font.
    {.id = 501,
     .language = 0x0804,
     .style = DS_SETFONT | DS_CONTROL | WS_CHILD,
     .cx = 200,
     .cy = 130,
     .fontName = "宋体",
     .pointSize = 9,
     .items = kItems},
    // No DS_SETFONT: the System font; centred.
    {.id = 502,
     .style = DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
     .cx = 100,
     .cy = 50,
     .caption = "System font",
     .items = std::span(kItems).subspan(13)},
};

inline constexpr vireo::win32::ModuleResources kResources = {.dialogs = kDialogs};

struct Event {
  UINT message;
  int id;         // control id (WM_COMMAND / WM_NOTIFY / scroll / draw)
  int code;       // notification or scroll code
  LONG value;     // position or text as a number where it applies
  // Set from DialogLog::depth: 0 for a message from outside, 1 for one sent while react was
  // running.
  int depth;      // nesting inside other logged messages
  LONG_PTR user;  // DWLP_USER when the message arrived
};

class DialogLog {
 public:
  // One function-local pointer shared by every LoggingProc call; DialogTest sets it in SetUp and
  // clears it in TearDown.
  static DialogLog*& Current() {
    static DialogLog* current = nullptr;
    return current;
  }
  std::vector<Event> events;
  int depth = 0;
  // Optional reaction inside the procedure.
  std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> react;

  std::vector<Event> Take() { return std::exchange(events, {}); }
  std::vector<Event> Of(UINT message) const {
    std::vector<Event> out;
    for (const Event& e : events) {
      if (e.message == message) out.push_back(e);
    }
    return out;
  }
};

inline INT_PTR CALLBACK LoggingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogLog* log = DialogLog::Current();
  if (log == nullptr) return FALSE;
  // DWLP_USER is read before the switch stores lParam, so the WM_INITDIALOG event still shows the
  // earlier value, 0 for a new dialog.
  Event e{message, 0, 0, 0, log->depth, GetWindowLongPtrA(dialog, DWLP_USER)};
  switch (message) {
    case WM_COMMAND: {
      e.id = LOWORD(wParam);
      e.code = HIWORD(wParam);
      if (e.code == EN_CHANGE) {
        BOOL ok;
        // The ok flag is ignored, so text that is not an unsigned number, such as "abc", is logged
        // as 0.
        e.value = static_cast<LONG>(GetDlgItemInt(dialog, e.id, &ok, FALSE));
      }
      break;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
      e.id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      e.code = LOWORD(wParam);
      // Trackbar scrolls log the position read back by TBM_GETPOS; up-down scrolls carry it in the
      // high word of wParam, cast to short so negatives keep their sign.
      e.value =
          message == WM_HSCROLL
              ? static_cast<LONG>(SendMessageA(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0))
              : static_cast<short>(HIWORD(wParam));
      break;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      e.id = static_cast<int>(header->idFrom);
      e.code = static_cast<int>(header->code);
      // iPos is the position before the step, so a step up from 3999 logs 3999.
      if (header->code == UDN_DELTAPOS) e.value = reinterpret_cast<NMUPDOWN*>(lParam)->iPos;
      if (header->code == NM_CUSTOMDRAW) {
        e.value = static_cast<LONG>(reinterpret_cast<NMCUSTOMDRAW*>(lParam)->dwDrawStage);
      }
      break;
    }
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      e.id = static_cast<int>(dis->CtlID);
      e.value = dis->hDC != nullptr ? 1 : 0;
      break;
    }
    case WM_INITDIALOG:
      // The creation parameter lets events tell dialogs apart by their user field, as with the
      // page created with 7.
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      break;
    default:
      break;
  }
  // Pushed before react runs, so messages that react provokes are logged after this one, one level
  // deeper.
  log->events.push_back(e);
  ++log->depth;
  INT_PTR result = log->react ? log->react(dialog, message, wParam, lParam) : FALSE;
  --log->depth;
  // WM_INITDIALOG returns TRUE whatever react says, so the dialog manager sets the initial focus;
  // other messages return react's result, or FALSE to leave default handling.
  if (message == WM_INITDIALOG) return TRUE;
  return result;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance_ = GetModuleHandleA(nullptr);
    vireo::win32::RegisterModuleResources(instance_, &kResources);
    DialogLog::Current() = &log_;
    vireo::testing::TakeMessageBoxRecords();
  }
  void TearDown() override {
    // The dialog is destroyed while the log is still current, so its last messages are logged;
    // pending messages are pumped before the log, the modal hook and the resources are removed.
    if (dialog_ != nullptr && IsWindow(dialog_)) DestroyWindow(dialog_);
    vireo::testing::ProcessPendingMessages();
    DialogLog::Current() = nullptr;
    vireo::testing::SetModalLoopHook(nullptr);
    vireo::win32::UnregisterModuleResources(instance_, &kResources);
  }
  // A shown modeless dialog 500 with every message handled.
  HWND Open(UINT id = 500) {
    dialog_ = CreateDialogParamA(instance_, MAKEINTRESOURCEA(id), nullptr, LoggingProc, 0x5EED);
    EXPECT_NE(dialog_, nullptr);
    ShowWindow(dialog_, SW_SHOW);
    vireo::testing::ProcessPendingMessages();
    // Drops the messages from creation, showing and the first paint, so each test starts with an
    // empty log.
    log_.Take();
    return dialog_;
  }
  HWND Item(int id) const { return GetDlgItem(dialog_, id); }

  HINSTANCE instance_ = nullptr;
  HWND dialog_ = nullptr;
  DialogLog log_;
};

}  // namespace vireo::user_test
