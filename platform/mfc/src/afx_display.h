// Display options of an MFC program on this platform. The program entry
// takes them off the command line before the application sees it, as a
// window toolkit takes its own options:
//
//   --screenshot FILE.png   once the program's main window is up (and has
//                           shown N pictures, below), save it as the display
//                           shows it, then close it as its close box does;
//                           the Qt display is used, offscreen without a screen
//   --screenshot-frames N   wait for N pictures drawn into the main window
//                           (a video area's frames) first; default 0
//   --screenshot-window CAPTION
//                           save the program's window with this caption
//                           instead (a dialog the program opens), once it is
//                           up; the main window is closed all the same
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vireo::mfc {

struct DisplayOptions {
  std::string screenshot;  // empty: none
  int frames = 0;
  std::string window;  // caption of the window to save; empty: the main window
};

// Removes the display options from argv (and lowers *argc). False with a
// message in `error` on a mistake.
bool TakeDisplayOptions(int* argc, char** argv, DisplayOptions* options, std::string* error);

// Waits on a thread of its own for the main window and its pictures, saves
// the screenshot and closes the window.
class ScreenshotWatch {
 public:
  ScreenshotWatch() = default;
  ScreenshotWatch(const ScreenshotWatch&) = delete;
  ScreenshotWatch& operator=(const ScreenshotWatch&) = delete;
  ~ScreenshotWatch() { Finish(); }

  // False when no display that draws can be had.
  bool Start(const DisplayOptions& options);
  // Stops waiting (the program is ending) and says whether the screenshot
  // was saved; prints why not on standard error.
  bool Finish();

 private:
  void Run();
  // Sleeps a little; false when told to stop.
  bool Pause();

  DisplayOptions options_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable stopChanged_;
  bool stop_ = false;
  std::atomic<bool> saved_{false};
  std::string failure_;  // written by the thread, read after it ended
  bool finished_ = false;
};

}  // namespace vireo::mfc
