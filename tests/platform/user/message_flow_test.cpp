// The message flow dialogs rely on: notifications from edits, sliders,
// spins, buttons and combos, silent setters, owner and custom draw, dialog
// user data, keyboard navigation, the close box, paint timing, and the
// geometry of dialogs built from templates.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "dialog_fixture.h"

namespace vireo::user_test {
namespace {

using vireo::testing::CheckState;
using vireo::testing::ControlText;

// Message codes in log order, to compare whole sequences in one expectation.
std::vector<int> Codes(const std::vector<Event>& events) {
  std::vector<int> out;
  for (const Event& e : events) out.push_back(e.code);
  return out;
}

TEST_F(DialogTest, EditWritesNotifyReentrantlyEvenWhenUnchanged) {
  Open();
  std::vector<int> depthsInside;
  // react rewrites the edit three times while handling the Save click, so the edit's EN_CHANGE
  // notifications arrive at depth 1.
  log_.react = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
    if (message == WM_COMMAND && LOWORD(wParam) == kSave) {
      SetDlgItemInt(dialog, kEdit, 42, FALSE);
      // The second write repeats the text, yet the test expects a change for it too.
      SetDlgItemInt(dialog, kEdit, 42, FALSE);  // same text again
      SetDlgItemTextA(dialog, kEdit, "abc");    // code is not filtered by ES_NUMBER
      return TRUE;
    }
    return FALSE;
  };
  // BM_CLICK delivers BN_CLICKED at once, so the writes and their notifications are all in the log
  // when it returns.
  SendMessageA(Item(kSave), BM_CLICK, 0, 0);
  std::vector<Event> changes;
  for (const Event& e : log_.events) {
    if (e.message == WM_COMMAND && e.code == EN_CHANGE) changes.push_back(e);
  }
  ASSERT_EQ(changes.size(), 3u);
  for (const Event& e : changes) {
    EXPECT_EQ(e.id, kEdit);
    EXPECT_EQ(e.depth, 1) << "EN_CHANGE arrives inside the handler that wrote the text";
  }
  // LoggingProc parses the text at each EN_CHANGE, so the first reads 42.
  EXPECT_EQ(changes[0].value, 42);
  EXPECT_EQ(ControlText(Item(kEdit)), "abc");
}

TEST_F(DialogTest, ProgrammaticSettersAreSilent) {
  Open();
  // The combo needs a second entry for CB_SETCURSEL 1; Take drops whatever adding them sent.
  SendMessageA(Item(kCombo), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
  SendMessageA(Item(kCombo), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two"));
  log_.Take();
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  // Each setter changes state only through a message; none may lead to WM_COMMAND or scroll
  // notifications.
  std::vector<Case> cases = {
      {"TBM_SETRANGE", [&] { SendMessageA(Item(kSlider), TBM_SETRANGE, TRUE, MAKELONG(10, 250)); }},
      {"TBM_SETPOS", [&] { SendMessageA(Item(kSlider), TBM_SETPOS, TRUE, 100); }},
      {"BM_SETCHECK", [&] { SendMessageA(Item(kCheck), BM_SETCHECK, BST_CHECKED, 0); }},
      {"CheckRadioButton", [&] { CheckRadioButton(dialog_, kRadioA, kRadioC, kRadioB); }},
      {"CheckDlgButton", [&] { CheckDlgButton(dialog_, kCheck, BST_UNCHECKED); }},
      {"CB_SETCURSEL", [&] { SendMessageA(Item(kCombo), CB_SETCURSEL, 1, 0); }},
      {"UDM_SETRANGE32", [&] { SendMessageA(Item(kSpin), UDM_SETRANGE32, 1, 4000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.run();
    // Pumping after each setter also catches notifications that would arrive posted.
    vireo::testing::ProcessPendingMessages();
    for (const Event& e : log_.Take()) {
      EXPECT_NE(e.message, WM_HSCROLL);
      EXPECT_NE(e.message, WM_VSCROLL);
      if (e.message == WM_COMMAND)
        ADD_FAILURE() << "WM_COMMAND code " << e.code << " from " << e.id;
    }
  }
  // The setters took effect: 100 lies within 10 to 250, radio B is checked, and the combo shows
  // entry 1.
  EXPECT_EQ(SendMessageA(Item(kSlider), TBM_GETPOS, 0, 0), 100);
  EXPECT_EQ(CheckState(Item(kRadioB)), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(SendMessageA(Item(kCombo), CB_GETCURSEL, 0, 0), 1);
  // UDM_SETPOS writes the buddy (which notifies as any write) but sends no scroll.
  SendMessageA(Item(kSpin), UDM_SETPOS, 0, 1234);
  int changes = 0;
  for (const Event& e : log_.Take()) {
    EXPECT_NE(e.message, WM_VSCROLL);
    changes += e.message == WM_COMMAND && e.code == EN_CHANGE;
  }
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(ControlText(Item(kEdit)), "1234");
}

TEST_F(DialogTest, TrackbarRangeIsSixteenBitAndClampsThePosition) {
  Open();
  HWND slider = Item(kSlider);
  // MAKELONG puts the minimum in the low word and the maximum in the high word, here 1 and 4000.
  SendMessageA(slider, TBM_SETRANGE, FALSE, MAKELONG(1, 4000));
  // 5000 clamps down to 4000, and -3 below clamps up to 1.
  SendMessageA(slider, TBM_SETPOS, TRUE, 5000);
  EXPECT_EQ(SendMessageA(slider, TBM_GETPOS, 0, 0), 4000);
  SendMessageA(slider, TBM_SETPOS, TRUE, -3);
  EXPECT_EQ(SendMessageA(slider, TBM_GETPOS, 0, 0), 1);
  // Only the low 16 bits of each end count.
  SendMessageA(slider, TBM_SETRANGE, FALSE, MAKELONG(70000 & 0xFFFF, 70000 >> 16));
  EXPECT_EQ(SendMessageA(slider, TBM_GETRANGEMIN, 0, 0), 70000 & 0xFFFF);
  SendMessageA(slider, TBM_SETRANGE, FALSE, MAKELONG(10, 20));
  EXPECT_EQ(SendMessageA(slider, TBM_GETPOS, 0, 0), 20) << "a narrower range clamps the position";
}

TEST_F(DialogTest, SliderDragSendsTrackThenPositionThenEnd) {
  Open();
  HWND slider = Item(kSlider);
  SendMessageA(slider, TBM_SETRANGE, FALSE, MAKELONG(10, 250));
  SendMessageA(slider, TBM_SETPOS, TRUE, 100);
  // Starts from 100 within 10 to 250, so every track event on the way to 180 must rise.
  vireo::testing::DragSlider(slider, 180);
  EXPECT_EQ(SendMessageA(slider, TBM_GETPOS, 0, 0), 180);
  auto scrolls = log_.Of(WM_HSCROLL);
  ASSERT_GE(scrolls.size(), 3u);
  // THUMBTRACK for each move, then THUMBPOSITION and ENDTRACK; maybe arrow
  // steps (LINE… + ENDTRACK) to reach a value between pixels.
  EXPECT_EQ(scrolls[0].code, TB_THUMBTRACK);
  // The first THUMBPOSITION separates the drag's track events from what follows; ENDTRACK must
  // come right after it.
  auto position = std::find_if(scrolls.begin(), scrolls.end(),
                               [](const Event& e) { return e.code == TB_THUMBPOSITION; });
  ASSERT_NE(position, scrolls.end());
  ASSERT_NE(position + 1, scrolls.end());
  EXPECT_EQ((position + 1)->code, TB_ENDTRACK);
  LONG previous = 100;
  for (auto it = scrolls.begin(); it != position; ++it) {
    EXPECT_EQ(it->code, TB_THUMBTRACK);
    // LoggingProc reads TBM_GETPOS at delivery, which is where this value comes from.
    EXPECT_GT(it->value, previous) << "each move reports the position already updated";
    previous = it->value;
  }
  // Whatever the last code, the position read then must be 180.
  EXPECT_EQ(scrolls.back().value, 180);
  for (const Event& e : scrolls) EXPECT_EQ(e.id, kSlider);
}

TEST_F(DialogTest, SliderKeysSendLineCodesAndEndTrack) {
  Open();
  HWND slider = Item(kSlider);
  // Range 0 to 10 with the position at 10, so Right is tried at the maximum.
  SendMessageA(slider, TBM_SETRANGE, FALSE, MAKELONG(0, 10));
  SendMessageA(slider, TBM_SETPOS, FALSE, 10);
  SetFocus(slider);
  log_.Take();
  vireo::testing::PressKey(VK_RIGHT);  // at the maximum: clamped, still reported
  vireo::testing::PressKey(VK_LEFT);
  vireo::testing::PressKey(VK_HOME);
  // Right sends TB_LINEDOWN, Left TB_LINEUP and Home TB_TOP, each followed by its own TB_ENDTRACK;
  // Home ends at the minimum, 0.
  EXPECT_EQ(Codes(log_.Of(WM_HSCROLL)), (std::vector<int>{TB_LINEDOWN, TB_ENDTRACK, TB_LINEUP,
                                                          TB_ENDTRACK, TB_TOP, TB_ENDTRACK}));
  EXPECT_EQ(SendMessageA(slider, TBM_GETPOS, 0, 0), 0);
}

TEST_F(DialogTest, UpDownStepReadsBuddyNotifiesAndWritesWithoutSeparators) {
  Open();
  // Range 1 to 4000 and buddy text 3999: the first step reaches 4000, the second stays there.
  SendMessageA(Item(kSpin), UDM_SETRANGE32, 1, 4000);
  SetDlgItemInt(dialog_, kEdit, 3999, FALSE);
  log_.Take();
  vireo::testing::StepUpDown(Item(kSpin), 2);  // the second step is clamped at 4000
  EXPECT_EQ(ControlText(Item(kEdit)), "4000");
  std::vector<std::pair<UINT, int>> order;
  for (const Event& e : log_.events) {
    if (e.message == WM_NOTIFY || e.message == WM_VSCROLL ||
        (e.message == WM_COMMAND && e.code == EN_CHANGE)) {
      order.emplace_back(e.message, e.code);
    }
  }
  // Each step notifies UDN_DELTAPOS, writes the buddy (EN_CHANGE, even when the second step
  // rewrites "4000"), then scrolls SB_THUMBPOSITION and SB_ENDSCROLL.
  std::vector<std::pair<UINT, int>> expected = {{WM_NOTIFY, static_cast<int>(UDN_DELTAPOS)},
                                                {WM_COMMAND, EN_CHANGE},
                                                {WM_VSCROLL, SB_THUMBPOSITION},
                                                {WM_VSCROLL, SB_ENDSCROLL},
                                                {WM_NOTIFY, static_cast<int>(UDN_DELTAPOS)},
                                                {WM_COMMAND, EN_CHANGE},
                                                {WM_VSCROLL, SB_THUMBPOSITION},
                                                {WM_VSCROLL, SB_ENDSCROLL}};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(log_.Of(WM_NOTIFY)[0].value, 3999) << "the step starts from the buddy's number";
  // A typed value is read back as the position; arrow keys in the buddy step.
  vireo::testing::TypeText(Item(kEdit), "1500");
  // With UDS_ARROWKEYS, Down in the buddy steps from the typed 1500 to 1499.
  vireo::testing::PressKey(VK_DOWN);
  EXPECT_EQ(ControlText(Item(kEdit)), "1499");
}

TEST_F(DialogTest, UpDownWithThousandsSeparatorsFormatsThem) {
  Open();
  HWND spin = Item(kSpin);
  // UDS_NOTHOUSANDS is cleared after creation, and the next write already uses separators.
  SetWindowLongA(spin, GWL_STYLE, GetWindowLongA(spin, GWL_STYLE) & ~UDS_NOTHOUSANDS);
  SendMessageA(spin, UDM_SETRANGE32, 0, 5000);
  SendMessageA(spin, UDM_SETPOS32, 0, 1234);
  EXPECT_EQ(ControlText(Item(kEdit)), "1,234");
}

TEST_F(DialogTest, NumberEditRefusesTypedNonDigits) {
  Open();
  // ES_NUMBER drops the letter and the minus sign, keeping 1, 2 and 3, one EN_CHANGE each.
  vireo::testing::TypeText(Item(kEdit), "12a-3");
  EXPECT_EQ(ControlText(Item(kEdit)), "123");
  int changes = 0;
  for (const Event& e : log_.events) changes += (e.message == WM_COMMAND && e.code == EN_CHANGE);
  EXPECT_EQ(changes, 3) << "one EN_CHANGE per accepted character";
  // Typing replaces what navigation selected; a plain edit takes anything.
  vireo::testing::TypeText(Item(kEdit), "7");
  EXPECT_EQ(ControlText(Item(kEdit)), "7");
  vireo::testing::TypeText(Item(kPlainEdit), "a-1 é");
  EXPECT_EQ(ControlText(Item(kPlainEdit)), "a-1 é");
  // One backspace removes the last character, the é, leaving the trailing space.
  vireo::testing::PressKey(VK_BACK);
  EXPECT_EQ(ControlText(Item(kPlainEdit)), "a-1 ");
}

TEST_F(DialogTest, AutoButtonsToggleAndRadioGroupsRepeat) {
  Open();
  vireo::testing::Click(Item(kCheck));
  EXPECT_EQ(CheckState(Item(kCheck)), static_cast<UINT>(BST_CHECKED));
  vireo::testing::Click(Item(kCheck));
  EXPECT_EQ(CheckState(Item(kCheck)), static_cast<UINT>(BST_UNCHECKED));
  vireo::testing::Click(Item(kRadioB));
  vireo::testing::Click(Item(kRadioB));  // already checked: still reported
  vireo::testing::Click(Item(kRadioC));
  // Auto radio buttons uncheck the others of their group, A to C, bounded by WS_GROUP on radio A
  // and on the combo.
  EXPECT_EQ(CheckState(Item(kRadioA)), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(CheckState(Item(kRadioB)), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(CheckState(Item(kRadioC)), static_cast<UINT>(BST_CHECKED));
  std::vector<int> clicked;
  for (const Event& e : log_.Of(WM_COMMAND)) {
    if (e.code == BN_CLICKED) clicked.push_back(e.id);
  }
  // A check box reports each click, so kCheck appears twice.
  EXPECT_EQ(clicked, (std::vector<int>{kCheck, kCheck, kRadioB, kRadioB, kRadioC}));
  // A disabled control takes no clicks.
  EnableWindow(Item(kCheck), FALSE);
  log_.Take();
  vireo::testing::Click(Item(kCheck));
  EXPECT_TRUE(log_.Of(WM_COMMAND).empty());
  EXPECT_EQ(CheckState(Item(kCheck)), static_cast<UINT>(BST_UNCHECKED));
}

TEST_F(DialogTest, ComboPickNotifiesSelectionChange) {
  Open();
  HWND combo = Item(kCombo);
  // An empty combo has no selection, so CB_GETCURSEL gives CB_ERR.
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  for (const char* text : {"2048 * 1536", "1024 * 768", "640 * 480"}) {
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  log_.Take();
  // The combo has no CBS_SORT, so entries keep their order and index 2 is "640 * 480".
  vireo::testing::PickComboEntry(combo, 2);
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(ControlText(combo), "640 * 480");
  std::vector<int> codes;
  for (const Event& e : log_.Of(WM_COMMAND)) {
    if (e.id == kCombo) codes.push_back(e.code);
  }
  // The list opens (CBN_DROPDOWN) before the pick is reported, the selection changes once, and the
  // list is closed afterwards.
  auto dropDown = std::find(codes.begin(), codes.end(), CBN_DROPDOWN);
  auto change = std::find(codes.begin(), codes.end(), CBN_SELCHANGE);
  ASSERT_NE(dropDown, codes.end());
  ASSERT_NE(change, codes.end());
  EXPECT_LT(dropDown, change);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), CBN_SELCHANGE), 1);
  EXPECT_EQ(SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0), FALSE);
}

TEST_F(DialogTest, AComboSizedByTheProgramKeepsItsFieldAndTakesTheHeightForItsList) {
  Open();
  HWND combo = Item(kCombo);
  for (const char* text : {"Vireo #1", "Vireo #2", "Vireo #3"}) {
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  RECT field;
  GetWindowRect(combo, &field);
  // As a program sizes its drop-down list: the height given is the list's.
  ASSERT_TRUE(SetWindowPos(combo, nullptr, 0, 0, 90, 120, SWP_NOZORDER | SWP_NOMOVE));
  RECT placed;
  GetWindowRect(combo, &placed);
  EXPECT_EQ(placed.left, field.left);
  EXPECT_EQ(placed.top, field.top);
  EXPECT_EQ(placed.right - placed.left, 90);
  EXPECT_EQ(placed.bottom - placed.top, field.bottom - field.top) << "the field keeps its height";
  RECT list;
  // CB_GETDROPPEDCONTROLRECT gives the rectangle of the dropped list, which should take the 120
  // given above.
  SendMessageA(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&list));
  EXPECT_EQ(list.bottom - list.top, 120);
  // The list opens below the field and its entries are picked there.
  vireo::testing::PickComboEntry(combo, 2);
  EXPECT_EQ(ControlText(combo), "Vireo #3");
}

TEST_F(DialogTest, OwnerDrawAndTrackbarCustomDrawOnEveryPaint) {
  Open();
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  // Each case makes the slider repaint once, whether invalidated, moved, disabled, or hidden and
  // shown again.
  std::vector<Case> cases = {
      {"invalidate", [&] { InvalidateRect(Item(kSlider), nullptr, TRUE); }},
      {"set position with redraw", [&] { SendMessageA(Item(kSlider), TBM_SETPOS, TRUE, 5); }},
      {"disable", [&] { EnableWindow(Item(kSlider), FALSE); }},
      {"disabled invalidate", [&] { InvalidateRect(Item(kSlider), nullptr, TRUE); }},
      {"hide and show",
       [&] {
         ShowWindow(Item(kSlider), SW_HIDE);
         ShowWindow(Item(kSlider), SW_SHOW);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.run();
    // WM_PAINT is generated only when the queue has nothing else, so custom draw cannot arrive
    // before the pump.
    EXPECT_TRUE(log_.Of(WM_NOTIFY).empty()) << "painting waits for an empty queue";
    vireo::testing::ProcessPendingMessages();
    auto notes = log_.Take();
    int prepaints = 0;
    for (const Event& e : notes) {
      if (e.message == WM_NOTIFY && e.code == static_cast<int>(NM_CUSTOMDRAW) && e.id == kSlider) {
        // No react is set, so the dialog returns FALSE and asks for no later custom-draw stages;
        // each repaint should bring exactly one prepaint.
        EXPECT_EQ(e.value, static_cast<LONG>(CDDS_PREPAINT));
        ++prepaints;
      }
    }
    EXPECT_EQ(prepaints, 1);
  }
  InvalidateRect(Item(kOwnerDraw), nullptr, TRUE);
  vireo::testing::ProcessPendingMessages();
  auto draws = log_.Of(WM_DRAWITEM);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].id, kOwnerDraw);
  EXPECT_EQ(draws[0].value, 1) << "with a device context";
  log_.Take();
  // An owner-draw button still reports clicks as BN_CLICKED.
  vireo::testing::Click(Item(kOwnerDraw));
  bool clicked = false;
  for (const Event& e : log_.Of(WM_COMMAND)) clicked |= e.id == kOwnerDraw && e.code == BN_CLICKED;
  EXPECT_TRUE(clicked);
}

TEST_F(DialogTest, UserDataIsZeroUntilInitDialogStoresIt) {
  // Created directly rather than through Open, so the creation messages are still in the log.
  HWND dialog = CreateDialogParamA(instance_, MAKEINTRESOURCEA(500), nullptr, LoggingProc, 0x5EED);
  ASSERT_NE(dialog, nullptr);
  // Stored so TearDown destroys the dialog.
  dialog_ = dialog;
  ASSERT_FALSE(log_.events.empty());
  bool sawInit = false;
  for (const Event& e : log_.events) {
    if (e.message == WM_INITDIALOG) {
      sawInit = true;
      EXPECT_EQ(e.user, 0);
    } else if (!sawInit) {
      EXPECT_EQ(e.user, 0) << "message " << e.message << " before WM_INITDIALOG";
    }
  }
  EXPECT_TRUE(sawInit);
  // DS_SETFONT makes WM_SETFONT the first message, sent before WM_INITDIALOG.
  EXPECT_EQ(log_.events.front().message, static_cast<UINT>(WM_SETFONT));
  EXPECT_EQ(GetWindowLongPtrA(dialog, DWLP_USER), 0x5EED);
  // DWLP_USER must be pointer-aligned, since it holds a LONG_PTR.
  EXPECT_EQ(static_cast<size_t>(DWLP_USER) % sizeof(void*), 0u);
  EXPECT_FALSE(IsWindowVisible(dialog)) << "a template without WS_VISIBLE stays hidden";
}

TEST_F(DialogTest, KeyboardNavigationAndCommandKeys) {
  Open();
  struct Case {
    const char* what;
    UINT key;
    unsigned modifiers;
    int focusAfter;  // 0: not checked
    int commandId;   // 0: no WM_COMMAND expected
  };
  // The cases run in order, and each starts from the focus the one before left.
  SetFocus(Item(kEdit));
  // Tab skips the up-down, which has no WS_TABSTOP; Enter on the slider, not a button, clicks the
  // default OK; Esc clicks Cancel; Alt+S clicks Save and focuses it; Alt+G names a static label,
  // which takes no focus, so focus moves to the next control, the edit, with no click.
  const Case cases[] = {
      {"Tab to the slider", VK_TAB, vireo::testing::kNoModifier, kSlider, 0},
      {"Tab to the check box", VK_TAB, vireo::testing::kNoModifier, kCheck, 0},
      {"Shift+Tab back", VK_TAB, vireo::testing::kShift, kSlider, 0},
      {"Enter: default button", VK_RETURN, vireo::testing::kNoModifier, kSlider, IDOK},
      {"Esc: cancel", VK_ESCAPE, vireo::testing::kNoModifier, kSlider, IDCANCEL},
      {"Alt+S: the Save button", 'S', vireo::testing::kAlt, kSave, kSave},
      {"Alt+G: the label's next control", 'G', vireo::testing::kAlt, kEdit, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.Take();
    vireo::testing::PressKey(c.key, c.modifiers);
    if (c.focusAfter != 0) {
      EXPECT_EQ(GetFocus(), Item(c.focusAfter));
    }
    std::vector<int> ids;
    for (const Event& e : log_.Of(WM_COMMAND)) {
      if (e.code == BN_CLICKED) ids.push_back(e.id);
    }
    if (c.commandId != 0) {
      EXPECT_EQ(ids, std::vector<int>{c.commandId});
    } else {
      EXPECT_TRUE(ids.empty());
    }
  }
  // Arrows move inside a radio group and select as they go.
  SetFocus(Item(kRadioA));
  log_.Take();
  vireo::testing::PressKey(VK_DOWN);
  EXPECT_EQ(GetFocus(), Item(kRadioB));
  EXPECT_EQ(CheckState(Item(kRadioB)), static_cast<UINT>(BST_CHECKED));
  // Enter on a focused push button clicks that button.
  SetFocus(Item(kSave));
  log_.Take();
  // A focused push button takes Enter itself instead of the default OK, so only kSave is reported.
  vireo::testing::PressKey(VK_RETURN);
  ASSERT_EQ(log_.Of(WM_COMMAND).size(), 1u);
  EXPECT_EQ(log_.Of(WM_COMMAND)[0].id, kSave);
  // A message for a window outside the dialog is not the dialog's.
  HWND other = CreateDialogParamA(instance_, MAKEINTRESOURCEA(502), nullptr, LoggingProc, 0);
  // The message targets a control of another dialog, so IsDialogMessageA on dialog_ returns FALSE
  // and leaves it.
  MSG msg{GetDlgItem(other, IDOK), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  EXPECT_FALSE(IsDialogMessageA(dialog_, &msg));
  DestroyWindow(other);
}

TEST_F(DialogTest, CloseBoxAndEscAskForCancelButLeaveTheDialog) {
  Open();
  // PressCloseBox yields IDCANCEL with BN_CLICKED; LoggingProc does not end the dialog, so it
  // stays shown.
  vireo::testing::PressCloseBox(dialog_);
  auto commands = log_.Of(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].id, IDCANCEL);
  EXPECT_EQ(commands[0].code, BN_CLICKED);
  EXPECT_TRUE(IsWindow(dialog_));
  EXPECT_TRUE(IsWindowVisible(dialog_));
  // With Cancel disabled the close box does nothing.
  EnableWindow(Item(IDCANCEL), FALSE);
  log_.Take();
  vireo::testing::PressCloseBox(dialog_);
  EXPECT_TRUE(log_.Of(WM_COMMAND).empty());
}

TEST_F(DialogTest, PostedMessagesRunAfterThePosterAndPaintAfterThem) {
  Open();
  constexpr UINT kClosed = WM_USER + 51;
  std::vector<std::string> order;
  // While handling the Save click, react posts kClosed and invalidates the dialog; the posted
  // message waits for the handler, and painting waits until no posted message is left.
  log_.react = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
    if (message == WM_COMMAND && LOWORD(wParam) == kSave) {
      PostMessageA(dialog, kClosed, 0, 1);
      InvalidateRect(dialog, nullptr, TRUE);
      order.push_back("handler end");
    } else if (message == kClosed) {
      order.push_back("posted");
    } else if (message == WM_ERASEBKGND) {
      order.push_back("paint");
    }
    return FALSE;
  };
  vireo::testing::Click(Item(kSave));
  EXPECT_EQ(order, (std::vector<std::string>{"handler end", "posted", "paint"}));
}

TEST_F(DialogTest, GeometryComesFromDialogUnitsAndTheTemplateFont) {
  struct Case {
    UINT id;
    int baseX, baseY;
  };
  // Expected base units per template: a dialog unit is baseX / 4 pixels across and baseY / 8 down,
  // so dialog 500, 200 × 130 units, gets a 300 × 211 client area.
  for (Case c : {Case{500, 6, 13}, Case{501, 6, 12}, Case{502, 8, 16}}) {
    SCOPED_TRACE(c.id);
    HWND parent = nullptr;
    // The child page needs a parent, so the 501 case opens dialog 500 as the fixture's dialog.
    if (c.id == 501) parent = Open(500);
    HWND d = CreateDialogParamA(instance_, MAKEINTRESOURCEA(c.id), parent, LoggingProc, 0);
    ASSERT_NE(d, nullptr);
    RECT client;
    GetClientRect(d, &client);
    const win32::DialogResource& t = kDialogs[c.id - 500];
    EXPECT_EQ(client.right, t.cx * c.baseX / 4);
    EXPECT_EQ(client.bottom, t.cy * c.baseY / 8);
    RECT window;
    GetWindowRect(d, &window);
    if (c.id == 501) {
      EXPECT_EQ(window.right - window.left, client.right) << "a child page has no frame";
    } else {
      // The expected frame adds 3 pixels on each side, and a 22-pixel caption to the height.
      EXPECT_EQ(window.right - window.left, client.right + 2 * 3);
      EXPECT_EQ(window.bottom - window.top, client.bottom + 2 * 3 + 22);
    }
    if (c.id == 502) {
      RECT work;
      SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
      // Dialog 502 has DS_CENTER, so it sits centred across the work area.
      EXPECT_EQ(window.left, (work.left + work.right - (window.right - window.left)) / 2);
    }
    // A control's rectangle in screen pixels, relative to the client origin.
    HWND ok = GetDlgItem(d, IDOK);
    RECT r;
    GetWindowRect(ok, &r);
    POINT origin{0, 0};
    ClientToScreen(d, &origin);
    // OK sits at (130, 90) in dialog units: in dialog 500 that is 130 × 6 / 4 = 195 and 90 × 13 /
    // 8 = 146 pixels, and it is 75 pixels wide.
    EXPECT_EQ(r.left - origin.x, 130 * c.baseX / 4);
    EXPECT_EQ(r.top - origin.y, 90 * c.baseY / 8);
    EXPECT_EQ(r.right - r.left, 50 * c.baseX / 4);
    RECT dlu{0, 0, 4, 8};
    // MapDialogRect of 4 × 8 dialog units gives back the base units themselves.
    MapDialogRect(d, &dlu);
    EXPECT_EQ(dlu.right, c.baseX);
    EXPECT_EQ(dlu.bottom, c.baseY);
    DestroyWindow(d);
  }
}

TEST_F(DialogTest, UpDownAlignsToTheRightOfItsBuddyWithinTheBuddysRectangle) {
  Open();
  RECT edit, spin;
  GetWindowRect(Item(kEdit), &edit);
  GetWindowRect(Item(kSpin), &spin);
  // UDS_ALIGNRIGHT places the up-down at the right edge of the edit's template rectangle,
  // shrinking the edit: together they span 32 × 6 / 4 = 48 pixels.
  EXPECT_EQ(spin.left, edit.right);
  EXPECT_EQ(spin.top, edit.top);
  EXPECT_EQ(spin.right - edit.left, 32 * 6 / 4) << "the pair fills the edit's template width";
  // UDS_AUTOBUDDY takes the previous control in the z-order, the edit listed before it in kItems.
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(Item(kSpin), UDM_GETBUDDY, 0, 0)), Item(kEdit));
}

}  // namespace
}  // namespace vireo::user_test
