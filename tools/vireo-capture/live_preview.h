// vireo-capture --show: a live preview window showing the frames as the
// sample grabber delivers them, and --screenshot: that window saved as a PNG
// file, as the display shows it (the Qt display, offscreen when there is no
// screen).
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vireo::capture {

class LivePreview {
 public:
  LivePreview() = default;
  LivePreview(const LivePreview&) = delete;
  LivePreview& operator=(const LivePreview&) = delete;
  ~LivePreview() { Close(); }

  // Opens the window for frames of `width` × `height` (shown at most 800
  // pixels wide) on a thread of its own, which runs its messages.
  bool Open(int width, int height, const std::string& title);
  // From the streaming thread: draws one BGR24 frame.
  void Show(const BYTE* bgr, int width, int height, bool bottomUp);
  // True once a person closed the window.
  bool Closed() const { return closed_.load(); }
  // Saves the window as shown.
  bool SaveScreenshot(const std::string& path);
  void Close();

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Run(int clientWidth, int clientHeight, std::string title);

  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
  std::atomic<bool> closed_{false};
  std::atomic<bool> opened_{false};
  std::mutex openMutex_;
  std::condition_variable openChanged_;
  int shownWidth_ = 0;
  int shownHeight_ = 0;
};

// Prepares the display for a screenshot before the first window exists: the
// Qt display, offscreen when there is no screen. False when it cannot load.
bool PrepareScreenshots();

}  // namespace vireo::capture
