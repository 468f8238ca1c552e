/*
 * Takes the screenshot options off the command line. A worker thread then waits for the program's
 * main window, for the requested number of pictures in it, and optionally for a window with a
 * given caption. It saves that window's image to a file and closes the main window.
 * TakeDisplayOptions fills DisplayOptions first, and ScreenshotWatch::Start copies them, switches
 * the display and starts Run. Finish raises the stop flag that Pause waits on, joins the thread
 * and reports failure_ and saved_, which only Run writes. Every wait in Run polls in 10 ms steps
 * through Pause, so Finish ends it promptly.
 */
#include "afx_display.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vireo/user/display_backend.h"

namespace vireo::mfc {

namespace {

// How long the pictures may take once the window is up: a camera that
// never delivers must not keep a scripted run waiting for ever.
constexpr auto kPictureWait = std::chrono::seconds(60);

// Accepts only a whole decimal string in 0..100000: "12" gives 12, while "", "12x", "-1" and
// "100001" are refused and leave *value unchanged.
bool ParseCount(const char* text, int* value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > 100000) return false;
  *value = static_cast<int>(v);
  return true;
}

// The program's main window: its first visible top-level window that no
// other window owns.
HWND FindMainWindow() {
  for (HWND h : vireo::user::AllWindows()) {
    auto s = vireo::user::SnapshotWindow(h);
    if (s && !(s->style & WS_CHILD) && s->owner == nullptr && s->visible) return h;
  }
  return nullptr;
}

// The program's newest visible top-level window with this caption.
HWND FindWindowByCaption(const std::string& caption) {
  HWND found = nullptr;
  for (HWND h : vireo::user::AllWindows()) {
    auto s = vireo::user::SnapshotWindow(h);
    // Later matches overwrite earlier ones, so the result is the last match in AllWindows order.
    if (s && !(s->style & WS_CHILD) && s->visible && s->text == caption) found = h;
  }
  return found;
}

}  // namespace

bool TakeDisplayOptions(int* argc, char** argv, DisplayOptions* options, std::string* error) {
  // kept is the next free slot in argv. Slot 0, the program name, always stays, and unrecognised
  // arguments are moved down in place.
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const char* arg = argv[i];
    // value is the following argument, or null when arg is the last one; an option that consumes
    // it advances i past it.
    const char* value = i + 1 < *argc ? argv[i + 1] : nullptr;
    if (std::strcmp(arg, "--screenshot") == 0) {
      if (value == nullptr || value[0] == '\0') {
        *error = "--screenshot needs FILE.png";
        return false;
      }
      options->screenshot = value;
      ++i;
    } else if (std::strcmp(arg, "--screenshot-window") == 0) {
      if (value == nullptr || value[0] == '\0') {
        *error = "--screenshot-window needs the caption of a window";
        return false;
      }
      options->window = value;
      ++i;
    } else if (std::strcmp(arg, "--screenshot-frames") == 0) {
      // An empty value fails inside ParseCount, because strtol consumes nothing.
      if (value == nullptr || !ParseCount(value, &options->frames)) {
        *error = "--screenshot-frames needs a number of frames (0 or more)";
        return false;
      }
      ++i;
    } else {
      argv[kept++] = argv[i];
    }
  }
  // Checked after the loop so the options may come in any order: "--screenshot-frames 5
  // --screenshot a.png" passes, "--screenshot-frames 5" alone fails.
  if (options->screenshot.empty() && (options->frames != 0 || !options->window.empty())) {
    *error = "--screenshot-frames and --screenshot-window go with --screenshot FILE.png";
    return false;
  }
  // kept is at most *argc, so the terminating null lands in the original terminator's slot or
  // before it.
  argv[kept] = nullptr;
  *argc = kept;
  return true;
}

bool ScreenshotWatch::Start(const DisplayOptions& options) {
  options_ = options;
  // Before the first window, so that the display mirrors every one.
  if (vireo::user::UseQtDisplay() == nullptr) return false;
  // The thread captures this, so the watch must outlive it; the destructor's Finish joins it.
  thread_ = std::thread([this] { Run(); });
  return true;
}

bool ScreenshotWatch::Pause() {
  std::unique_lock lock(mutex_);
  // Waits up to 10 ms or until Finish sets stop_, and returns false only once stop_ is true.
  return !stopChanged_.wait_for(lock, std::chrono::milliseconds(10), [&] { return stop_; });
}

void ScreenshotWatch::Run() {
  HWND main = nullptr;
  while ((main = FindMainWindow()) == nullptr) {
    if (!Pause()) {
      failure_ = "the program showed no window";
      return;
    }
  }
  // One 60-second deadline, started when the main window exists, covers both the frame wait and
  // the caption wait.
  const auto deadline = std::chrono::steady_clock::now() + kPictureWait;
  // With frames 0 this loop is skipped at once.
  while (vireo::user::PicturesDrawn(main) < static_cast<std::uint64_t>(options_.frames)) {
    if (!IsWindow(main) || !Pause()) {
      failure_ =
          "the window closed before it showed " + std::to_string(options_.frames) + " frames";
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      failure_ = "the window showed no " + std::to_string(options_.frames) + " frames within " +
                 std::to_string(kPictureWait.count()) + " s";
      // Closing the main window as its close box would ends a scripted run instead of leaving it
      // hanging.
      PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
      return;
    }
  }
  HWND shown = main;
  if (!options_.window.empty()) {
    while ((shown = FindWindowByCaption(options_.window)) == nullptr) {
      if (!IsWindow(main) || !Pause()) {
        failure_ = "no window \"" + options_.window + "\" was shown";
        return;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        failure_ = "no window \"" + options_.window + "\" within " +
                   std::to_string(kPictureWait.count()) + " s";
        PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
      }
    }
  }
  // Returns once the program's thread takes messages again, so what it did
  // before (the windows' texts and controls) has reached the display.
  SendMessageA(main, WM_NULL, 0, 0);
  // Either window may have closed while SendMessageA waited for the program's thread.
  if (!IsWindow(main) || !IsWindow(shown)) {
    failure_ = "the window closed before the screenshot";
    return;
  }
  if (vireo::user::SaveWindowScreenshot(shown, options_.screenshot)) {
    saved_.store(true);
  } else {
    failure_ = "the file could not be written";
  }
  // The main window is closed after a failed write as well, so the program exits either way.
  PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool ScreenshotWatch::Finish() {
  // A second call, or one when no thread was started, only returns the earlier result and prints
  // nothing. This way the destructor's call adds nothing after an explicit Finish.
  if (finished_ || !thread_.joinable()) return saved_.load();
  {
    std::lock_guard lock(mutex_);
    // Setting stop_ under the mutex keeps Pause's predicate from missing it between its check and
    // its wait.
    stop_ = true;
  }
  stopChanged_.notify_all();
  thread_.join();
  finished_ = true;
  if (saved_.load()) {
    std::fprintf(stderr, "screenshot %s saved\n", options_.screenshot.c_str());
  } else {
    std::fprintf(stderr, "screenshot %s not saved: %s\n", options_.screenshot.c_str(),
                 failure_.c_str());
  }
  return saved_.load();
}

}  // namespace vireo::mfc
