// vireo-scan --ui: the source's own dialog (live preview, resolution,
// RGB/BGR, Settings, Capture) driven by --action steps as a person would
// use it. The steps run on a thread of their own (the person) while the
// application's thread runs its message loop, so they see and do what a
// person sees and does: wait for the preview, pick a size, open the
// settings sheet and change it, take screenshots, press Capture.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace vireo::scan {

// One scripted step.
struct UiStep {
  enum class Kind {
    kWait,        // let frames flow for `value` milliseconds
    kClick,       // click the control `target` (caption or id) of the dialog or the sheet
    kSettings,    // open the settings sheet (the dialog's Settings button)
    kSize,        // pick resolution `value` (0, 1, 2) and wait for its first frame
    kSlider,      // drag the settings page's slider `target` to `value`
    kType,        // type `text` into the settings page's edit box of row `target`
    kOk,          // close the settings sheet with OK
    kCancel,      // close the settings sheet with Cancel
    kClose,       // the dialog's close box: ask the application to close the source
    kScreenshot,  // save the settings sheet when it is open, else the dialog, as PNG `text`
  };
  Kind kind = Kind::kWait;
  std::string target;
  std::string text;
  long value = 0;
};

// Reads one step; on failure `error` says why.
bool ParseUiStep(const std::string& text, UiStep& step, std::string& error);

// The usage lines of --ui, --action and --screenshot.
void PrintUiUsage(std::FILE* out);

// The person. Start() runs the steps on a thread of its own: first it waits
// for the preview's first frame (Capture enabled) and `settleMs` more (the
// automatic exposure settles), takes the screenshot `screenshot` when one
// is asked for, then runs the steps in order. When it has finished it posts
// `doneMessage` to the application window, wParam 1 when every step
// worked, 0 when one failed (with a message on stderr). Conditions a step
// waits for (a control enabled, the sheet open) are given `timeoutSeconds`.
class UiScript {
 public:
  UiScript(HWND application, std::vector<UiStep> steps, std::string screenshot, DWORD settleMs,
           int timeoutSeconds, std::FILE* out)
      : application_(application),
        steps_(std::move(steps)),
        screenshot_(std::move(screenshot)),
        settleMs_(settleMs),
        timeoutSeconds_(timeoutSeconds),
        out_(out) {}
  ~UiScript() { Join(); }
  UiScript(const UiScript&) = delete;
  UiScript& operator=(const UiScript&) = delete;

  void Start(UINT doneMessage, UINT syncMessage);
  // Asks the person to stop before the next step (and out of any wait).
  void Stop() { stop_.store(true); }
  bool Finished() const { return finished_.load(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // The application thread's answer to a sync message (its wParam).
  void Synced(WPARAM id) { synced_.store(static_cast<long>(id)); }

 private:
  bool Run();
  bool Step(const UiStep& step);
  // Waits until `done` or the time allowed for a step; false on stop or
  // time out.
  template <typename Done>
  bool WaitUntil(Done&& done, DWORD ms);
  bool Pause(DWORD ms);
  // Returns once the application thread has handled every input queued
  // before the call (its loop, or a modal loop inside it, handled a message
  // posted after them).
  void Sync();
  HWND SourceDialog() const;
  HWND Sheet(HWND dialog) const;
  HWND SettingsPage(HWND sheet) const;
  HWND FindTarget(const std::string& target, HWND dialog, HWND sheet) const;
  bool Fail(const std::string& message);

  HWND application_;
  std::vector<UiStep> steps_;
  std::string screenshot_;
  DWORD settleMs_;
  int timeoutSeconds_;
  std::FILE* out_;
  UINT syncMessage_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::atomic<long> synced_{0};
  long nextSync_ = 0;
};

}  // namespace vireo::scan
