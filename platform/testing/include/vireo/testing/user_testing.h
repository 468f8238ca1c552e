// Driving windows and dialogs as a person does, and reading what they show.
// For tests and tools only.
//
// Every action produces the input messages a person's action would (mouse
// down/move/up, key down/char/up) through the owning thread's queue, then
// waits until that input has been handled:
//  - called on the thread that owns the window, it runs the thread's
//    messages as an application loop does (IsDialogMessage for dialogs,
//    TranslateMessage, DispatchMessage) until the queue is empty;
//  - called on another thread, it returns once the owning thread's own loop
//    (GetMessage/PeekMessage in the application, a modal dialog, property
//    sheet or message box) has taken everything it queued.
// A test that opens a modal loop on its own thread drives it from a modal
// hook (SetModalLoopHook) or from another thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#define VIREO_USER_TESTING_API __attribute__((visibility("default")))

namespace vireo::testing {

// ------------------------------------------------------------ screen
// Screen size and work area (the screen without the task bar). Default
// 1920 × 1080 with a work area of 0, 0, 1920, 1040.
VIREO_USER_TESTING_API void SetScreenMetrics(int width, int height, const RECT& workArea);

// ------------------------------------------------------------ scripted answers
struct MessageBoxRecord {
  HWND owner;
  std::string text;
  std::string caption;  // "Error" when the caller gave none
  UINT type;
  int answer;
};
// Answers for the next message boxes, in order; when the script is empty a
// message box answers its default button (IDOK for MB_OK, MB_OKCANCEL …;
// IDYES for MB_YESNO …, the MB_DEFBUTTONn choice).
VIREO_USER_TESTING_API void ScriptMessageBoxAnswers(std::vector<int> answers);
// The message boxes shown since the last call (oldest first); clears them.
VIREO_USER_TESTING_API std::vector<MessageBoxRecord> TakeMessageBoxRecords();

struct FileDialogRecord {
  HWND owner;
  std::string title;
  std::vector<std::string> filter;  // description, pattern, description, pattern …
  std::string defaultExtension;
  DWORD flags;
  bool save;
};
// Answers for the next save/open dialogs: a path typed by the user, or
// nullopt for Cancel. When the script is empty a dialog is cancelled. The
// dialog applies its flags to the path as the real one does (default
// extension, overwrite prompt through a message box, folder must exist).
VIREO_USER_TESTING_API void ScriptFileDialogAnswers(
    std::vector<std::optional<std::string>> answers);
VIREO_USER_TESTING_API std::vector<FileDialogRecord> TakeFileDialogRecords();

// Called on the thread of a modal loop (DialogBoxParamA, PropertySheetA)
// each time one starts, with its window, after the window is shown and
// before the loop waits for messages. Null removes the hook.
VIREO_USER_TESTING_API void SetModalLoopHook(std::function<void(HWND)> hook);

// ------------------------------------------------------------ input
enum KeyModifier : unsigned { kNoModifier = 0, kShift = 1, kControl = 2, kAlt = 4 };

// Left click at the centre of `window` (a control), or at a screen point.
VIREO_USER_TESTING_API void Click(HWND window);
VIREO_USER_TESTING_API void ClickAt(POINT screenPoint);
// Gives `control` the keyboard focus as Tab does (an edit selects its whole
// text), then types `text` (UTF-8) character by character.
VIREO_USER_TESTING_API void TypeText(HWND control, std::string_view text);
// A key press (down, and up) to the focus window of `window`'s thread (null:
// the calling thread). VK_TAB, VK_RETURN, VK_ESCAPE, VK_UP …; with kAlt and a
// letter it is the Alt+mnemonic press.
VIREO_USER_TESTING_API void PressKey(UINT virtualKey, unsigned modifiers = kNoModifier,
                                     HWND window = nullptr);
// Drags the trackbar's thumb to the pixel nearest `position` (a
// TB_THUMBTRACK per move, TB_THUMBPOSITION and TB_ENDTRACK on release) and,
// when the range is finer than the pixels, finishes with arrow keys (TB_LINE…
// and TB_ENDTRACK each) as a person would.
VIREO_USER_TESTING_API void DragSlider(HWND trackbar, int position);
// Clicks the up (steps > 0) or down arrow of an up-down control |steps| times.
VIREO_USER_TESTING_API void StepUpDown(HWND upDown, int steps);
// Opens the drop-down list with a click and clicks entry `index`.
VIREO_USER_TESTING_API void PickComboEntry(HWND combo, int index);
// Clicks the close box of a top-level window's caption.
VIREO_USER_TESTING_API void PressCloseBox(HWND window);
// Picks item `id` of the window's system menu (SC_MINIMIZE, SC_CLOSE, an
// item added with AppendMenuA …): WM_SYSCOMMAND with that id, as the menu
// sends it. Nothing happens for a disabled window or an item not in the menu.
VIREO_USER_TESTING_API void ChooseSystemMenuItem(HWND window, UINT id);
// Runs the calling thread's queued messages as an application loop would,
// until none is left (WM_PAINT included).
VIREO_USER_TESTING_API void ProcessPendingMessages();

// ------------------------------------------------------------ reading
VIREO_USER_TESTING_API std::string ControlText(HWND window);
VIREO_USER_TESTING_API UINT CheckState(HWND button);
VIREO_USER_TESTING_API int TrackbarPosition(HWND trackbar);
// The window's own enabled / visible flags and those of its parents.
VIREO_USER_TESTING_API bool IsEffectivelyEnabled(HWND window);
VIREO_USER_TESTING_API bool IsEffectivelyVisible(HWND window);
// The window's client-area pixels (0x00RRGGBB, rows top-down).
VIREO_USER_TESTING_API std::vector<std::uint32_t> SurfacePixels(HWND window, int* width,
                                                                int* height);
VIREO_USER_TESTING_API std::uint32_t SurfacePixel(HWND window, int x, int y);
// Every top-level window of the calling thread that is visible, newest first.
VIREO_USER_TESTING_API std::vector<HWND> VisibleTopLevelWindows();
// The control with text `text` (mnemonic '&' ignored) among `dialog`'s
// descendants, or null.
VIREO_USER_TESTING_API HWND FindControlByText(HWND dialog, std::string_view text);

}  // namespace vireo::testing
