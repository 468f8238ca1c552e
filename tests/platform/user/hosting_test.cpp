// Child pages hosted in a frame (as a property frame hosts pages), the
// window tree's life cycle, and messages across threads.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "dialog_fixture.h"
#include "vireo/user/display_backend.h"

namespace vireo::user_test {
namespace {

// Ids of windows that reached WM_DESTROY through FrameProc, in order; the destruction test clears
// it first.
std::vector<UINT> destroyed;

LRESULT CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The id names each window: the test gives the popups ids through GWLP_ID and the child through
  // its hMenu argument.
  if (message == WM_DESTROY) destroyed.push_back(static_cast<UINT>(GetDlgCtrlID(hwnd)));
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(DialogTest, ChildPageInAFrameJoinsTheFramesNavigation) {
  // Dialog 502 holds only OK and Cancel, so every other control id found later belongs to the
  // page.
  HWND frame = Open(502);  // a frame dialog with OK (default) and Cancel
  // 7 ends up in the page's DWLP_USER, so its events differ from the frame's, which carry 0x5EED.
  HWND page = CreateDialogParamA(instance_, MAKEINTRESOURCEA(501), frame, LoggingProc, 7);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(GetParent(page), frame);
  EXPECT_TRUE(GetWindowLongA(page, GWL_STYLE) & WS_CHILD);
  // DS_CONTROL gives the page WS_EX_CONTROLPARENT, which lets dialog navigation step into its
  // controls.
  EXPECT_TRUE(GetWindowLongA(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  EXPECT_FALSE(IsWindowVisible(page)) << "a page template without WS_VISIBLE waits for Show";
  SetWindowPos(page, nullptr, 4, 4, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  EXPECT_TRUE(IsWindowVisible(page));
  // Tab order runs through the frame's own controls and the page's.
  HWND pageEdit = GetDlgItem(page, kEdit);
  SetFocus(pageEdit);
  std::vector<HWND> seen;
  // Twenty presses exceed the eleven WS_TABSTOP controls of page and frame together, so a full
  // cycle fits.
  for (int i = 0; i < 20; ++i) {
    vireo::testing::PressKey(VK_TAB);
    seen.push_back(GetFocus());
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), GetDlgItem(frame, IDOK)), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), GetDlgItem(page, kSave)), seen.end());
  // Enter inside the page is the frame's default button.
  SetFocus(pageEdit);
  log_.Take();
  vireo::testing::PressKey(VK_RETURN);
  bool frameOk = false;
  for (const Event& e : log_.Of(WM_COMMAND)) frameOk |= e.id == IDOK && e.code == BN_CLICKED;
  EXPECT_TRUE(frameOk);
  // A page's controls notify the page, not the frame.
  log_.Take();
  vireo::testing::Click(GetDlgItem(page, kCheck));
  // Collects the user field of each dialog that logged the check box's BN_CLICKED, so a copy
  // reaching the frame would add 0x5EED.
  std::vector<LONG_PTR> receivers;
  for (const Event& e : log_.Of(WM_COMMAND)) {
    if (e.id == kCheck && e.code == BN_CLICKED) receivers.push_back(e.user);
  }
  EXPECT_EQ(receivers, std::vector<LONG_PTR>{7}) << "only the page (user data 7) hears it";
  DestroyWindow(page);
  EXPECT_FALSE(IsWindow(pageEdit));
  EXPECT_TRUE(IsWindow(frame));
}

TEST_F(DialogTest, DestroyingAWindowDestroysChildrenAndOwnedWindowsAndDropsItsMessages) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = FrameProc;
  wc.lpszClassName = "VireoTestFrame";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND owner = CreateWindowExA(0, "VireoTestFrame", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100,
                               nullptr, nullptr, nullptr, nullptr);
  // For a popup the hMenu argument is a menu, not an id, so ids 1 and 3 are set afterwards with
  // GWLP_ID.
  SetWindowLongPtrA(owner, GWLP_ID, 1);
  HWND child = CreateWindowExA(0, "VireoTestFrame", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, owner,
                               reinterpret_cast<HMENU>(2), nullptr, nullptr);
  // Passing the owner as the parent of a WS_POPUP window makes it the owner, which GW_OWNER
  // confirms.
  HWND owned = CreateWindowExA(0, "VireoTestFrame", "", WS_POPUP, 0, 0, 10, 10, owner, nullptr,
                               nullptr, nullptr);
  SetWindowLongPtrA(owned, GWLP_ID, 3);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
  destroyed.clear();
  // Queued for the child before the owner is destroyed, to check that the queue loses it.
  EXPECT_TRUE(PostMessageA(child, WM_USER, 0, 0));
  ASSERT_TRUE(DestroyWindow(owner));
  EXPECT_EQ(destroyed, (std::vector<UINT>{3, 1, 2})) << "owned first, then parent before child";
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(owned));
  EXPECT_FALSE(PostMessageA(child, WM_USER, 0, 0));
  MSG msg;
  // A null window filter would find a WM_USER for any window of the thread, so an empty result
  // means the child's message was removed.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE))
      << "a message posted before the window went is dropped";
  UnregisterClassA("VireoTestFrame", nullptr);
}

TEST_F(DialogTest, DisabledControlsStillPaintAndTakeSentAndPostedMessages) {
  Open();
  EnableWindow(Item(kEdit), FALSE);
  EXPECT_FALSE(IsWindowEnabled(Item(kEdit)));
  EXPECT_FALSE(vireo::testing::IsEffectivelyEnabled(Item(kEdit)));
  // SetDlgItemInt sends WM_SETTEXT, which a disabled edit still handles.
  SetDlgItemInt(dialog_, kEdit, 5, FALSE);
  EXPECT_EQ(vireo::testing::ControlText(Item(kEdit)), "5");
  // The string literal has static storage, so its pointer stays valid until the posted WM_SETTEXT
  // is processed.
  PostMessageA(Item(kEdit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("6"));
  vireo::testing::ProcessPendingMessages();
  EXPECT_EQ(vireo::testing::ControlText(Item(kEdit)), "6");
  // Typed input does not reach it.
  vireo::testing::TypeText(Item(kEdit), "9");
  EXPECT_EQ(vireo::testing::ControlText(Item(kEdit)), "6");
  // Hidden parent: the control reads hidden.
  ShowWindow(dialog_, SW_HIDE);
  EXPECT_FALSE(vireo::testing::IsEffectivelyVisible(Item(kEdit)));
  // Only the parent is hidden; the edit's own WS_VISIBLE bit stays set, so the effective
  // visibility above comes from the parent.
  EXPECT_TRUE(GetWindowLongA(Item(kEdit), GWL_STYLE) & WS_VISIBLE);
}

// Another thread reads and writes a dialog's controls (SendMessage runs on
// the owning thread) and posts to it, while the owner runs its loop.
TEST_F(DialogTest, SendMessageFromAnotherThreadRunsOnTheOwningThread) {
  Open();
  DWORD uiThread = GetCurrentThreadId();
  std::atomic<DWORD> ranOn{0};
  // react runs inside LoggingProc on whichever thread runs the dialog procedure, so ranOn names
  // the thread that handled the edit's EN_CHANGE.
  log_.react = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
    if (message == WM_COMMAND && LOWORD(wParam) == kEdit && HIWORD(wParam) == EN_CHANGE) {
      ranOn = GetCurrentThreadId();
    }
    // The worker posts WM_USER + 7 last, so the quit ends the loop only after its sends have been
    // answered.
    if (message == WM_USER + 7) PostQuitMessage(0);
    return FALSE;
  };
  std::string read;
  // The worker's SetDlgItemInt and ControlText go to a window of the main thread and wait until
  // that thread, blocked in GetMessageA below, handles them.
  std::thread worker([&] {
    SetDlgItemInt(dialog_, kEdit, 321, FALSE);
    read = vireo::testing::ControlText(GetDlgItem(dialog_, kEdit));
    PostMessageA(dialog_, WM_USER + 7, 0, 0);
  });
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    // As in a modeless dialog's loop, IsDialogMessageA gets each message first and handles the
    // dialog's keyboard messages itself.
    if (!IsDialogMessageA(dialog_, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  worker.join();
  EXPECT_EQ(read, "321");
  EXPECT_EQ(ranOn.load(), uiThread);
}

}  // namespace
}  // namespace vireo::user_test

namespace vireo::user_test {
namespace {

// A display back end sees every change and feeds a person's clicks through
// the same input path the tests use.
class RecordingBackend : public vireo::user::DisplayBackend {
 public:
  void WindowCreated(HWND window) override { created.push_back(window); }
  void WindowDestroyed(HWND window) override { gone.push_back(window); }
  void WindowChanged(HWND window, unsigned changes) override {
    if (changes & vireo::user::kChangeText) texts.push_back(window);
  }
  void SurfaceChanged(HWND window, const RECT&) override { ++surfaces; }
  std::optional<int> MessageBox(HWND, const std::string& text, const std::string&, UINT) override {
    boxes.push_back(text);
    // Every box is answered IDCANCEL, so MessageBoxA below returns that without anyone clicking.
    return IDCANCEL;
  }
  std::optional<std::string> FileDialog(HWND, const std::string&, bool) override {
    return std::string();  // the person cancelled
  }
  std::vector<HWND> created, gone, texts;
  std::vector<std::string> boxes;
  int surfaces = 0;
};

TEST_F(DialogTest, DisplayBackEndMirrorsWindowsAndAnswersForThePerson) {
  RecordingBackend backend;
  // Installed before Open so the dialog's creation is seen; it must be removed with
  // SetDisplayBackend(nullptr) before this local object goes out of scope.
  vireo::user::SetDisplayBackend(&backend);
  Open();
  EXPECT_NE(std::find(backend.created.begin(), backend.created.end(), dialog_),
            backend.created.end());
  EXPECT_GT(backend.surfaces, 0) << "painting reached the back end";
  SetDlgItemTextA(dialog_, kPlainEdit, "x");
  EXPECT_NE(std::find(backend.texts.begin(), backend.texts.end(), Item(kPlainEdit)),
            backend.texts.end());
  // The snapshot gives the control's class, text and rectangle, and the click point is taken at
  // the rectangle's centre.
  auto snapshot = vireo::user::SnapshotWindow(Item(kCheck));
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->className, "Button");
  EXPECT_EQ(snapshot->text, "Color &Enhancement");
  // The person's click arrives as input at a screen point.
  POINT centre{(snapshot->window.left + snapshot->window.right) / 2,
               (snapshot->window.top + snapshot->window.bottom) / 2};
  // A down and an up at the same point make a click, which turns the unchecked auto check box to
  // checked.
  EXPECT_TRUE(vireo::user::InjectInput({vireo::user::InputEvent::kMouseDown, centre}));
  EXPECT_TRUE(vireo::user::InjectInput({vireo::user::InputEvent::kMouseUp, centre}));
  vireo::testing::ProcessPendingMessages();
  EXPECT_EQ(vireo::testing::CheckState(Item(kCheck)), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(MessageBoxA(dialog_, "Shown", nullptr, MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(backend.boxes, std::vector<std::string>{"Shown"});
  // The handle is kept before DestroyWindow, since GetDlgItem cannot find the control afterwards.
  HWND check = Item(kCheck);
  DestroyWindow(dialog_);
  EXPECT_NE(std::find(backend.gone.begin(), backend.gone.end(), check), backend.gone.end());
  vireo::user::SetDisplayBackend(nullptr);
}

}  // namespace
}  // namespace vireo::user_test

namespace vireo::user_test {
namespace {

TEST_F(DialogTest, SystemMenuItemsReachTheWindowAsSystemCommands) {
  Open();
  HMENU menu = GetSystemMenu(dialog_, FALSE);
  ASSERT_NE(menu, nullptr);
  int before = GetMenuItemCount(menu);
  ASSERT_TRUE(AppendMenuA(menu, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 16, "About Demo..."));
  EXPECT_EQ(GetMenuItemCount(menu), before + 2);
  char text[64];
  // 13 is the length of "About Demo..." without the terminating null.
  EXPECT_EQ(GetMenuStringA(menu, 16, text, sizeof text, MF_BYCOMMAND), 13);
  EXPECT_STREQ(text, "About Demo...");
  std::vector<WPARAM> commands;
  log_.react = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
    if (message == WM_SYSCOMMAND) commands.push_back(wParam);
    return FALSE;
  };
  vireo::testing::ChooseSystemMenuItem(dialog_, 16);
  // 17 is not in the menu, so it yields no WM_SYSCOMMAND and the list holds only 16 and SC_CLOSE.
  vireo::testing::ChooseSystemMenuItem(dialog_, 17);  // not in the menu
  vireo::testing::ChooseSystemMenuItem(dialog_, SC_CLOSE);
  EXPECT_EQ(commands, (std::vector<WPARAM>{16, SC_CLOSE}));
  bool cancel = false;
  // react returns FALSE for SC_CLOSE, so default handling turns it into IDCANCEL; nothing in
  // LoggingProc ends the dialog, so it survives.
  for (const Event& e : log_.Of(WM_COMMAND)) cancel |= e.id == IDCANCEL;
  EXPECT_TRUE(cancel) << "the menu's Close goes the close box's way";
  EXPECT_TRUE(IsWindow(dialog_));
}

}  // namespace
}  // namespace vireo::user_test
