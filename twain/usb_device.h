// CUSBDevice: the TWAIN module's camera object. It embeds the camera core
// with the module's profile, runs the preview thread that keeps the latest
// processed frame in a pool of three full-size buffers, and copies that
// frame into every transfer.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "camera/camera_core.h"
#include "camera/win32_objects.h"

// The private message the preview thread posts to the source dialog:
// (1, 1) a new latest frame, (0, 0) the preview failed.
constexpr UINT WM_PREVIEWFRAME = 0x0400 + 100;

// A transfer's destination. Only the buffer and its size are consulted; the
// rest describes what the caller expects.
struct CopyFrameRequest {
  BYTE* buffer = nullptr;
  DWORD size = 0;
  LONG height = 0;
  LONG width = 0;
  DWORD imageSize = 0;
  WORD bitCount = 24;
};

class CUSBDevice {
 public:
  static constexpr int kPoolBuffers = 3;
  // The largest frame: 2048 × 1536 × 3.
  static constexpr DWORD kPoolBufferBytes = 9437184;

  // A camera object with the active group loaded and its frame pool
  // allocated; null when memory runs out. It does not open the camera.
  static std::unique_ptr<CUSBDevice> Create();
  // Stops the preview, then saves the settings.
  ~CUSBDevice();
  CUSBDevice(const CUSBDevice&) = delete;
  CUSBDevice& operator=(const CUSBDevice&) = delete;

  // The frame size while the preview has the camera open, else 0 × 0.
  void GetImageSize(LONG* width, LONG* height);
  // Starts the preview thread unless one exists; FALSE when it cannot be
  // started.
  BOOL StartPreview();
  // Stops and joins the preview thread and empties the pool.
  void StopPreview();
  // The latest frame into the request's buffer, as the RGB/BGR option says;
  // 1, or 0 when there is no buffer, it is too small, or there is no frame.
  int CopyFrame(const CopyFrameRequest& request);
  // Changes the video size: stops the preview, stores the size and starts
  // the preview again in it.
  void ChangeResolution(ResolutionMode mode);

  // The window that receives WM_PREVIEWFRAME (NULL: none).
  void SetDialog(HWND dialog) { dialog_.store(dialog); }
  // Frames published since the preview started (tests and tools wait on it).
  DWORD FramesPublished() const { return framesPublished_.load(); }
  // Whether the preview thread has given up (camera missing or failed).
  bool PreviewFailed() const { return previewFailed_.load(); }

  BOOL GetVideoSize(INT* size);
  BOOL GetRgbBgrSwap() const { return core_.Settings().RgbBgrSwap; }
  void SetRgbBgrSwap(BOOL swap) { core_.Settings().RgbBgrSwap = swap ? 1 : 0; }
  void SaveSettings() { core_.SaveSettings(); }
  CameraCore& Core() { return core_; }

 private:
  CUSBDevice();

  static DWORD WINAPI PreviewMain(LPVOID context);
  void PreviewLoop();
  void PostPreviewMessage(WPARAM wParam);
  // Pool operations: the latest frame with a reference taken (or -1), and
  // giving a reference back.
  int AcquireLatest();
  void Release(int buffer);
  BYTE* Buffer(int index) { return pool_.get() + static_cast<size_t>(index) * kPoolBufferBytes; }

  CameraCore core_;
  // Describes every frame in the pool; written under the camera lock.
  BITMAPINFOHEADER header_{};
  std::unique_ptr<BYTE[]> pool_;
  LONG counts_[kPoolBuffers] = {};
  CriticalSection poolLock_;
  KernelHandle poolEvent_;  // auto-reset: a count dropped to 0
  int latest_ = -1;         // under the camera lock
  KernelHandle previewThread_;
  std::atomic<LONG> run_{0};
  std::atomic<HWND> dialog_{NULL};
  std::atomic<DWORD> framesPublished_{0};
  std::atomic<bool> previewFailed_{false};
};
