/*
 * Turns text steps into UiStep values and then plays them, on a worker thread, against the source
 * dialog as a person would. ParseUiStep checks each step's verb and argument count and fills the
 * step's kind, value, target and text. Start runs Run on that thread: Run waits for the dialog and
 * its first preview frame, takes the optional screenshot and then passes each step to Step. Step
 * finds the dialog and any settings sheet again for every step, acts through the testing helpers
 * and calls Sync. Sync posts syncMessage_ to the application window and waits until synced_
 * reaches the posted id. Setting stop_ ends every wait and suppresses error output.
 */
#include "tools/vireo-scan/ui_script.h"

#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "script_words.h"
#include "settingspage/setup_page_ids.h"
#include "vireo/testing/user_testing.h"
#include "vireo/user/display_backend.h"

namespace vireo::scan {
namespace {

namespace ut = vireo::testing;

// The source dialog's controls.
constexpr int kResolutionList = 1132;
// FindTarget maps button names onto these ids, and SourceDialog recognises the dialog by its
// Capture and Preview controls.
constexpr int kCaptureButton = 1134;
constexpr int kSettingsButton = 1135;
constexpr int kRgbBgrBox = 1136;
constexpr int kPreviewButton = 1137;

using vireo::tools::Lower;
using vireo::tools::ParseNumber;
using vireo::tools::SplitWords;

// The list's entries are the video sizes in this order.
bool ParseSize(const std::string& text, long& index) {
  // The position in this array is the list index that Step passes to PickComboEntry.
  static const char* const kSizes[] = {"2048x1536", "1024x768", "640x480"};
  // As typed, or as the list shows it ("640 * 480").
  std::string size;
  // For example, "640 * 480" is lowered, '*' becomes 'x' and the spaces are dropped, which gives
  // "640x480" and index 2.
  for (char c : Lower(text)) {
    if (c == '*') c = 'x';
    if (c != ' ') size += c;
  }
  for (long i = 0; i < 3; ++i) {
    if (size == kSizes[i]) {
      index = i;
      return true;
    }
  }
  // Otherwise the original text must be a plain list index from 0 to 2.
  return ParseNumber(text, 0, 2, index);
}

}  // namespace

// The verb matches in any case, and a failure returns false with error set. For example, "slider
// Gamma 300" gives kSlider with target "Gamma" and value 300.
bool ParseUiStep(const std::string& text, UiStep& step, std::string& error) {
  std::vector<std::string> words;
  if (!SplitWords(text, words, error)) return false;
  if (words.empty()) {
    error = "the step is empty";
    return false;
  }
  // The step is reset, so fields from an earlier parse into the same object cannot leak into this
  // kind.
  step = UiStep{};
  const std::string verb = Lower(words[0]);
  const size_t arguments = words.size() - 1;
  // The argument count must match exactly; otherwise error shows the expected form.
  auto wants = [&](size_t count, const char* form) {
    if (arguments == count) return true;
    error = std::string("write it as '") + form + "'";
    return false;
  };
  using Kind = UiStep::Kind;
  if (verb == "wait") {
    if (!wants(1, "wait MILLISECONDS")) return false;
    step.kind = Kind::kWait;
    if (!ParseNumber(words[1], 0, 600000, step.value)) {
      error = "wait wants milliseconds from 0 to 600000, not '" + words[1] + "'";
      return false;
    }
    return true;
  }
  if (verb == "click") {
    if (!wants(1, "click CAPTION")) return false;
    step.kind = Kind::kClick;
    step.target = words[1];
    return true;
  }
  if (verb == "size") {
    if (!wants(1, "size WIDTHxHEIGHT")) return false;
    step.kind = Kind::kSize;
    if (!ParseSize(words[1], step.value)) {
      error = "the size is 2048x1536, 1024x768 or 640x480 (or 0, 1, 2), not '" + words[1] + "'";
      return false;
    }
    return true;
  }
  if (verb == "slider" || verb == "type") {
    // Both verbs take a row name and one more word. The row is checked here, and Step uses the row
    // it finds again without testing it for null.
    if (!wants(2, verb == "slider" ? "slider NAME POSITION" : "type NAME TEXT")) return false;
    step.kind = verb == "slider" ? Kind::kSlider : Kind::kType;
    step.target = words[1];
    if (vireo::tools::FindSettingsRow(step.target) == nullptr) {
      error = "no settings row '" + words[1] +
              "' (Gamma, Contrast, Saturation, Target, ExpTime, Gain, R, G, B)";
      return false;
    }
    if (step.kind == Kind::kSlider) {
      if (!ParseNumber(words[2], 0, 65535, step.value)) {
        error = "the slider position '" + words[2] + "' is not a number from 0 to 65535";
        return false;
      }
    } else {
      step.text = words[2];
    }
    return true;
  }
  if (verb == "screenshot") {
    if (!wants(1, "screenshot FILE.png")) return false;
    step.kind = Kind::kScreenshot;
    step.text = words[1];
    return true;
  }
  if (verb == "settings" || verb == "ok" || verb == "cancel" || verb == "close") {
    // These verbs take no arguments, so the verb alone is the form shown in the error, for example
    // "write it as 'ok'".
    if (!wants(0, verb.c_str())) return false;
    step.kind = verb == "settings" ? Kind::kSettings
                : verb == "ok"     ? Kind::kOk
                : verb == "cancel" ? Kind::kCancel
                                   : Kind::kClose;
    return true;
  }
  // The error quotes the verb as typed, not lowered.
  error = "unknown step '" + words[0] +
          "' (wait, click, size, settings, slider, type, ok, cancel, close, screenshot)";
  return false;
}

void PrintUiUsage(std::FILE* out) {
  std::fprintf(
      out,
      "  --ui                 enable the source with its dialog (live preview, resolution,\n"
      "                       RGB/BGR, Settings, Capture); Capture transfers the picture\n"
      "  --action STEP        with --ui, one step of a person's use of the dialog, in order;\n"
      "                       they start once the preview shows frames and --delay has passed:\n"
      "                         click CAPTION      click a button or check box (Capture,\n"
      "                                            Settings, RGB/BGR, a control id ...)\n"
      "                         size WxH           pick a resolution, wait for its first frame\n"
      "                         settings           open the settings sheet\n"
      "                         slider NAME POS    drag a slider of the sheet (Gamma, Contrast,\n"
      "                                            Saturation, Target, ExpTime, Gain, R, G, B)\n"
      "                         type NAME TEXT     type into that row's edit box\n"
      "                         ok | cancel        close the settings sheet\n"
      "                         wait MS            let frames flow\n"
      "                         screenshot FILE    save the sheet, or the dialog, as PNG\n"
      "                         close              the dialog's close box (no picture)\n"
      "                       Without steps a person uses the dialog (needs a display).\n"
      "  --screenshot FILE    with --ui, save the dialog with its live preview as PNG before\n"
      "                       the steps (with or without a screen)\n"
      "  --no-callback        notifications through the message loop, not a callback\n");
}

// ------------------------------------------------------------ the person

void UiScript::Start(UINT doneMessage, UINT syncMessage) {
  // syncMessage_ is set before the thread starts, so Sync on the thread uses it.
  syncMessage_ = syncMessage;
  thread_ = std::thread([this, doneMessage] {
    const bool ok = Run();
    // finished_ is stored before the done message is posted, so its receiver can already see it.
    // wParam is 1 on success and 0 on failure.
    finished_.store(true);
    PostMessageA(application_, doneMessage, ok ? 1 : 0, 0);
  });
}

bool UiScript::Fail(const std::string& message) {
  // While stopping, errors are not printed, but the step still fails.
  if (!stop_.load()) std::fprintf(stderr, "vireo-scan: %s\n", message.c_str());
  return false;
}

// Polls every 5 ms. The unsigned tick difference stays correct across a GetTickCount wraparound.
// With ms 0 it returns at once, false only if stop_ is set.
bool UiScript::Pause(DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    if (stop_.load()) return false;
    Sleep(5);
  }
  return !stop_.load();
}

template <typename Done>
bool UiScript::WaitUntil(Done&& done, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (stop_.load()) return false;
    if (done()) return true;
    if (GetTickCount() - start >= ms) return false;
    Sleep(10);
  }
}

void UiScript::Sync() {
  // Ids rise from 1 with each call. There is no timeout; only stop_ ends the wait early.
  const long id = ++nextSync_;
  PostMessageA(application_, syncMessage_, static_cast<WPARAM>(id), 0);
  while (!stop_.load() && synced_.load() < id) Sleep(2);
}

// Returns the first visible top-level window that has both a Capture and a Preview control.
HWND UiScript::SourceDialog() const {
  for (HWND window : vireo::user::AllWindows()) {
    std::optional<vireo::user::WindowSnapshot> shot = vireo::user::SnapshotWindow(window);
    if (!shot || shot->parent != nullptr || !shot->visible) continue;
    if (GetDlgItem(window, kCaptureButton) != NULL && GetDlgItem(window, kPreviewButton) != NULL) {
      return window;
    }
  }
  return NULL;
}

// The sheet is the first visible top-level window owned by the dialog.
HWND UiScript::Sheet(HWND dialog) const {
  if (dialog == NULL) return NULL;
  for (HWND window : vireo::user::AllWindows()) {
    std::optional<vireo::user::WindowSnapshot> shot = vireo::user::SnapshotWindow(window);
    if (shot && shot->parent == nullptr && shot->owner == dialog && shot->visible) return window;
  }
  return NULL;
}

// The page is a window with a gamma slider child whose chain of parents reaches the sheet.
HWND UiScript::SettingsPage(HWND sheet) const {
  if (sheet == NULL) return NULL;
  for (HWND window : vireo::user::AllWindows()) {
    if (GetDlgItem(window, IDC_GAMMA_SLIDER) == NULL) continue;
    for (HWND up = GetParent(window); up != NULL; up = GetParent(up)) {
      if (up == sheet) return window;
    }
  }
  return NULL;
}

HWND UiScript::FindTarget(const std::string& target, HWND dialog, HWND sheet) const {
  long id = 0;
  // A target that parses as a number from 0 to 65535 is taken as a control id. Otherwise it is
  // looked up by caption.
  const bool numeric = ParseNumber(target, 0, 65535, id);
  if (sheet != NULL) {
    // The sheet is modal: only its controls can be reached.
    HWND page = SettingsPage(sheet);
    // The page is searched before the sheet, so a row's controls win over the sheet's own buttons,
    // such as OK and Cancel.
    for (HWND scope : {page, sheet}) {
      if (scope == NULL) continue;
      HWND control =
          numeric ? GetDlgItem(scope, static_cast<int>(id)) : ut::FindControlByText(scope, target);
      if (control != NULL) return control;
    }
    return NULL;
  }
  if (dialog == NULL) return NULL;
  // The dialog's buttons by their English names, whatever the language.
  const std::string name = Lower(target);
  if (name == "capture") return GetDlgItem(dialog, kCaptureButton);
  if (name == "settings" || name == "settings...") return GetDlgItem(dialog, kSettingsButton);
  if (name == "rgb/bgr" || name == "rgb" || name == "bgr") return GetDlgItem(dialog, kRgbBgrBox);
  return numeric ? GetDlgItem(dialog, static_cast<int>(id)) : ut::FindControlByText(dialog, target);
}

bool UiScript::Run() {
  const DWORD limit = static_cast<DWORD>(timeoutSeconds_) * 1000;
  HWND dialog = NULL;
  // The lambda stores the window in dialog, so after success dialog holds it.
  if (!WaitUntil([&] { return (dialog = SourceDialog()) != NULL; }, limit)) {
    return Fail("the source shows no dialog");
  }
  // Capture is enabled by the preview's first frame.
  if (!WaitUntil([&] { return ut::IsEffectivelyEnabled(GetDlgItem(dialog, kCaptureButton)); },
                 limit)) {
    return Fail("the source's preview shows no picture (is the camera there?)");
  }
  std::fprintf(out_, "preview running\n");
  // settleMs_ gives the preview time before the first step. A stop during this pause ends the run.
  if (!Pause(settleMs_)) return false;
  // The --screenshot file runs through Step as an ordinary screenshot step, ahead of the listed
  // steps.
  if (!screenshot_.empty()) {
    UiStep shot;
    shot.kind = UiStep::Kind::kScreenshot;
    shot.text = screenshot_;
    if (!Step(shot)) return false;
  }
  for (const UiStep& step : steps_) {
    if (stop_.load()) return false;
    if (!Step(step)) return false;
  }
  return true;
}

bool UiScript::Step(const UiStep& step) {
  using Kind = UiStep::Kind;
  const DWORD limit = static_cast<DWORD>(timeoutSeconds_) * 1000;
  // Both windows are looked up again for every step, because the previous step may have opened or
  // closed the sheet.
  HWND dialog = SourceDialog();
  if (dialog == NULL) return Fail("the source's dialog is gone");
  HWND sheet = Sheet(dialog);
  switch (step.kind) {
    case Kind::kWait:
      return Pause(static_cast<DWORD>(step.value));
    case Kind::kSettings:
    case Kind::kClick: {
      // "settings" is treated as a click on the Settings button. With a sheet open, FindTarget
      // looks for that caption on the sheet instead.
      const std::string target = step.kind == Kind::kSettings ? "settings" : step.target;
      HWND control = FindTarget(target, dialog, sheet);
      if (control == NULL) {
        return Fail("no control '" + target + "' on the " + (sheet ? "settings sheet" : "dialog"));
      }
      // Capture, for one, is enabled only once the preview has a frame.
      if (!WaitUntil([&] { return ut::IsEffectivelyEnabled(control); }, limit)) {
        return Fail("'" + target + "' stays disabled");
      }
      ut::Click(control);
      Sync();
      std::fprintf(out_, "clicked %s\n", target.c_str());
      // Only a Settings click made from the dialog waits for the page to appear. It then syncs
      // again, so a following slider or type step finds the page.
      if (sheet == NULL && control == GetDlgItem(dialog, kSettingsButton)) {
        if (!WaitUntil([&] { return SettingsPage(Sheet(dialog)) != NULL; }, limit)) {
          return Fail("Settings opened no sheet");
        }
        Sync();
      }
      return true;
    }
    case Kind::kSize: {
      // The resolution list belongs to the dialog, which the modal sheet blocks.
      if (sheet != NULL) return Fail("the settings sheet is open; close it first (ok)");
      // The Capture handle is taken before the change, so the wait below watches the same button
      // go disabled and then enabled again.
      HWND capture = GetDlgItem(dialog, kCaptureButton);
      ut::PickComboEntry(GetDlgItem(dialog, kResolutionList), static_cast<int>(step.value));
      // The change disables Capture until the first frame of the new size.
      Sync();
      if (!WaitUntil([&] { return ut::IsEffectivelyEnabled(capture); }, limit)) {
        return Fail("no picture in the new size");
      }
      std::fprintf(out_, "size %s\n", ut::ControlText(GetDlgItem(dialog, kResolutionList)).c_str());
      return true;
    }
    case Kind::kSlider:
    case Kind::kType: {
      HWND page = SettingsPage(sheet);
      if (page == NULL) return Fail("'" + step.target + "' needs the settings sheet (settings)");
      const vireo::settingspage::NumberControls* row = vireo::tools::FindSettingsRow(step.target);
      // The row found in ParseUiStep's check gives either the slider id or the edit id.
      HWND control = GetDlgItem(page, step.kind == Kind::kSlider ? row->slider : row->edit);
      // A disabled control is reported and not forced.
      if (!ut::IsEffectivelyEnabled(control)) {
        return Fail("'" + step.target +
                    "' is disabled (automatic exposure or colour enhancement decides)");
      }
      if (step.kind == Kind::kSlider) {
        ut::DragSlider(control, static_cast<int>(step.value));
      } else {
        ut::TypeText(control, step.text);
      }
      Sync();
      std::fprintf(out_, "%s %s: now %s\n", step.kind == Kind::kSlider ? "slider" : "typed",
                   step.target.c_str(), ut::ControlText(GetDlgItem(page, row->edit)).c_str());
      return true;
    }
    case Kind::kOk:
    case Kind::kCancel: {
      if (sheet == NULL) return Fail("no settings sheet is open");
      ut::Click(GetDlgItem(sheet, step.kind == Kind::kOk ? IDOK : IDCANCEL));
      // The step succeeds once the sheet's handle is no longer a window, or fails after the
      // timeout.
      if (!WaitUntil([&] { return !IsWindow(sheet); }, limit)) {
        return Fail("the settings sheet does not close");
      }
      Sync();
      std::fprintf(out_, "settings sheet closed (%s)\n", step.kind == Kind::kOk ? "OK" : "Cancel");
      return true;
    }
    case Kind::kClose:
      if (sheet != NULL) return Fail("the settings sheet is open; close it first (ok)");
      // Closing through the close box ends the dialog without a picture. The step does not wait
      // for the dialog to go away.
      ut::PressCloseBox(dialog);
      Sync();
      return true;
    case Kind::kScreenshot: {
      // Syncing first lets the application handle pending messages before the window is saved.
      Sync();
      // An open sheet is saved instead of the dialog.
      HWND window = sheet != NULL ? sheet : dialog;
      if (!vireo::user::SaveWindowScreenshot(window, step.text)) {
        return Fail("the screenshot " + step.text +
                    " could not be saved (it needs the Qt display, libvireo_user_qt.so)");
      }
      std::fprintf(out_, "screenshot of the %s: %s\n", sheet != NULL ? "settings sheet" : "dialog",
                   step.text.c_str());
      return true;
    }
  }
  // Reached only for a kind that no case above handles.
  return false;
}

}  // namespace vireo::scan
