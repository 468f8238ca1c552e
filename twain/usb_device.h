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

// The TWAIN module's camera class: what the data source, the source dialog
// and the settings page ask of a camera object. The settings accessors have
// the names and arguments of the filter's control interface; they answer
// FALSE only for a missing out pointer.
class CTWAIN {
 public:
  virtual ~CTWAIN() = default;
  virtual void GetImageSize(LONG* width, LONG* height) = 0;
  virtual BOOL StartPreview() = 0;
  virtual void StopPreview() = 0;
  virtual int CopyFrame(const CopyFrameRequest& request) = 0;
  virtual BOOL GetVideoSize(INT* size) = 0;
  virtual BOOL GetWhiteBalance(BOOL* autoWhiteBalance, BYTE* red, BYTE* green, BYTE* blue) = 0;
  virtual BOOL SetWhiteBalance(BOOL autoWhiteBalance, BYTE red, BYTE green, BYTE blue) = 0;
  virtual BOOL GetExposure(BOOL* autoExposure, BYTE* target, WORD* exposureTime,
                           WORD* analogGain) = 0;
  virtual BOOL SetExposure(BOOL autoExposure, BYTE target, WORD exposureTime, WORD analogGain) = 0;
  virtual BOOL GetGamma(BYTE* gamma) = 0;
  virtual BOOL SetGamma(BYTE gamma) = 0;
  virtual BOOL GetContrast(BYTE* contrast) = 0;
  virtual BOOL SetContrast(BYTE contrast) = 0;
  virtual BOOL GetSaturation(BOOL* enable, BYTE* saturation) = 0;
  virtual BOOL SetSaturation(BOOL enable, BYTE saturation) = 0;
  virtual BOOL GetMonoMode(BOOL* mono) = 0;
  virtual BOOL SetMonoMode(BOOL mono) = 0;
  virtual BOOL GetVFlip(BOOL* flip) = 0;
  virtual BOOL SetVFlip(BOOL flip) = 0;
  virtual BOOL GetHFlip(BOOL* flip) = 0;
  virtual BOOL SetHFlip(BOOL flip) = 0;
  virtual BOOL GetPowerFrequency(BOOL* fiftyHertz) = 0;
  virtual BOOL SetPowerFrequency(BOOL fiftyHertz) = 0;
  virtual BOOL SetParameterGroup(BYTE group) = 0;
  virtual BOOL GetParameterGroup(BYTE* group) = 0;
  virtual BOOL SaveSettings() = 0;
  virtual BOOL GetRowTime(DWORD* rowTime) = 0;
};

class CUSBDevice final : public CTWAIN {
 public:
  static constexpr int kPoolBuffers = 3;
  // The largest frame: 2048 × 1536 × 3.
  static constexpr DWORD kPoolBufferBytes = 9437184;

  // A camera object with the active group loaded and its frame pool
  // allocated; null when memory runs out. It does not open the camera.
  static std::unique_ptr<CUSBDevice> Create();
  // Stops the preview; the camera core then closes the camera and saves the
  // settings (the active group, every setting and "BGR").
  ~CUSBDevice() override;
  CUSBDevice(const CUSBDevice&) = delete;
  CUSBDevice& operator=(const CUSBDevice&) = delete;

  // The frame size while the preview has the camera open, else 0 × 0.
  void GetImageSize(LONG* width, LONG* height) override;
  // Starts the preview thread unless one exists; FALSE when it cannot be
  // started.
  BOOL StartPreview() override;
  // Stops and joins the preview thread and empties the pool.
  void StopPreview() override;
  // The latest frame into the request's buffer, as the RGB/BGR option says;
  // 1, or 0 when there is no buffer, it is too small, or there is no frame.
  int CopyFrame(const CopyFrameRequest& request) override;
  // Changes the video size: stops the preview, stores the size and starts
  // the preview again in it.
  void ChangeResolution(ResolutionMode mode);

  BOOL GetVideoSize(INT* size) override;
  BOOL GetWhiteBalance(BOOL* autoWhiteBalance, BYTE* red, BYTE* green, BYTE* blue) override;
  BOOL SetWhiteBalance(BOOL autoWhiteBalance, BYTE red, BYTE green, BYTE blue) override;
  BOOL GetExposure(BOOL* autoExposure, BYTE* target, WORD* exposureTime, WORD* analogGain) override;
  BOOL SetExposure(BOOL autoExposure, BYTE target, WORD exposureTime, WORD analogGain) override;
  BOOL GetGamma(BYTE* gamma) override;
  BOOL SetGamma(BYTE gamma) override;
  BOOL GetContrast(BYTE* contrast) override;
  BOOL SetContrast(BYTE contrast) override;
  BOOL GetSaturation(BOOL* enable, BYTE* saturation) override;
  BOOL SetSaturation(BOOL enable, BYTE saturation) override;
  BOOL GetMonoMode(BOOL* mono) override;
  BOOL SetMonoMode(BOOL mono) override;
  BOOL GetVFlip(BOOL* flip) override;
  BOOL SetVFlip(BOOL flip) override;
  BOOL GetHFlip(BOOL* flip) override;
  BOOL SetHFlip(BOOL flip) override;
  BOOL GetPowerFrequency(BOOL* fiftyHertz) override;
  BOOL SetPowerFrequency(BOOL fiftyHertz) override;
  BOOL SetParameterGroup(BYTE group) override;
  BOOL GetParameterGroup(BYTE* group) override;
  BOOL SaveSettings() override;
  BOOL GetRowTime(DWORD* rowTime) override;
  BOOL GetSpeed(BYTE* speed);
  BOOL SetSpeed(BYTE speed);

  // The RGB/BGR option of the transfers.
  BOOL GetRgbBgrSwap() const { return core_.GetRgbBgrSwap(); }
  void SetRgbBgrSwap(BOOL swap) { core_.SetRgbBgrSwap(swap ? 1 : 0); }

  // The source dialog's side (its procedure calls these on the
  // application's thread): start-up at WM_INITDIALOG, commands, the preview
  // thread's messages and the preview button's painting.
  void InitDialog(HWND dialog);
  void InitDialogControls(HWND dialog, WPARAM wParam, LPARAM lParam);
  void HandleCommand(HWND dialog, WPARAM wParam, LPARAM lParam);
  void HandleFrameMessage(HWND dialog, WPARAM wParam, LPARAM lParam);
  void DrawPreviewItem(HWND dialog, WPARAM wParam, LPARAM lParam);

  // The window that receives WM_PREVIEWFRAME (NULL: none).
  void SetDialog(HWND dialog) { dialog_.store(dialog); }
  // Whether the preview thread has given up (camera missing or failed).
  bool PreviewFailed() const { return previewFailed_.load(); }

 private:
  CUSBDevice();

  static DWORD WINAPI PreviewMain(LPVOID context);
  void PreviewLoop();
  void PostPreviewMessage(WPARAM wParam);
  // The latest frame scaled onto the preview area, or the workspace colour.
  void Paint(HDC dc);
  // Pool operations: the latest frame with a reference taken (or -1), and
  // giving a reference back.
  int AcquireLatest();
  void Release(int buffer);
  BYTE* Buffer(int index) { return pool_.get() + static_cast<size_t>(index) * kPoolBufferBytes; }

  CameraCore core_;
  // The camera object's lock: the frame header and the latest-frame slot.
  // Taken before the pool lock, never after it.
  CriticalSection cameraLock_;
  // Describes every frame in the pool.
  BITMAPINFOHEADER header_{};
  std::unique_ptr<BYTE[]> pool_;
  LONG counts_[kPoolBuffers] = {};
  CriticalSection poolLock_;
  KernelHandle poolEvent_;  // auto-reset: a count dropped to 0
  int latest_ = -1;
  KernelHandle previewThread_;
  std::atomic<LONG> run_{0};
  std::atomic<HWND> dialog_{NULL};
  HWND preview_ = NULL;        // control 1137; application's thread only
  DWORD captureDisabled_ = 1;  // the preview has disabled Capture
  std::atomic<bool> previewFailed_{false};
};
