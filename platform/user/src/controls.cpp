// The standard controls: Button, Edit, Static, ComboBox (drop-down list),
// trackbar, up-down and tab control, with their messages, notifications,
// input and painting.
#include <commctrl.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "user_internal.h"
#include "vireo/testing/user_testing.h"

namespace vireo::user {

namespace {

// Finds the window's record under the table lock and, on first use, creates a default State for
// it. Each control procedure therefore gets its state lazily on the first message it handles.
// Returns null only when the handle has no record. The static_cast assumes that any state already
// stored was created with the same State type.
template <typename State>
State* StateOf(HWND hwnd) {
  std::lock_guard lock(TableLock());
  auto w = FindWindowState(hwnd);
  if (!w) return nullptr;
  if (!w->control) w->control = std::make_unique<State>();
  return static_cast<State*>(w->control.get());
}

// The rectangle is in client coordinates, so left and top are 0 and right and bottom are the width
// and height; the painting and hit-testing code relies on r.right being the width.
RECT Client(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  return r;
}

// Mouse messages pack x in the low word and y in the high word. Casting through short keeps
// negative coordinates, so while capture is held and the pointer is left of the window a low word
// of 0xFFFF gives x = -1.
POINT PointOf(LPARAM lParam) {
  return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

// Background of a control as its parent chooses it (WM_CTLCOLOR…).
void PaintBackground(HWND hwnd, HDC dc, UINT ctlColor, int fallback) {
  // The parent's answer to the WM_CTLCOLOR message is used as the brush. A zero answer, or no
  // parent at all, falls back to the system colour brush at index fallback.
  HWND parent = GetParent(hwnd);
  HBRUSH brush = nullptr;
  if (parent != nullptr) {
    brush = reinterpret_cast<HBRUSH>(SendMessageA(parent, ctlColor, reinterpret_cast<WPARAM>(dc),
                                                  reinterpret_cast<LPARAM>(hwnd)));
  }
  RECT r = Client(hwnd);
  FillRect(dc, &r, brush != nullptr ? brush : GetSysColorBrush(fallback));
}

// ============================================================ Button
struct ButtonState : ControlState {
  // Holds a BST_ value; the three-state types cycle it through 0, 1 and 2.
  UINT check = BST_UNCHECKED;
  // Draws the button pressed; set by a button-down, a space key-down or BM_SETSTATE.
  bool pushed = false;
  // True from a left button-down until button-up or focus loss, while this window holds the mouse
  // capture.
  bool tracking = false;
  bool focused = false;
  // Holds the handle given by BM_SETIMAGE, or by STM_SETIMAGE and STM_SETICON, because StaticProc
  // keeps its image in this same state type.
  HANDLE image = nullptr;
};

// Masks the style down to the button kind, so flags such as BS_NOTIFY do not affect the
// comparisons below.
DWORD ButtonType(HWND hwnd) {
  return StyleOf(hwnd) & BS_TYPEMASK;
}

// What a completed click does: toggle/select, then BN_CLICKED.
void ButtonClicked(HWND hwnd) {
  // Every state change goes through BM_SETCHECK, so the repaint and change notification live in
  // one place. BN_CLICKED is sent only after the new check state is in place. Push buttons reach
  // BN_CLICKED with no state change.
  DWORD type = ButtonType(hwnd);
  auto* s = StateOf<ButtonState>(hwnd);
  if (type == BS_AUTOCHECKBOX) {
    SendMessageA(hwnd, BM_SETCHECK, s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
  } else if (type == BS_AUTO3STATE) {
    // Cycles unchecked (0) to checked (1) to indeterminate (2) and back to 0.
    SendMessageA(hwnd, BM_SETCHECK, (s->check + 1) % 3, 0);
  } else if (type == BS_AUTORADIOBUTTON) {
    // Uncheck the other automatic radio buttons of the WS_GROUP group.
    HWND parent = GetParent(hwnd);
    // Collects the parent's children in Z order, because a radio group is a run of siblings that
    // starts at a window with WS_GROUP.
    std::vector<HWND> siblings;
    for (HWND c = GetWindow(parent, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
      siblings.push_back(c);
    }
    // Position of this button in the sibling list, from which the group's ends are searched
    // outwards.
    auto it = std::find(siblings.begin(), siblings.end(), hwnd);
    size_t index = static_cast<size_t>(it - siblings.begin());
    // Example: siblings [A(WS_GROUP), B, C, D(WS_GROUP), E] with hwnd = C. first walks back from C
    // to A and stops there. last stays at C because D starts a new group. The range is A..C.
    size_t first = index;
    while (first > 0 && !(StyleOf(siblings[first]) & WS_GROUP)) --first;
    size_t last = index;
    while (last + 1 < siblings.size() && !(StyleOf(siblings[last + 1]) & WS_GROUP)) ++last;
    // Within the group, only other Button-class windows of the automatic radio type are cleared;
    // other controls in the run are left alone.
    for (size_t i = first; i <= last; ++i) {
      HWND h = siblings[i];
      if (h != hwnd && EqualClassName(ClassNameOf(h), "Button") &&
          ButtonType(h) == BS_AUTORADIOBUTTON) {
        SendMessageA(h, BM_SETCHECK, BST_UNCHECKED, 0);
      }
    }
    // This button is checked last, after the others in its group have been cleared.
    SendMessageA(hwnd, BM_SETCHECK, BST_CHECKED, 0);
  }
  SendCommand(hwnd, BN_CLICKED);
}

void PaintButton(HWND hwnd, HDC dc) {
  auto* s = StateOf<ButtonState>(hwnd);
  DWORD type = ButtonType(hwnd);
  RECT r = Client(hwnd);
  // Owner-drawn buttons paint nothing themselves, not even a background. The parent draws the
  // whole item from the DRAWITEMSTRUCT, and without a parent nothing is drawn.
  if (type == BS_OWNERDRAW) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    dis.itemAction = ODA_DRAWENTIRE;
    // Combines pressed, focused and disabled into the owner-draw item state flags.
    dis.itemState = (s->pushed ? ODS_SELECTED : 0) | (s->focused ? ODS_FOCUS : 0) |
                    (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
    dis.hwndItem = hwnd;
    dis.hDC = dc;
    dis.rcItem = r;
    if (HWND parent = GetParent(hwnd)) {
      SendMessageA(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    }
    return;
  }
  PaintBackground(hwnd, dc, WM_CTLCOLORBTN, COLOR_BTNFACE);
  HWND self = hwnd;
  // Disabled buttons frame their box or face in the gray-text colour instead of the window-frame
  // colour.
  COLORREF frame = GetSysColor(IsWindowEnabled(hwnd) ? COLOR_WINDOWFRAME : COLOR_GRAYTEXT);
  switch (type) {
    case BS_GROUPBOX:
      // The group frame begins 6 pixels below the client top and runs to the other three edges.
      FrameSurface(self, RECT{r.left, r.top + 6, r.right, r.bottom}, GetSysColor(COLOR_BTNSHADOW));
      break;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: {
      // A 13-pixel box is centred vertically at the left edge. For example, a client height of 21
      // gives top = 4, so the box covers rows 4 to 17.
      int top = (r.bottom - 13) / 2;
      RECT box{0, top, 13, top + 13};
      FillSurface(self, box, GetSysColor(COLOR_WINDOW));
      FrameSurface(self, box, frame);
      // Any state other than unchecked, including indeterminate (2), fills the same inner 7-by-7
      // square, so checked and indeterminate look alike.
      if (s->check != BST_UNCHECKED) {
        FillSurface(self, RECT{3, top + 3, 10, top + 10}, GetSysColor(COLOR_WINDOWTEXT));
      }
      break;
    }
    // Push buttons and any other kind: a pressed face uses the shadow colour.
    default:
      FillSurface(self, r, GetSysColor(s->pushed ? COLOR_BTNSHADOW : COLOR_BTNFACE));
      FrameSurface(self, r, frame);
      // The default push button gets a second frame one pixel inside the first.
      if (type == BS_DEFPUSHBUTTON)
        FrameSurface(self, RECT{1, 1, r.right - 1, r.bottom - 1}, frame);
      break;
  }
}

// ============================================================ Edit
struct EditState : ControlState {
  // The control's own copy of its text, as UTF-8 bytes. selStart is the anchor and selEnd the
  // caret; both are byte offsets, and either may be the larger.
  std::string text;
  size_t selStart = 0;
  size_t selEnd = 0;
  // Maximum text length in bytes. ReplaceSelection refuses any edit that would exceed it, and
  // WM_SETTEXT truncates to it.
  size_t limit = 30000;
  bool modified = false;
  // Set by UpDownSetBuddy only when the up-down has UDS_ARROWKEYS, so that the Up and Down keys
  // here step that up-down.
  HWND upDown = nullptr;  // an up-down control with this edit as buddy
};

// Order of effects after a text change: internal change notification, then a repaint request, then
// EN_UPDATE before EN_CHANGE to the parent.
void EditChanged(HWND hwnd) {
  NotifyChanged(hwnd, kChangeText);
  InvalidateRect(hwnd, nullptr, TRUE);
  SendCommand(hwnd, EN_UPDATE);
  SendCommand(hwnd, EN_CHANGE);
}

// Steps back one byte, then over UTF-8 continuation bytes (bit pattern 10xxxxxx) to the lead byte
// of the previous character. Example: in "aé" (bytes 61 C3 A9) with i = 3, i goes to 2, a
// continuation byte, and then to 1, the lead byte, which is returned.
size_t PrevBoundary(const std::string& s, size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// The forward counterpart of PrevBoundary. From offset 1 in "aé" it skips the continuation byte at
// 2 and returns 3. At or past the end it returns the text size.
size_t NextBoundary(const std::string& s, size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// Orders and clamps the selection, then builds the new text. If the result would exceed the limit,
// the whole edit is dropped, with no notification and no selection change. Example: "hello" with
// selection 1..3 replaced by "XY" gives "h"+"XY"+"lo" = "hXYlo", with the caret at 3.
void ReplaceSelection(HWND hwnd, EditState* s, const std::string& with) {
  size_t a = std::min(s->selStart, s->selEnd), b = std::max(s->selStart, s->selEnd);
  a = std::min(a, s->text.size());
  b = std::min(b, s->text.size());
  std::string next = s->text.substr(0, a) + with + s->text.substr(b);
  if (next.size() > s->limit) return;
  s->text = next;
  s->selStart = s->selEnd = a + with.size();
  s->modified = true;
  {
    std::lock_guard lock(TableLock());
    if (auto w = FindWindowState(hwnd)) w->text = s->text;
  }
  EditChanged(hwnd);
}

// ============================================================ ComboBox
struct ComboItem {
  std::string text;
  LPARAM data = 0;
};

// selection is CB_ERR when no item is chosen. dropped is true while the list is open and the mouse
// is captured. droppedHeight is the list's bottom edge measured from the field's top. itemHeight
// is the row height used for hit testing.
struct ComboState : ControlState {
  std::vector<ComboItem> items;
  int selection = CB_ERR;
  bool dropped = false;
  int droppedHeight = 100;
  int itemHeight = 16;
  bool openedByThisClick = false;
};

// Mirrors the selected item's text into the window record. With no valid selection the record's
// text becomes empty.
void ComboSetText(HWND hwnd, ComboState* s) {
  std::lock_guard lock(TableLock());
  if (auto w = FindWindowState(hwnd)) {
    w->text = (s->selection >= 0 && s->selection < static_cast<int>(s->items.size()))
                  ? s->items[s->selection].text
                  : std::string();
  }
}

// Does nothing when the list is already closed, so several close paths (Escape, a click, focus
// loss) notify only once. The selection is stored before the notifications so that handlers can
// read it. Picking sends SELENDOK, CLOSEUP, then SELCHANGE; cancelling sends SELENDCANCEL, then
// CLOSEUP. The index is not range-checked here.
void ComboClose(HWND hwnd, ComboState* s, bool picked, int index) {
  if (!s->dropped) return;
  s->dropped = false;
  if (GetCapture() == hwnd) ReleaseCapture();
  if (picked) {
    s->selection = index;
    ComboSetText(hwnd, s);
    SendCommand(hwnd, CBN_SELENDOK);
    SendCommand(hwnd, CBN_CLOSEUP);
    SendCommand(hwnd, CBN_SELCHANGE);
  } else {
    SendCommand(hwnd, CBN_SELENDCANCEL);
    SendCommand(hwnd, CBN_CLOSEUP);
  }
  InvalidateRect(hwnd, nullptr, TRUE);
  NotifyChanged(hwnd, kChangeState);
}

// CBN_DROPDOWN goes out before the list counts as open. The capture routes the next click anywhere
// to this window, where it either picks an item or cancels.
void ComboOpen(HWND hwnd, ComboState* s) {
  if (s->dropped) return;
  SendCommand(hwnd, CBN_DROPDOWN);
  s->dropped = true;
  SetCapture(hwnd);
  NotifyChanged(hwnd, kChangeState);
}

// Clamps to the item range and does nothing when the result equals the current selection. Example:
// with three items and selection 2, Down asks for 3, which clamps to 2, so nothing is sent. While
// closed the change also sends CBN_SELENDOK; while open only CBN_SELCHANGE is sent, and SELENDOK
// follows when the list closes.
void ComboKeySelect(HWND hwnd, ComboState* s, int index) {
  int count = static_cast<int>(s->items.size());
  if (count == 0) return;
  index = std::clamp(index, 0, count - 1);
  if (index == s->selection) return;
  s->selection = index;
  ComboSetText(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
  if (!s->dropped) SendCommand(hwnd, CBN_SELENDOK);
  SendCommand(hwnd, CBN_SELCHANGE);
}

// ============================================================ Trackbar
struct TrackbarState : ControlState {
  // pos is kept within min and max(min, max) by TrackbarSetPos. lineSize drives the arrow keys,
  // and pageSize drives PgUp, PgDn and clicks on the channel. tracking marks a thumb drag and
  // paging a channel click; button-up ends both. The buddy handles are only stored and returned.
  LONG min = 0;
  LONG max = 100;
  LONG pos = 0;
  LONG lineSize = 1;
  LONG pageSize = 20;
  bool tracking = false;
  bool paging = false;
  HWND buddyLeft = nullptr;
  HWND buddyRight = nullptr;
};

constexpr int kTrackMargin = 8;  // pixels between the control's edge and the channel's ends
// The thumb covers from its centre pixel minus 5 to plus 5, inclusive.
constexpr int kThumbHalf = 5;    // thumb is 11 pixels across

bool IsVertical(HWND hwnd) {
  return (StyleOf(hwnd) & TBS_VERT) != 0;
}

// Number of pixels the thumb centre can travel. Example: width 200 gives 200 - 1 - 16 = 183. It is
// at least 1, so dividing by it in PositionOfPixel is always defined.
int TrackLength(HWND hwnd) {
  RECT r = Client(hwnd);
  int length = IsVertical(hwnd) ? r.bottom - r.top : r.right - r.left;
  return std::max(1, length - 1 - 2 * kTrackMargin);
}

// Maps pos linearly onto the channel with rounding, widening to long long so the product cannot
// overflow. Example: range 0..100, pos 50, width 200: (50*183 + 50) / 100 = 92, plus the margin of
// 8 gives pixel 100. An empty or inverted range puts the thumb at the start.
int PixelOfPosition(HWND hwnd, TrackbarState* s) {
  LONG span = s->max - s->min;
  if (span <= 0) return kTrackMargin;
  return kTrackMargin +
         static_cast<int>((static_cast<long long>(s->pos - s->min) * TrackLength(hwnd) + span / 2) /
                          span);
}

// Inverse of PixelOfPosition. The pixel is clamped into the channel, so dragging past either end
// pins the result to min or max. Example: pixel 100 with length 183 gives offset 92 and (92*100 +
// 91) / 183 = 50. A span of 0 always yields min.
LONG PositionOfPixel(HWND hwnd, TrackbarState* s, int pixel) {
  LONG span = s->max - s->min;
  int length = TrackLength(hwnd);
  long long offset = std::clamp(pixel - kTrackMargin, 0, length);
  return s->min + static_cast<LONG>((offset * span + length / 2) / length);
}

// Sends WM_HSCROLL or WM_VSCROLL to the parent, with the control in lParam. Only the two thumb
// codes carry the position, truncated to 16 bits, in the high word.
void TrackbarScroll(HWND hwnd, int code, TrackbarState* s) {
  HWND parent = GetParent(hwnd);
  if (parent == nullptr) return;
  UINT message = IsVertical(hwnd) ? WM_VSCROLL : WM_HSCROLL;
  WPARAM wParam = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION)
                      ? MAKEWPARAM(code, static_cast<WORD>(s->pos))
                      : static_cast<WPARAM>(code);
  SendMessageA(parent, message, wParam, reinterpret_cast<LPARAM>(hwnd));
}

// The upper bound max(min, max) keeps std::clamp's low <= high precondition when the range is
// inverted; min 10 with max 5 pins pos to 10. The change is reported even when pos does not move.
void TrackbarSetPos(HWND hwnd, TrackbarState* s, LONG pos, bool redraw) {
  s->pos = std::clamp(pos, s->min, std::max(s->min, s->max));
  NotifyChanged(hwnd, kChangeState);
  if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
}

// Sends the custom-draw prepaint notification first. An answer with CDRF_SKIPDEFAULT suppresses
// all drawing. Per-part notifications are sent only if that answer asked for item draws, and each
// part is skipped when its own answer has CDRF_SKIPDEFAULT. The postpaint notification goes out
// only on request.
void PaintTrackbar(HWND hwnd, HDC dc) {
  auto* s = StateOf<TrackbarState>(hwnd);
  RECT r = Client(hwnd);
  NMCUSTOMDRAW cd{};
  cd.hdr.code = NM_CUSTOMDRAW;
  cd.dwDrawStage = CDDS_PREPAINT;
  cd.hdc = dc;
  cd.rc = r;
  cd.uItemState =
      (IsWindowEnabled(hwnd) ? 0 : CDIS_DISABLED) | (GetFocus() == hwnd ? CDIS_FOCUS : 0);
  LRESULT answer = SendNotify(hwnd, &cd.hdr);
  if (answer & CDRF_SKIPDEFAULT) return;
  PaintBackground(hwnd, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
  bool vertical = IsVertical(hwnd);
  int thumb = PixelOfPosition(hwnd, s);
  // Copies the prepaint record, so every item notification carries the same DC and item state but
  // its own part rectangle.
  auto item = [&](DWORD_PTR spec, const RECT& area) {
    if (!(answer & CDRF_NOTIFYITEMDRAW)) return false;
    NMCUSTOMDRAW ic = cd;
    ic.dwDrawStage = CDDS_ITEMPREPAINT;
    ic.dwItemSpec = spec;
    ic.rc = area;
    return (SendNotify(hwnd, &ic.hdr) & CDRF_SKIPDEFAULT) != 0;
  };
  // A channel 4 pixels thick, centred across the control and running between the two margins.
  RECT channel =
      vertical ? RECT{r.right / 2 - 2, kTrackMargin, r.right / 2 + 2, r.bottom - kTrackMargin}
               : RECT{kTrackMargin, r.bottom / 2 - 2, r.right - kTrackMargin, r.bottom / 2 + 2};
  if (!item(TBCD_CHANNEL, channel)) FillSurface(hwnd, channel, GetSysColor(COLOR_BTNSHADOW));
  // An 11-pixel thumb centred on the position's pixel, inset 2 pixels from the sides.
  RECT thumbRect = vertical ? RECT{2, thumb - kThumbHalf, r.right - 2, thumb + kThumbHalf + 1}
                            : RECT{thumb - kThumbHalf, 2, thumb + kThumbHalf + 1, r.bottom - 2};
  if (!item(TBCD_THUMB, thumbRect)) {
    FillSurface(hwnd, thumbRect,
                GetSysColor(IsWindowEnabled(hwnd) ? COLOR_HIGHLIGHT : COLOR_GRAYTEXT));
  }
  if (answer & CDRF_NOTIFYPOSTPAINT) {
    NMCUSTOMDRAW post = cd;
    post.dwDrawStage = CDDS_POSTPAINT;
    SendNotify(hwnd, &post.hdr);
  }
}

// ============================================================ Up-down
struct UpDownState : ControlState {
  // pos is kept between UpDownLow and UpDownHigh. buddy is the window whose text mirrors pos when
  // UDS_SETBUDDYINT is set.
  int min = 100;  // a new up-down counts down from 100 to 0, as on Windows
  int max = 0;
  int pos = 0;
  HWND buddy = nullptr;
};

// Formats the magnitude, then inserts a comma before each digit that has a multiple of three
// digits remaining, and adds the sign last. Example: 1234567 (n = 7) gets commas before i = 1 (6
// remaining) and i = 4 (3 remaining), giving "1,234,567".
std::string FormatNumber(int value, bool thousands) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value < 0 ? -value : value);
  std::string out;
  int n = static_cast<int>(std::strlen(digits));
  for (int i = 0; i < n; ++i) {
    if (thousands && i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return value < 0 ? "-" + out : out;
}

// Drops every comma wherever it stands, so "1,2,3" reads as 123. strtol must then consume the
// whole rest of the string. Empty text or trailing characters fail and leave *value untouched; a
// sign or leading blanks are accepted by strtol.
bool ParseNumber(const std::string& text, int* value) {
  std::string digits;
  for (char c : text) {
    if (c == ',') continue;
    digits.push_back(c);
  }
  if (digits.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(digits.c_str(), &end, 10);
  if (end == nullptr || *end != '\0') return false;
  *value = static_cast<int>(v);
  return true;
}

// Ordered bounds, because min may exceed max, as in the default range that counts down.
int UpDownLow(UpDownState* s) {
  return std::min(s->min, s->max);
}
int UpDownHigh(UpDownState* s) {
  return std::max(s->min, s->max);
}

// Writes only when there is a buddy and UDS_SETBUDDYINT is set; commas are added unless
// UDS_NOTHOUSANDS is set.
void UpDownWriteBuddy(HWND hwnd, UpDownState* s) {
  if (s->buddy == nullptr || !(StyleOf(hwnd) & UDS_SETBUDDYINT)) return;
  SetWindowTextA(s->buddy, FormatNumber(s->pos, !(StyleOf(hwnd) & UDS_NOTHOUSANDS)).c_str());
}

// Takes the buddy's number as the current position, without clamping; UpDownStep applies its clamp
// or wrap afterwards. Unparseable text leaves pos as it was.
void UpDownReadBuddy(HWND hwnd, UpDownState* s) {
  if (s->buddy == nullptr || !(StyleOf(hwnd) & UDS_SETBUDDYINT)) return;
  char text[64];
  GetWindowTextA(s->buddy, text, sizeof text);
  int value;
  if (ParseNumber(text, &value)) s->pos = value;
}

// One step as a click on an arrow or an arrow key in the buddy makes it:
// the buddy's number is the current position; UDN_DELTAPOS first (a non-zero
// answer cancels), then the new position into the buddy, then WM_VSCROLL.
void UpDownStep(HWND hwnd, int direction) {
  auto* s = StateOf<UpDownState>(hwnd);
  UpDownReadBuddy(hwnd, s);
  // With an inverted range the sign flips, so "up" always moves towards max. Example: range 100..0
  // with pos 5 and direction 1 gives delta -1, so pos becomes 4.
  int delta = s->min <= s->max ? direction : -direction;
  NMUPDOWN nm{};
  nm.hdr.code = UDN_DELTAPOS;
  nm.iPos = s->pos;
  nm.iDelta = delta;
  // The parent can veto the step with a non-zero answer, or change iDelta, which is read back on
  // the next line.
  if (SendNotify(hwnd, &nm.hdr) != 0) return;
  delta = nm.iDelta;
  int next = s->pos + delta;
  // With wrapping, stepping past one end lands on the other: range 0..10, pos 10, +1 gives 0.
  // Otherwise the result is clamped.
  if (StyleOf(hwnd) & UDS_WRAP) {
    if (next > UpDownHigh(s)) next = UpDownLow(s);
    if (next < UpDownLow(s)) next = UpDownHigh(s);
  } else {
    next = std::clamp(next, UpDownLow(s), UpDownHigh(s));
  }
  s->pos = next;
  UpDownWriteBuddy(hwnd, s);
  NotifyChanged(hwnd, kChangeState);
  if (HWND parent = GetParent(hwnd)) {
    UINT message = (StyleOf(hwnd) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    // The position travels in the high word, truncated to 16 bits.
    SendMessageA(parent, message, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(s->pos)),
                 reinterpret_cast<LPARAM>(hwnd));
  }
}

void UpDownSetBuddy(HWND hwnd, UpDownState* s, HWND buddy) {
  // Unlinks the old edit buddy first, so its Up and Down keys stop driving this control.
  if (s->buddy != nullptr && EqualClassName(ClassNameOf(s->buddy), "Edit")) {
    if (auto* e = StateOf<EditState>(s->buddy)) e->upDown = nullptr;
  }
  s->buddy = buddy;
  if (buddy == nullptr) return;
  if (EqualClassName(ClassNameOf(buddy), "Edit") && (StyleOf(hwnd) & UDS_ARROWKEYS)) {
    if (auto* e = StateOf<EditState>(buddy)) e->upDown = hwnd;
  }
  DWORD style = StyleOf(hwnd);
  // The up-down takes its own width out of the buddy's old rectangle and matches its height.
  // Example: buddy at (10,20), 100 by 24, with an up-down 16 wide and UDS_ALIGNRIGHT: the buddy
  // becomes (10,20), 84 by 24, and the up-down (94,20), 16 by 24.
  if (style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
    // Sits inside the buddy's old rectangle at its right (left) end; the
    // buddy gives up that width.
    HWND parent = GetParent(hwnd);
    RECT b = ScreenRect(buddy);
    RECT self = ScreenRect(hwnd);
    POINT tl{b.left, b.top};
    // The buddy's screen corner is converted into parent client coordinates, which SetWindowPos
    // expects for a child window.
    ScreenToClient(parent, &tl);
    RECT pc = ClientScreenRect(parent);
    (void)pc;
    int width = self.right - self.left;
    int buddyWidth = (b.right - b.left) - width;
    int height = b.bottom - b.top;
    if (style & UDS_ALIGNRIGHT) {
      SetWindowPos(buddy, nullptr, tl.x, tl.y, buddyWidth, height, SWP_NOZORDER | SWP_NOACTIVATE);
      SetWindowPos(hwnd, nullptr, tl.x + buddyWidth, tl.y, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
      SetWindowPos(buddy, nullptr, tl.x + width, tl.y, buddyWidth, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      SetWindowPos(hwnd, nullptr, tl.x, tl.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
}

// ============================================================ Tab control
struct TabItem {
  std::string text;
  LPARAM data = 0;
};

// selection is -1 only when there are no items; the first inserted item becomes selected.
struct TabState : ControlState {
  std::vector<TabItem> items;
  int selection = -1;
};

// All tabs share one row of fixed 80-by-20 cells starting at (2,2). Hit testing, TCM_GETITEMRECT
// and painting use the same geometry.
constexpr int kTabHeight = 20;
constexpr int kTabWidth = 80;

// Reads the image straight from the window record without creating state, so a static that has no
// state draws no image. Only the bitmap, icon and black-rectangle types draw anything over the
// background.
void PaintStatic(HWND hwnd, HDC dc) {
  DWORD type = StyleOf(hwnd) & SS_TYPEMASK;
  PaintBackground(hwnd, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
  HANDLE image = nullptr;
  {
    std::lock_guard lock(TableLock());
    auto w = FindWindowState(hwnd);
    if (w && w->control) image = static_cast<ButtonState*>(w->control.get())->image;
  }
  if (type == SS_BITMAP && image != nullptr) {
    DrawBitmapPixels(hwnd, 0, 0, reinterpret_cast<HBITMAP>(image));
  } else if (type == SS_ICON && image != nullptr) {
    DrawIconPixels(hwnd, 0, 0, reinterpret_cast<HICON>(image));
  } else if (type == SS_BLACKRECT) {
    RECT r = Client(hwnd);
    FillSurface(hwnd, r, RGB(0, 0, 0));
  }
}

}  // namespace

// Standard UTF-8 encoding into one to four bytes, chosen by range. Example: U+00E9 is below 0x800,
// so it becomes 0xC0|3 = C3 and 0x80|0x29 = A9.
std::string Utf8FromCodePoint(std::uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

// ------------------------------------------------------------ Button
LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only a handle with no window record yields a null state; such messages return 0 without
  // default handling.
  auto* s = StateOf<ButtonState>(hwnd);
  if (s == nullptr) return 0;
  DWORD type = ButtonType(hwnd);
  switch (message) {
    // Tells the dialog manager which button kind this is: default or non-default push button,
    // radio button, or, for a group box, a static.
    case WM_GETDLGCODE:
      switch (type) {
        case BS_DEFPUSHBUTTON:
          return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON:
        case BS_OWNERDRAW:
          return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
          return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX:
          return DLGC_STATIC;
        default:
          return DLGC_BUTTON;
      }
    // Group boxes ignore clicks. Other buttons take the focus and capture the mouse so that the
    // matching button-up arrives here even outside the window.
    case WM_LBUTTONDOWN:
      if (type == BS_GROUPBOX) return 0;
      SetFocus(hwnd);
      SetCapture(hwnd);
      s->tracking = true;
      s->pushed = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_MOUSEMOVE:
      // While tracking, pushed follows whether the pointer is inside, so dragging off the button
      // shows it released.
      if (s->tracking) {
        RECT r = Client(hwnd);
        bool inside = PtInRect(&r, PointOf(lParam));
        if (inside != s->pushed) {
          s->pushed = inside;
          InvalidateRect(hwnd, nullptr, TRUE);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      // Tracking state and capture are cleared before ButtonClicked runs. A click needs the button
      // to be drawn pressed and the release point to be inside.
      if (s->tracking) {
        s->tracking = false;
        bool click = s->pushed;
        s->pushed = false;
        if (GetCapture() == hwnd) ReleaseCapture();
        InvalidateRect(hwnd, nullptr, TRUE);
        RECT r = Client(hwnd);
        if (click && PtInRect(&r, PointOf(lParam))) ButtonClicked(hwnd);
      }
      return 0;
    case WM_KEYDOWN:
      // Space shows the button pressed; the click fires on the matching key-up.
      if (wParam == VK_SPACE && type != BS_GROUPBOX) {
        s->pushed = true;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && s->pushed) {
        s->pushed = false;
        InvalidateRect(hwnd, nullptr, TRUE);
        ButtonClicked(hwnd);
      }
      return 0;
    case BM_CLICK:
      // Programmatic clicks are ignored on disabled buttons and group boxes.
      if (!IsWindowEnabled(hwnd) || type == BS_GROUPBOX) return 0;
      ButtonClicked(hwnd);
      return 0;
    case BM_GETCHECK:
      return s->check;
    case BM_SETCHECK: {
      UINT check = static_cast<UINT>(wParam);
      // Two-state types collapse any value other than BST_CHECKED to unchecked, so an
      // indeterminate request on a plain checkbox unchecks it. Three-state types keep the value.
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON || type == BS_CHECKBOX ||
          type == BS_AUTOCHECKBOX) {
        check = check == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
      }
      // Repaint and change notification happen only on an actual change.
      if (check != s->check) {
        s->check = check;
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifyChanged(hwnd, kChangeState);
      }
      return 0;
    }
    case BM_GETSTATE:
      return s->check | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
      s->pushed = wParam != 0;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case BM_SETSTYLE: {
      // Replaces the low 16 style bits, which hold the button kind and its BS_ flags, and keeps
      // the high window-style bits. A non-zero lParam also repaints.
      DWORD style = (StyleOf(hwnd) & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFFu);
      SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(style));
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case BM_SETIMAGE: {
      // Returns the previous handle so the caller can dispose of it.
      HANDLE old = s->image;
      s->image = reinterpret_cast<HANDLE>(lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE:
      return reinterpret_cast<LRESULT>(s->image);
    case WM_SETFOCUS:
      s->focused = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      // Focus notifications reach the parent only with BS_NOTIFY.
      if (StyleOf(hwnd) & BS_NOTIFY) SendCommand(hwnd, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      // Losing focus in the middle of a drag cancels it without a click.
      if (s->tracking) {
        s->tracking = false;
        s->pushed = false;
        if (GetCapture() == hwnd) ReleaseCapture();
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      if (StyleOf(hwnd) & BS_NOTIFY) SendCommand(hwnd, BN_KILLFOCUS);
      return 0;
    case WM_SETTEXT: {
      // Default handling stores the text; the repaint then shows the new caption.
      LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_ERASEBKGND:
      // Reports the background as erased; WM_PAINT fills it itself through PaintButton.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      PaintButton(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// ------------------------------------------------------------ Static
LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The static's fields other than image are never used.
  auto* s = StateOf<ButtonState>(hwnd);  // holds the image
  if (s == nullptr) return 0;
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_NCHITTEST:
      // Without SS_NOTIFY the static reports itself transparent to hit testing, so the mouse goes
      // to the window beneath. With it, the static receives clicks and sends STN_CLICKED on
      // button-up.
      return (StyleOf(hwnd) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONUP:
      if (StyleOf(hwnd) & SS_NOTIFY) SendCommand(hwnd, STN_CLICKED);
      return 0;
    case STM_SETIMAGE:
    case STM_SETICON: {
      HANDLE old = s->image;
      // STM_SETICON passes the handle in wParam and STM_SETIMAGE in lParam. Both fill the same
      // slot, so either getter returns whichever handle was set last.
      s->image = reinterpret_cast<HANDLE>(message == STM_SETICON ? wParam : lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
    case STM_GETICON:
      return reinterpret_cast<LRESULT>(s->image);
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      PaintStatic(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// ------------------------------------------------------------ Edit
LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The style is read once per message, so a change made by EM_SETREADONLY takes effect from the
  // next message.
  auto* s = StateOf<EditState>(hwnd);
  if (s == nullptr) return 0;
  DWORD style = StyleOf(hwnd);
  switch (message) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      // Seeds the text from the creation name unless that name is a resource ordinal rather than a
      // string.
      if (cs->lpszName != nullptr && !IS_INTRESOURCE(cs->lpszName)) s->text = cs->lpszName;
      return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETTEXT: {
      // Text set by code is taken as it is (no digit filter) and always
      // notifies, even when it does not change.
      s->text = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
      // Longer text is cut to the limit. The selection resets to the start and the modified flag
      // clears, because the change did not come from the user.
      if (s->text.size() > s->limit) s->text.resize(s->limit);
      s->selStart = s->selEnd = 0;
      s->modified = false;
      // Stores the possibly truncated copy in the window record, not the caller's original string.
      DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s->text.c_str()));
      EditChanged(hwnd);
      return TRUE;
    }
    case WM_CHAR: {
      // The read-only check also blocks Backspace.
      if (style & ES_READONLY) return 0;
      UINT ch = static_cast<UINT>(wParam);
      if (ch == 0x08) {
        // Backspace with no selection first extends the selection back over one whole UTF-8
        // character. At offset 0 there is nothing to delete.
        if (s->selStart == s->selEnd) {
          if (s->selEnd == 0) return 0;
          s->selStart = PrevBoundary(s->text, s->selEnd);
        }
        ReplaceSelection(hwnd, s, "");
        return 0;
      }
      // Other control characters are ignored.
      if (ch < 0x20) return 0;
      // ES_NUMBER accepts only ASCII digits and beeps at anything else.
      if ((style & ES_NUMBER) && (ch < '0' || ch > '9')) {
        MessageBeep(0);
        return 0;
      }
      std::string add = Utf8FromCodePoint(ch);
      // Upper-casing touches ASCII letters only; multibyte characters pass through unchanged.
      if (style & ES_UPPERCASE) {
        for (char& c : add) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
      }
      ReplaceSelection(hwnd, s, add);
      return 0;
    }
    case WM_KEYDOWN: {
      // The high bit of GetKeyState means Shift is held. Without Shift, the anchor follows the
      // caret and the selection collapses; with Shift, only the caret moves and the selection
      // grows.
      bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
      switch (wParam) {
        case VK_UP:
        case VK_DOWN:
          // Up and Down do nothing unless a linked up-down still exists.
          if (s->upDown != nullptr && IsWindow(s->upDown)) {
            UpDownStep(s->upDown, wParam == VK_UP ? 1 : -1);
          }
          return 0;
        case VK_LEFT:
          s->selEnd = PrevBoundary(s->text, s->selEnd);
          if (!shift) s->selStart = s->selEnd;
          return 0;
        case VK_RIGHT:
          s->selEnd = NextBoundary(s->text, s->selEnd);
          if (!shift) s->selStart = s->selEnd;
          return 0;
        case VK_HOME:
          s->selEnd = 0;
          if (!shift) s->selStart = 0;
          return 0;
        case VK_END:
          s->selEnd = s->text.size();
          if (!shift) s->selStart = s->selEnd;
          return 0;
        case VK_DELETE:
          if (style & ES_READONLY) return 0;
          // Delete with no selection extends forward over one character. At the end of the text
          // there is nothing to delete.
          if (s->selStart == s->selEnd) {
            if (s->selEnd >= s->text.size()) return 0;
            s->selEnd = NextBoundary(s->text, s->selEnd);
          }
          ReplaceSelection(hwnd, s, "");
          return 0;
        default:
          return 0;
      }
    }
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      // A click places the caret at the end of the text.
      s->selStart = s->selEnd = s->text.size();
      return 0;
    case EM_SETSEL: {
      LONG a = static_cast<LONG>(wParam), b = static_cast<LONG>(lParam);
      size_t n = s->text.size();
      // A negative start removes the selection and leaves the caret where it was, clamped to the
      // text. A negative end means the end of the text, so (0, -1) selects everything.
      if (a < 0) {
        s->selStart = s->selEnd = std::min(s->selEnd, n);
      } else {
        s->selStart = std::min(static_cast<size_t>(a), n);
        s->selEnd = b < 0 ? n : std::min(static_cast<size_t>(b), n);
      }
      return 0;
    }
    case EM_GETSEL: {
      // Reports the ordered ends. The optional out pointers receive the full values; the packed
      // result holds only the low 16 bits of each.
      DWORD a = static_cast<DWORD>(std::min(s->selStart, s->selEnd));
      DWORD b = static_cast<DWORD>(std::max(s->selStart, s->selEnd));
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = a;
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = b;
      return MAKELRESULT(a, b);
    }
    case EM_REPLACESEL:
      ReplaceSelection(hwnd, s, lParam != 0 ? reinterpret_cast<const char*>(lParam) : "");
      return 0;
    case EM_LIMITTEXT:
      // Zero requests the largest limit, 0x7FFFFFFE bytes.
      s->limit = wParam == 0 ? 0x7FFFFFFE : static_cast<size_t>(wParam);
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(s->limit);
    case EM_GETMODIFY:
      return s->modified;
    case EM_SETMODIFY:
      s->modified = wParam != 0;
      return 0;
    case EM_SETREADONLY:
      // Only flips ES_READONLY in the stored style.
      SetWindowLongA(hwnd, GWL_STYLE,
                     static_cast<LONG>(wParam ? (style | ES_READONLY) : (style & ~ES_READONLY)));
      return TRUE;
    case WM_SETFOCUS:
      SendCommand(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      SendCommand(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      PaintBackground(
          hwnd, dc,
          (style & ES_READONLY) || !IsWindowEnabled(hwnd) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
          IsWindowEnabled(hwnd) ? COLOR_WINDOW : COLOR_BTNFACE);
      if (style & WS_BORDER) FrameSurface(hwnd, Client(hwnd), GetSysColor(COLOR_BTNSHADOW));
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// ------------------------------------------------------------ ComboBox
bool TakeComboListHeight(Window& w, int height) {
  // Applies only to ComboBox windows whose low two style bits are not CBS_SIMPLE. Unlike StateOf,
  // dynamic_cast checks the stored state's real type and creates nothing, so a combo box without
  // state yet returns false.
  if (!EqualClassName(w.className, "ComboBox") || (w.style & 3) == CBS_SIMPLE) return false;
  auto* s = dynamic_cast<ComboState*>(w.control.get());
  if (s == nullptr) return false;
  s->droppedHeight = height;
  return true;
}

LRESULT CALLBACK ComboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* s = StateOf<ComboState>(hwnd);
  if (s == nullptr) return 0;
  // count and valid reflect the item list as it was when the message arrived.
  int count = static_cast<int>(s->items.size());
  auto valid = [&](WPARAM index) {
    return static_cast<int>(index) >= 0 && static_cast<int>(index) < count;
  };
  switch (message) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      // Non-null creation parameters are taken as the list height. Otherwise the window's creation
      // height is used, so the field plus list spans the template's height.
      if (cs->lpCreateParams != nullptr) {
        s->droppedHeight = static_cast<int>(reinterpret_cast<INT_PTR>(cs->lpCreateParams));
      } else {
        s->droppedHeight = cs->cy;
      }
      return 0;
    }
    case WM_GETDLGCODE:
      // While the list is open, Return and Escape are claimed from the dialog manager, so they
      // close the list instead of pressing the dialog's default or cancel button.
      if (s->dropped && lParam != 0) {
        auto* msg = reinterpret_cast<MSG*>(lParam);
        if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
          return DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTMESSAGE;
        }
      }
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      std::string text = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
      int index;
      // With CBS_SORT the new item goes before the first item that is not smaller, by
      // case-sensitive byte order, which places it after any equal items. Example: ["b","d"] plus
      // "c" lands at index 1.
      if (message == CB_ADDSTRING && (StyleOf(hwnd) & CBS_SORT)) {
        index = 0;
        while (index < count && s->items[index].text < text) ++index;
      } else if (message == CB_INSERTSTRING && static_cast<int>(wParam) >= 0) {
        index = std::min(static_cast<int>(wParam), count);
      } else {
        index = count;
      }
      s->items.insert(s->items.begin() + index, ComboItem{text, 0});
      // A selection at or after the insert point moves up one, so the same item stays selected and
      // its text is unchanged.
      if (s->selection >= index) ++s->selection;
      NotifyChanged(hwnd, kChangeState);
      return index;
    }
    case CB_DELETESTRING:
      if (!valid(wParam)) return CB_ERR;
      s->items.erase(s->items.begin() + static_cast<int>(wParam));
      // Deleting the selected item leaves no selection; deleting an earlier item shifts the
      // selection down. Returns the number of items left.
      if (s->selection == static_cast<int>(wParam)) {
        s->selection = CB_ERR;
      } else if (s->selection > static_cast<int>(wParam)) {
        --s->selection;
      }
      ComboSetText(hwnd, s);
      NotifyChanged(hwnd, kChangeState);
      return static_cast<LRESULT>(s->items.size());
    case CB_RESETCONTENT:
      s->items.clear();
      s->selection = CB_ERR;
      ComboSetText(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyChanged(hwnd, kChangeState);
      return CB_OKAY;
    case CB_GETCOUNT:
      return count;
    case CB_GETCURSEL:
      return s->selection;
    case CB_SETCURSEL:
      // Any out-of-range index, such as -1, clears the selection and returns CB_ERR. No CBN
      // notification is sent.
      s->selection = valid(wParam) ? static_cast<int>(wParam) : CB_ERR;
      ComboSetText(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyChanged(hwnd, kChangeState);
      return valid(wParam) ? static_cast<LRESULT>(wParam) : CB_ERR;
    case CB_GETLBTEXT:
      if (!valid(wParam) || lParam == 0) return CB_ERR;
      // Copies the text with its terminator into the caller's buffer and returns the length
      // without the terminator.
      std::memcpy(reinterpret_cast<char*>(lParam), s->items[wParam].text.c_str(),
                  s->items[wParam].text.size() + 1);
      return static_cast<LRESULT>(s->items[wParam].text.size());
    case CB_GETLBTEXTLEN:
      return valid(wParam) ? static_cast<LRESULT>(s->items[wParam].text.size()) : CB_ERR;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING: {
      if (lParam == 0) return CB_ERR;
      std::string want = reinterpret_cast<const char*>(lParam);
      // Matching ignores case for ASCII letters only.
      auto fold = [](std::string t) {
        for (char& c : t) {
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return t;
      };
      want = fold(want);
      int start = static_cast<int>(wParam);
      for (int step = 1; step <= count; ++step) {
        // The search starts after index wParam and wraps around, visiting each item once. Example:
        // count 4, start 2 visits 3, 0, 1, 2. Any negative start searches from 0. Matching is by
        // prefix unless the message is CB_FINDSTRINGEXACT.
        int i = (start < 0 ? step - 1 : (start + step) % count);
        std::string have = fold(s->items[i].text);
        bool match = message == CB_FINDSTRINGEXACT ? have == want : have.rfind(want, 0) == 0;
        if (match) {
          // CB_SELECTSTRING selects the match without any CBN notification.
          if (message == CB_SELECTSTRING) {
            s->selection = i;
            ComboSetText(hwnd, s);
            InvalidateRect(hwnd, nullptr, TRUE);
          }
          return i;
        }
      }
      return CB_ERR;
    }
    case CB_GETITEMDATA:
      return valid(wParam) ? s->items[wParam].data : CB_ERR;
    case CB_SETITEMDATA:
      if (!valid(wParam)) return CB_ERR;
      s->items[wParam].data = lParam;
      return CB_OKAY;
    case CB_SHOWDROPDOWN:
      if (wParam) {
        ComboOpen(hwnd, s);
      } else {
        ComboClose(hwnd, s, false, 0);
      }
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return s->dropped;
    case CB_GETITEMHEIGHT:
      // -1 asks for the selection field's height, which is the client height; any other index gets
      // the one row height shared by all items.
      return static_cast<int>(wParam) == -1 ? Client(hwnd).bottom : s->itemHeight;
    case CB_SETITEMHEIGHT:
      // A request for index -1 is ignored; the field height follows the window size.
      if (static_cast<int>(wParam) != -1) s->itemHeight = static_cast<int>(lParam);
      return 0;
    case CB_GETDROPPEDCONTROLRECT: {
      RECT r = ScreenRect(hwnd);
      // The rectangle is in screen coordinates, with its bottom droppedHeight below the top.
      r.bottom = r.top + s->droppedHeight;
      if (lParam != 0) *reinterpret_cast<RECT*>(lParam) = r;
      return TRUE;
    }
    case WM_LBUTTONDOWN: {
      POINT p = PointOf(lParam);
      RECT field = Client(hwnd);
      // A click on a closed combo box focuses and opens it.
      if (!s->dropped) {
        SetFocus(hwnd);
        ComboOpen(hwnd, s);
        return 0;
      }
      // The list hangs below the field, up to the template's height.
      int listTop = field.bottom;
      // Example: field height 21, droppedHeight 100, itemHeight 16, three items. The list covers y
      // 21 to min(100, 69) = 69, so a click at y = 40 picks (40 - 21) / 16 = 1. Capture routes
      // clicks outside the window here too, and those cancel.
      int listBottom = std::min<int>(field.top + s->droppedHeight, listTop + count * s->itemHeight);
      if (p.x >= field.left && p.x < field.right && p.y >= listTop && p.y < listBottom) {
        ComboClose(hwnd, s, true, (p.y - listTop) / s->itemHeight);
      } else {
        ComboClose(hwnd, s, false, 0);
      }
      return 0;
    }
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_F4:
          if (s->dropped) {
            // F4 closes the list by picking the current selection, or item 0 when there is none.
            ComboClose(hwnd, s, true, std::max(0, s->selection));
          } else {
            ComboOpen(hwnd, s);
          }
          return 0;
        case VK_DOWN:
        case VK_RIGHT:
          // The arrow keys move the selection whether or not the list is open; with no selection
          // they start at 0.
          ComboKeySelect(hwnd, s, s->selection < 0 ? 0 : s->selection + 1);
          return 0;
        case VK_UP:
        case VK_LEFT:
          ComboKeySelect(hwnd, s, s->selection < 0 ? 0 : s->selection - 1);
          return 0;
        case VK_HOME:
          ComboKeySelect(hwnd, s, 0);
          return 0;
        case VK_END:
          ComboKeySelect(hwnd, s, count - 1);
          return 0;
        case VK_RETURN:
          // Return counts as a pick only when something is selected; otherwise it cancels.
          if (s->dropped) ComboClose(hwnd, s, s->selection >= 0, std::max(0, s->selection));
          return 0;
        case VK_ESCAPE:
          if (s->dropped) ComboClose(hwnd, s, false, 0);
          return 0;
        default:
          return 0;
      }
    case WM_KILLFOCUS:
      // The list is cancelled before the parent hears CBN_KILLFOCUS.
      if (s->dropped) ComboClose(hwnd, s, false, 0);
      SendCommand(hwnd, CBN_KILLFOCUS);
      return 0;
    case WM_SETFOCUS:
      SendCommand(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      PaintBackground(hwnd, dc, WM_CTLCOLOREDIT, COLOR_WINDOW);
      RECT r = Client(hwnd);
      FrameSurface(hwnd, r, GetSysColor(COLOR_BTNSHADOW));
      // A 16-pixel strip at the field's right edge is painted as the drop-down button face.
      FillSurface(hwnd, RECT{r.right - 17, 1, r.right - 1, r.bottom - 1},
                  GetSysColor(COLOR_BTNFACE));
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// ------------------------------------------------------------ Trackbar
LRESULT CALLBACK TrackbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* s = StateOf<TrackbarState>(hwnd);
  if (s == nullptr) return 0;
  bool vertical = IsVertical(hwnd);
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case TBM_GETPOS:
      return s->pos;
    case TBM_GETRANGEMIN:
      return s->min;
    case TBM_GETRANGEMAX:
      return s->max;
    case TBM_SETPOS:
      // lParam is the new position and wParam asks for a redraw. The value is clamped into the
      // range.
      TrackbarSetPos(hwnd, s, static_cast<LONG>(lParam), wParam != 0);
      return 0;
    case TBM_SETRANGE:
      // 16-bit ends: the low and high words, unsigned.
      s->min = LOWORD(lParam);
      s->max = HIWORD(lParam);
      // Each range change clamps pos into the new range.
      TrackbarSetPos(hwnd, s, s->pos, wParam != 0);
      return 0;
    case TBM_SETRANGEMIN:
      s->min = static_cast<LONG>(lParam);
      TrackbarSetPos(hwnd, s, s->pos, wParam != 0);
      return 0;
    case TBM_SETRANGEMAX:
      s->max = static_cast<LONG>(lParam);
      TrackbarSetPos(hwnd, s, s->pos, wParam != 0);
      return 0;
    case TBM_SETLINESIZE: {
      LONG old = s->lineSize;
      s->lineSize = static_cast<LONG>(lParam);
      return old;
    }
    case TBM_GETLINESIZE:
      return s->lineSize;
    case TBM_SETPAGESIZE: {
      LONG old = s->pageSize;
      s->pageSize = static_cast<LONG>(lParam);
      return old;
    }
    case TBM_GETPAGESIZE:
      return s->pageSize;
    case TBM_SETTICFREQ:
    case TBM_CLEARTICS:
    case TBM_SETTIC:
    case TBM_SETSEL:
    case TBM_SETSELSTART:
    case TBM_SETSELEND:
    case TBM_CLEARSEL:
      // Tic and selection messages are accepted and report success without storing anything.
      return TRUE;
    case TBM_GETNUMTICS:
      return 2;
    case TBM_GETTHUMBRECT:
    case TBM_GETCHANNELRECT: {
      if (lParam == 0) return 0;
      RECT r = Client(hwnd);
      int thumb = PixelOfPosition(hwnd, s);
      RECT out;
      if (message == TBM_GETTHUMBRECT) {
        // Uses the same geometry as PaintTrackbar, so the reported rectangles match what is drawn.
        out = vertical ? RECT{2, thumb - kThumbHalf, r.right - 2, thumb + kThumbHalf + 1}
                       : RECT{thumb - kThumbHalf, 2, thumb + kThumbHalf + 1, r.bottom - 2};
      } else {
        out = vertical
                  ? RECT{r.right / 2 - 2, kTrackMargin, r.right / 2 + 2, r.bottom - kTrackMargin}
                  : RECT{kTrackMargin, r.bottom / 2 - 2, r.right - kTrackMargin, r.bottom / 2 + 2};
      }
      *reinterpret_cast<RECT*>(lParam) = out;
      return 0;
    }
    case TBM_SETBUDDY: {
      // A non-zero wParam picks the left (top) buddy slot; zero picks the right (bottom) one. The
      // previous handle is returned.
      HWND& slot = wParam ? s->buddyLeft : s->buddyRight;
      HWND old = slot;
      slot = reinterpret_cast<HWND>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case TBM_GETBUDDY:
      return reinterpret_cast<LRESULT>(wParam ? s->buddyLeft : s->buddyRight);
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      POINT p = PointOf(lParam);
      int along = vertical ? p.y : p.x;
      int thumb = PixelOfPosition(hwnd, s);
      SetCapture(hwnd);
      // A press within 5 pixels of the thumb centre starts a drag. Anywhere else moves one page
      // towards the press, once per press. Example: thumb at pixel 100 and a click at 40 gives pos
      // - pageSize and TB_PAGEUP.
      if (along >= thumb - kThumbHalf && along <= thumb + kThumbHalf) {
        s->tracking = true;
      } else {
        // A click on the channel pages towards the point.
        s->paging = true;
        bool up = along < thumb;
        TrackbarSetPos(hwnd, s, s->pos + (up ? -s->pageSize : s->pageSize), true);
        TrackbarScroll(hwnd, up ? TB_PAGEUP : TB_PAGEDOWN, s);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      // Scroll messages are sent only when the drag changes the position.
      if (s->tracking) {
        POINT p = PointOf(lParam);
        LONG pos = PositionOfPixel(hwnd, s, vertical ? p.y : p.x);
        if (pos != s->pos) {
          TrackbarSetPos(hwnd, s, pos, true);
          TrackbarScroll(hwnd, TB_THUMBTRACK, s);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd) ReleaseCapture();
      // A drag ends with TB_THUMBPOSITION and then TB_ENDTRACK; a page click ends with TB_ENDTRACK
      // only.
      if (s->tracking) {
        s->tracking = false;
        TrackbarScroll(hwnd, TB_THUMBPOSITION, s);
        TrackbarScroll(hwnd, TB_ENDTRACK, s);
      } else if (s->paging) {
        s->paging = false;
        TrackbarScroll(hwnd, TB_ENDTRACK, s);
      }
      return 0;
    case WM_KEYDOWN: {
      int code;
      LONG pos = s->pos;
      // Left and Up decrease the position, Right and Down increase it. Home and End jump to min
      // and max.
      switch (wParam) {
        case VK_LEFT:
        case VK_UP:
          code = TB_LINEUP;
          pos -= s->lineSize;
          break;
        case VK_RIGHT:
        case VK_DOWN:
          code = TB_LINEDOWN;
          pos += s->lineSize;
          break;
        case VK_PRIOR:
          code = TB_PAGEUP;
          pos -= s->pageSize;
          break;
        case VK_NEXT:
          code = TB_PAGEDOWN;
          pos += s->pageSize;
          break;
        case VK_HOME:
          code = TB_TOP;
          pos = s->min;
          break;
        case VK_END:
          code = TB_BOTTOM;
          pos = s->max;
          break;
        default:
          return 0;
      }
      // The scroll message is sent even when the clamp leaves the position unchanged at a limit.
      TrackbarSetPos(hwnd, s, pos, true);
      TrackbarScroll(hwnd, code, s);
      return 0;
    }
    case WM_KEYUP:
      switch (wParam) {
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_HOME:
        case VK_END:
          // Releasing a navigation key ends the key sequence with TB_ENDTRACK.
          TrackbarScroll(hwnd, TB_ENDTRACK, s);
          return 0;
        default:
          return 0;
      }
    case WM_CAPTURECHANGED:
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      PaintTrackbar(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// ------------------------------------------------------------ Up-down
LRESULT CALLBACK UpDownProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* s = StateOf<UpDownState>(hwnd);
  if (s == nullptr) return 0;
  switch (message) {
    case WM_CREATE:
      if (StyleOf(hwnd) & UDS_AUTOBUDDY) {
        // The buddy is the control created just before this one.
        HWND previous = GetWindow(hwnd, GW_HWNDPREV);
        if (previous != nullptr) UpDownSetBuddy(hwnd, s, previous);
      }
      return 0;
    case UDM_SETRANGE:
      // The low word is max and the high word is min, each a signed 16-bit value. pos is
      // re-clamped, but the buddy's text is not rewritten.
      s->max = static_cast<short>(LOWORD(lParam));
      s->min = static_cast<short>(HIWORD(lParam));
      s->pos = std::clamp(s->pos, UpDownLow(s), UpDownHigh(s));
      return 0;
    case UDM_SETRANGE32:
      s->min = static_cast<int>(wParam);
      s->max = static_cast<int>(lParam);
      s->pos = std::clamp(s->pos, UpDownLow(s), UpDownHigh(s));
      return 0;
    case UDM_GETRANGE:
      // Packs the range back in the same order: max in the low word, min in the high word.
      return MAKELONG(static_cast<WORD>(s->max), static_cast<WORD>(s->min));
    case UDM_GETRANGE32:
      if (wParam != 0) *reinterpret_cast<int*>(wParam) = s->min;
      if (lParam != 0) *reinterpret_cast<int*>(lParam) = s->max;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      int old = s->pos;
      // UDM_SETPOS carries a signed 16-bit value and UDM_SETPOS32 a full int. The old position is
      // returned, and the clamped new one goes into the buddy.
      int pos =
          message == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam);
      s->pos = std::clamp(pos, UpDownLow(s), UpDownHigh(s));
      UpDownWriteBuddy(hwnd, s);
      NotifyChanged(hwnd, kChangeState);
      return old;
    }
    case UDM_GETPOS:
    case UDM_GETPOS32: {
      bool error = false;
      if (s->buddy != nullptr && (StyleOf(hwnd) & UDS_SETBUDDYINT)) {
        char text[64];
        GetWindowTextA(s->buddy, text, sizeof text);
        int value;
        // Buddy text is accepted only if it parses and lies within the range. Otherwise the error
        // flag is set and the cached pos is returned. Example: range 0..100 with buddy "1,500"
        // parses to 1500, which is outside the range, so pos stays as it was.
        if (ParseNumber(text, &value) && value >= UpDownLow(s) && value <= UpDownHigh(s)) {
          s->pos = value;
        } else {
          error = true;
        }
      }
      if (message == UDM_GETPOS32) {
        if (lParam != 0) *reinterpret_cast<BOOL*>(lParam) = error;
        return s->pos;
      }
      // The 16-bit form puts the position in the low word and 1 in the high word on error.
      return MAKELONG(static_cast<WORD>(s->pos), error ? 1 : 0);
    }
    case UDM_SETBUDDY: {
      HWND old = s->buddy;
      UpDownSetBuddy(hwnd, s, reinterpret_cast<HWND>(wParam));
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(s->buddy);
    case UDM_SETBASE:
      // The base is not stored; both messages answer 10.
      return 10;
    case UDM_GETBASE:
      return 10;
    case WM_LBUTTONDOWN: {
      POINT p = PointOf(lParam);
      RECT r = Client(hwnd);
      bool horizontal = (StyleOf(hwnd) & UDS_HORZ) != 0;
      // Horizontally the right half increases; vertically the upper half increases. Each press
      // makes one step.
      bool increase = horizontal ? p.x >= (r.right / 2) : p.y < (r.bottom / 2);
      // The capture ensures the button-up arrives here, where it releases the capture and sends
      // SB_ENDSCROLL.
      SetCapture(hwnd);
      UpDownStep(hwnd, increase ? 1 : -1);
      return 0;
    }
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd) {
        ReleaseCapture();
        if (HWND parent = GetParent(hwnd)) {
          UINT msg = (StyleOf(hwnd) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
          SendMessageA(parent, msg, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(s->pos)),
                       reinterpret_cast<LPARAM>(hwnd));
        }
      }
      return 0;
    case WM_KEYDOWN:
      // Arrow keys step only with UDS_ARROWKEYS.
      if (StyleOf(hwnd) & UDS_ARROWKEYS) {
        if (wParam == VK_UP) UpDownStep(hwnd, 1);
        if (wParam == VK_DOWN) UpDownStep(hwnd, -1);
      }
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r = Client(hwnd);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      // Draws the two arrow halves as framed boxes over the button face.
      FrameSurface(hwnd, RECT{0, 0, r.right, r.bottom / 2}, GetSysColor(COLOR_BTNSHADOW));
      FrameSurface(hwnd, RECT{0, r.bottom / 2, r.right, r.bottom}, GetSysColor(COLOR_BTNSHADOW));
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// ------------------------------------------------------------ Tab control
LRESULT CALLBACK TabProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* s = StateOf<TabState>(hwnd);
  if (s == nullptr) return 0;
  int count = static_cast<int>(s->items.size());
  // Ignores an out-of-range index or the current one. With notify, a non-zero answer to
  // TCN_SELCHANGING vetoes the change, and TCN_SELCHANGE follows once the new selection is stored.
  auto select = [&](int index, bool notify) {
    if (index < 0 || index >= count || index == s->selection) return;
    if (notify) {
      NMHDR nm{};
      nm.code = TCN_SELCHANGING;
      if (SendNotify(hwnd, &nm) != 0) return;
    }
    s->selection = index;
    InvalidateRect(hwnd, nullptr, TRUE);
    NotifyChanged(hwnd, kChangeState);
    if (notify) {
      NMHDR nm{};
      nm.code = TCN_SELCHANGE;
      SendNotify(hwnd, &nm);
    }
  };
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case TCM_INSERTITEMA: {
      const auto* item = reinterpret_cast<const TCITEMA*>(lParam);
      if (item == nullptr) return -1;
      // The insert index is clamped into 0..count.
      int index = std::clamp(static_cast<int>(wParam), 0, count);
      TabItem t;
      if ((item->mask & TCIF_TEXT) && item->pszText != nullptr) t.text = item->pszText;
      if (item->mask & TCIF_PARAM) t.data = item->lParam;
      s->items.insert(s->items.begin() + index, t);
      // The first item inserted becomes selected; otherwise a selection at or after the insert
      // point moves up one.
      if (s->selection < 0) {
        s->selection = 0;
      } else if (s->selection >= index) {
        ++s->selection;
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyChanged(hwnd, kChangeState);
      return index;
    }
    case TCM_GETITEMA: {
      auto* item = reinterpret_cast<TCITEMA*>(lParam);
      if (item == nullptr || static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count) {
        return FALSE;
      }
      const TabItem& t = s->items[wParam];
      if ((item->mask & TCIF_TEXT) && item->pszText != nullptr && item->cchTextMax > 0) {
        // Copies at most cchTextMax - 1 bytes and always terminates. Example: "Settings" with
        // cchTextMax 5 gives "Sett".
        size_t n = std::min(t.text.size(), static_cast<size_t>(item->cchTextMax - 1));
        std::memcpy(item->pszText, t.text.data(), n);
        item->pszText[n] = '\0';
      }
      if (item->mask & TCIF_PARAM) item->lParam = t.data;
      return TRUE;
    }
    case TCM_DELETEITEM:
      if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count) return FALSE;
      s->items.erase(s->items.begin() + static_cast<int>(wParam));
      // Only a selection past the new end is moved, to the last item, or to -1 when none remain.
      if (s->selection >= static_cast<int>(s->items.size())) {
        s->selection = static_cast<int>(s->items.size()) - 1;
      }
      return TRUE;
    case TCM_DELETEALLITEMS:
      s->items.clear();
      s->selection = -1;
      return TRUE;
    case TCM_GETITEMCOUNT:
      return count;
    case TCM_GETCURSEL:
      return s->selection;
    case TCM_SETCURSEL: {
      int old = s->selection;
      if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count) return -1;
      // A programmatic selection sends no notifications and returns the previous selection, or -1
      // for a bad index.
      select(static_cast<int>(wParam), false);
      return old;
    }
    case TCM_GETITEMRECT: {
      if (lParam == 0 || static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count) {
        return FALSE;
      }
      int i = static_cast<int>(wParam);
      *reinterpret_cast<RECT*>(lParam) =
          RECT{2 + i * kTabWidth, 2, 2 + (i + 1) * kTabWidth, 2 + kTabHeight};
      return TRUE;
    }
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (r == nullptr) return 0;
      // The tab row and frame take 4 pixels on the left, right and bottom and kTabHeight + 6 = 26
      // at the top. A non-zero wParam grows a display rectangle by these margins; zero shrinks a
      // window rectangle by them.
      if (wParam) {  // display rectangle → window rectangle
        r->left -= 4;
        r->right += 4;
        r->top -= kTabHeight + 6;
        r->bottom += 4;
      } else {
        r->left += 4;
        r->right -= 4;
        r->top += kTabHeight + 6;
        r->bottom -= 4;
      }
      return 0;
    }
    case WM_LBUTTONDOWN: {
      POINT p = PointOf(lParam);
      if (p.y >= 2 && p.y < 2 + kTabHeight && p.x >= 2) {
        // Example: x = 170 gives (170 - 2) / 80 = 2. The control takes focus even when the parent
        // vetoes the change.
        int index = (p.x - 2) / kTabWidth;
        if (index < count) {
          select(index, true);
          SetFocus(hwnd);
        }
      }
      return 0;
    }
    case WM_KEYDOWN:
      // At either end the requested index is out of range, so select ignores it.
      if (wParam == VK_LEFT) select(s->selection - 1, true);
      if (wParam == VK_RIGHT) select(s->selection + 1, true);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r = Client(hwnd);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      // The body frame starts just below the tab row. Each tab frame reaches one pixel further
      // down so that it meets the body; the selected tab is framed in the window-frame colour.
      FrameSurface(hwnd, RECT{0, kTabHeight + 2, r.right, r.bottom}, GetSysColor(COLOR_BTNSHADOW));
      for (int i = 0; i < count; ++i) {
        FrameSurface(hwnd, RECT{2 + i * kTabWidth, 2, 2 + (i + 1) * kTabWidth, 2 + kTabHeight + 1},
                     GetSysColor(i == s->selection ? COLOR_WINDOWFRAME : COLOR_BTNSHADOW));
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace vireo::user

extern "C" {

// Does nothing.
void WINAPI InitCommonControls(void) {}

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  // Reports success only for a non-null structure whose dwSize equals the structure's size; the
  // requested class flags are not examined.
  return init != nullptr && init->dwSize == sizeof(INITCOMMONCONTROLSEX);
}

}  // extern "C"
