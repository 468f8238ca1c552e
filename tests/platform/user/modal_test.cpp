// Modal loops: dialog boxes, property sheets and message boxes disable
// their owner, keep delivering messages posted from other threads to the
// other windows of the thread, and end as a person ends them.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "dialog_fixture.h"

namespace vireo::user_test {
namespace {

// Private message in the WM_USER range that the tests post to the owner dialog; the react handlers
// count it to see what a modal loop delivered.
constexpr UINT kFrameMessage = WM_USER + 100;

// A page procedure that records what the sheet tells it.
struct PageLog {
  // Every WM_NOTIFY code the page received, in order; the tests compare its first entry and its
  // last two.
  std::vector<UINT> notifications;
  // The lParam of the PROPSHEETPAGEA that WM_INITDIALOG points at; RunSheet sets it to 0x1234.
  LPARAM initParam = 0;
  // One-shot answer to the next PSN_APPLY; PageProc resets it to PSNRET_NOERROR after using it, so
  // only the first OK can be refused.
  LRESULT applyAnswer = PSNRET_NOERROR;
  int frames = 0;
};

// Global because PageProc gets no context pointer; SetUp points it at the fixture's log and
// TearDown clears it, and PageProc ignores every message while it is null.
PageLog* currentPage = nullptr;

INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
  if (currentPage == nullptr) return FALSE;
  if (message == WM_INITDIALOG) {
    // For a property page, WM_INITDIALOG's lParam is the page's PROPSHEETPAGEA, not a value passed
    // by the caller.
    currentPage->initParam = reinterpret_cast<const PROPSHEETPAGEA*>(lParam)->lParam;
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    currentPage->notifications.push_back(header->code);
    if (header->code == PSN_APPLY) {
      // A dialog procedure answers WM_NOTIFY through DWLP_MSGRESULT; the TRUE returned below makes
      // the sheet read that value.
      SetWindowLongPtrA(page, DWLP_MSGRESULT, currentPage->applyAnswer);
      currentPage->applyAnswer = PSNRET_NOERROR;
    }
    return TRUE;
  }
  return FALSE;
}

class ModalTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    currentPage = &page_;
  }
  void TearDown() override {
    currentPage = nullptr;
    DialogTest::TearDown();
  }
  // Runs a one-page modal sheet from template 501, owned by dialog_; PropertySheetA returns only
  // after the sheet closes, so the tests act from the modal loop hook.
  INT_PTR RunSheet() {
    PROPSHEETPAGEA page{};
    page.dwSize = sizeof page;
    page.dwFlags = PSP_USETITLE;
    page.hInstance = instance_;
    page.pszTemplate = MAKEINTRESOURCEA(501);
    page.pszTitle = " SETUP";
    page.pfnDlgProc = PageProc;
    page.lParam = 0x1234;
    PROPSHEETHEADERA header{};
    header.dwSize = sizeof header;
    // Without an Apply button, OK (or Enter) is the only way to reach PSN_APPLY.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP;
    header.hwndParent = dialog_;
    header.hInstance = instance_;
    header.pszCaption = "Vireo Settings";
    header.nPages = 1;
    header.nStartPage = 0;
    header.ppsp = &page;
    return PropertySheetA(&header);
  }
  PageLog page_;
};

// The sheet is closed in each of the ways a person closes it.
TEST_F(ModalTest, PropertySheetEndsByOkCancelEscAndCloseBox) {
  Open();
  struct Case {
    const char* what;
    std::function<void(HWND)> close;
    INT_PTR result;
    std::vector<UINT> last;
  };
  // Each case gives the expected PropertySheetA result (1 for OK or Enter, 0 for the cancel paths)
  // and the last two notifications the page sees.
  const std::vector<Case> cases = {
      {"OK",
       [](HWND sheet) { vireo::testing::Click(GetDlgItem(sheet, IDOK)); },
       1,
       {PSN_KILLACTIVE, PSN_APPLY}},
      {"Enter", [](HWND) { vireo::testing::PressKey(VK_RETURN); }, 1, {PSN_KILLACTIVE, PSN_APPLY}},
      {"Cancel",
       [](HWND sheet) { vireo::testing::Click(GetDlgItem(sheet, IDCANCEL)); },
       0,
       {PSN_QUERYCANCEL, PSN_RESET}},
      {"Esc", [](HWND) { vireo::testing::PressKey(VK_ESCAPE); }, 0, {PSN_QUERYCANCEL, PSN_RESET}},
      {"close box",
       [](HWND sheet) { vireo::testing::PressCloseBox(sheet); },
       0,
       {PSN_QUERYCANCEL, PSN_RESET}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared per case so notifications from the previous sheet do not count toward this one.
    page_ = PageLog{};
    HWND seenSheet = nullptr;
    bool ownerDisabled = false;
    std::string caption;
    std::string tab;
    // The hook gets the sheet while its loop runs; everything is read here because the sheet is
    // destroyed by the time RunSheet returns.
    vireo::testing::SetModalLoopHook([&](HWND sheet) {
      seenSheet = sheet;
      ownerDisabled = !IsWindowEnabled(dialog_);
      caption = vireo::testing::ControlText(sheet);
      // The tab control's first item carries the page title, so its text should equal pszTitle.
      HWND tabs = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
      char text[64] = {};
      TCITEMA item{};
      item.mask = TCIF_TEXT;
      item.pszText = text;
      // 64, the size of `text`, so the tab control never writes past the buffer.
      item.cchTextMax = sizeof text;
      SendMessageA(tabs, TCM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
      tab = text;
      c.close(sheet);
    });
    INT_PTR result = RunSheet();
    EXPECT_EQ(result, c.result);
    ASSERT_NE(seenSheet, nullptr);
    EXPECT_FALSE(IsWindow(seenSheet));
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(dialog_)) << "the owner is enabled again";
    EXPECT_EQ(caption, "Vireo Settings");
    EXPECT_EQ(tab, " SETUP");
    EXPECT_EQ(page_.initParam, 0x1234) << "WM_INITDIALOG gets the page description";
    // At least three entries: PSN_SETACTIVE first, then the two closing notifications compared
    // below.
    ASSERT_GE(page_.notifications.size(), 3u);
    EXPECT_EQ(page_.notifications.front(), PSN_SETACTIVE);
    std::vector<UINT> last(page_.notifications.end() - 2, page_.notifications.end());
    EXPECT_EQ(last, c.last);
  }
}

TEST_F(ModalTest, PageRefusingApplyKeepsTheSheetOpen) {
  Open();
  int hookCalls = 0;
  vireo::testing::SetModalLoopHook([&](HWND sheet) {
    ++hookCalls;
    // The first PSN_APPLY is refused; PageProc then resets the answer, so the second click ends
    // the sheet with result 1 and two PSN_APPLY entries.
    page_.applyAnswer = PSNRET_INVALID_NOCHANGEPAGE;
    vireo::testing::Click(GetDlgItem(sheet, IDOK));
    EXPECT_TRUE(IsWindowVisible(sheet)) << "the refused OK leaves the sheet up";
    vireo::testing::Click(GetDlgItem(sheet, IDOK));
  });
  EXPECT_EQ(RunSheet(), 1);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(std::count(page_.notifications.begin(), page_.notifications.end(), PSN_APPLY), 2);
}

// A thread posts to the owner window while the sheet is up; the sheet's loop
// delivers those messages, also to the disabled owner.
TEST_F(ModalTest, ModalLoopsDeliverMessagesPostedFromOtherThreads) {
  Open();
  std::atomic<int> delivered{0};
  // The counter is atomic, though the expectations count on the sheet's loop on this thread
  // delivering every posted message.
  log_.react = [&](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == kFrameMessage) ++delivered;
    return FALSE;
  };
  std::thread person;
  std::atomic<bool> personDone{false};
  vireo::testing::SetModalLoopHook([&](HWND sheet) {
    // Joined before the hook returns, so all 50 posts are queued before the sheet's loop resumes,
    // even though the owner is disabled.
    std::thread poster([&] {
      for (int i = 0; i < 50; ++i) PostMessageA(dialog_, kFrameMessage, 1, 1);
    });
    poster.join();
    // The click comes from another thread and waits for this thread's loop,
    // which runs once the hook returns.
    HWND cancel = GetDlgItem(sheet, IDCANCEL);
    // The Cancel handle is captured by value; the click blocks until this thread's loop handles
    // it, so it cannot run on this thread.
    person = std::thread([cancel, &personDone] {
      vireo::testing::Click(cancel);
      personDone = true;
    });
  });
  EXPECT_EQ(RunSheet(), 0);
  EXPECT_EQ(delivered.load(), 50);
  // The person's last wait ends when this thread's queue runs again.
  while (!personDone) {
    vireo::testing::ProcessPendingMessages();
    std::this_thread::yield();
  }
  person.join();
}

TEST_F(ModalTest, DialogBoxReturnsEndDialogResultAndKeepsTheQuitMessage) {
  Open();
  log_.react = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
    if (message == WM_COMMAND && LOWORD(wParam) == kSave) {
      // The 77 given to EndDialog becomes DialogBoxParamA's return value, checked below.
      EndDialog(dialog, 77);
      return TRUE;
    }
    return FALSE;
  };
  HWND box = nullptr;
  vireo::testing::SetModalLoopHook([&](HWND dialog) {
    box = dialog;
    EXPECT_FALSE(IsWindowEnabled(dialog_));
    vireo::testing::PressKey('S', vireo::testing::kAlt);
  });
  INT_PTR result = DialogBoxParamA(instance_, MAKEINTRESOURCEA(500), dialog_, LoggingProc, 0);
  EXPECT_EQ(result, 77);
  EXPECT_FALSE(IsWindow(box));
  EXPECT_TRUE(IsWindowEnabled(dialog_));
  // WM_QUIT met by a modal loop ends it and stays for the application's loop.
  vireo::testing::SetModalLoopHook([&](HWND) { PostQuitMessage(3); });
  DialogBoxParamA(instance_, MAKEINTRESOURCEA(500), dialog_, LoggingProc, 0);
  MSG msg;
  EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(ModalTest, MessageBoxesAreAnsweredFromTheScriptAndRecorded) {
  Open();
  // One scripted answer: the first box gets IDNO, and the later boxes are expected to return their
  // default buttons, OK and the third button, Cancel.
  vireo::testing::ScriptMessageBoxAnswers({IDNO});
  EXPECT_EQ(MessageBoxA(dialog_, "Replace?", "Save", MB_YESNO | MB_ICONWARNING), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Failed to preview Vireo!", nullptr, MB_OK | MB_ICONWARNING),
            IDOK);
  EXPECT_EQ(MessageBoxA(dialog_, "?", "q", MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
  auto records = vireo::testing::TakeMessageBoxRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].caption, "Save");
  EXPECT_EQ(records[0].answer, IDNO);
  // A null caption is recorded as "Error".
  EXPECT_EQ(records[1].caption, "Error") << "no caption given";
  EXPECT_EQ(records[1].text, "Failed to preview Vireo!");
  EXPECT_EQ(records[1].owner, nullptr);
  EXPECT_EQ(records[1].type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
  EXPECT_TRUE(IsWindowEnabled(dialog_));
  // Messages already posted are delivered while the box is up.
  std::vector<std::string> order;
  log_.react = [&](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == kFrameMessage) order.push_back("frame");
    return FALSE;
  };
  // Posted before the box opens; the order checks that the box's loop delivers it before
  // MessageBoxA returns.
  PostMessageA(dialog_, kFrameMessage, 1, 1);
  MessageBoxA(dialog_, "x", nullptr, MB_OK);
  order.push_back("box returned");
  EXPECT_EQ(order, (std::vector<std::string>{"frame", "box returned"}));
}

}  // namespace
}  // namespace vireo::user_test
