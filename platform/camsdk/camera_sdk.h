// The inside of ARVCAMSDK.dll: one camera, opened by CameraInit and run by
// a thread of the library's own, on the same camera core as the capture
// filter and the TWAIN source.
//
// The library's thread owns the capture: it opens the camera, grabs and
// processes every frame, hands it on, switches sizes for snapshots and
// closes the camera. Callers talk to it through commands and wait for its
// answer; setters change the camera core's record directly (under its
// settings lock) and apply from the next frame.
#pragma once

#include <arvcamsdk.h>
#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera_core.h"
#include "camera/win32_objects.h"

namespace vireo::camsdk {

// Raw-to-RGB modes.
enum : int { kB2RgbLine = 0, kB2RgbHamilton = 1, kB2RgbLaroche = 2 };

// The library's settings beyond the camera core's record.
struct SdkOptions {
  int previewMode = 1;
  int captureMode = 0;
  int aeWindow[4] = {0, 0, 0, 0};
  int b2rgbMode = kB2RgbLine;
};

class CameraSdk {
 public:
  CameraSdk();
  ~CameraSdk();
  CameraSdk(const CameraSdk&) = delete;
  CameraSdk& operator=(const CameraSdk&) = delete;

  // --- the camera
  int Enum(BYTE* count, BYTE* previewMode, BYTE* captureMode);
  int Init(ARVCAM_FRAME_CALLBACK callback, int previewMode, HWND video, BYTE cameraNumber,
           HWND notify, LPVOID context);
  int Play();
  int Stop();
  int Uninit();
  int Snap(LPCSTR basePath, BYTE typeMask, int quality, int captureMode);
  int GetImageSize(int* width, int* height);
  int SetRoi(WORD hOffset, WORD vOffset, WORD width, WORD height);
  int SetAeWindow(int x, int y, int width, int height);
  int SetMessage(UINT message);

  // --- settings (tolerated before CameraInit; kept for the next start)
  int GetAe(int* on);
  int SetAe(int on);
  int GetAeTarget(BYTE* target);
  int SetAeTarget(int target);
  int GetGain(WORD* gain);
  int SetGain(int gain);
  int GetExposureTime(DWORD* rows);
  int SetExposureTime(int rows);
  int GetMaxExposureTime(DWORD* rows);
  int GetRowTime(DWORD* microseconds);
  int GetWbGain(BYTE* red, BYTE* green, BYTE* blue);
  int SetWbGain(int red, int green, int blue);
  int OnePushWb(int start);
  int GetGamma(BYTE* gamma);
  int SetGamma(int gamma);
  int GetContrast(BYTE* contrast);
  int SetContrast(int contrast);
  int GetEnhancement(int* on);
  int SetEnhancement(int on);
  int GetEnhancementLevel(BYTE* level);
  int SetEnhancementLevel(int level);
  int GetSpeed(int* speed);
  int SetSpeed(int speed);
  int GetLightFrequency(int* sixtyHertz);
  int SetLightFrequency(int sixtyHertz);
  int GetB2RgbMode(int* mode);
  int SetB2RgbMode(int mode);
  int GetFlip(int axis, BYTE* flag);
  int SetFlip(int axis, int flag);
  int GetMono(int* mono);
  int SetMono(int mono);
  int GetParamGroup(BYTE* group);
  int LoadParamGroup(int group);
  int SaveParamGroup(int group);
  int SetDefault();
  int GetVersion(DWORD* version);

  // Ends the thread and closes the camera (module unload).
  void Shutdown();

 private:
  struct Frame {
    std::vector<BYTE> bgr;
    std::vector<BYTE> raw;
    int width = 0;
    int height = 0;
  };
  enum class Command { kNone, kPlay, kSnap, kQuit };

  void ThreadMain();
  // On the library's thread: start a capture in `mode`, or end it.
  bool OpenCapture(int mode);
  void CloseCapture();
  // One frame of the running capture; -1 when the camera failed.
  int GrabInto(Frame& frame, bool withRaw);
  // A frame in `mode` for a snapshot, opening that size for it if needed and
  // returning to the preview afterwards.
  bool SnapFrame(int mode, Frame& frame);
  void DeliverFrame(const Frame& frame);
  void NotifyDeviceError();

  // Waits for the thread to finish the command just given.
  bool RunCommand(Command command, std::unique_lock<std::mutex>& lock);

  // Width and height of a mode (the region for mode 3), 0 × 0 if unknown.
  void ModeSize(int mode, int* width, int* height) const;
  // The active group's stored values again.
  void ReloadActiveGroup();
  // Automatic exposure, its target or the manual gain (-1: unchanged).
  void ChangeExposure(int ae, int target, int gain);

  std::unique_ptr<CameraCore> core_;

  std::mutex mutex_;
  std::condition_variable changed_;
  SdkOptions options_;
  bool initialised_ = false;
  bool open_ = false;       // the thread holds an open capture
  bool streaming_ = false;  // the capture streams (started once after opening)
  bool playing_ = false;    // frames are grabbed and delivered
  int openMode_ = -1;
  Command command_ = Command::kNone;
  bool commandDone_ = false;
  bool commandResult_ = false;
  int snapMode_ = 0;
  Frame snapFrame_;
  ARVCAM_FRAME_CALLBACK callback_ = nullptr;
  LPVOID context_ = nullptr;
  HWND videoWindow_ = NULL;
  HWND notifyWindow_ = NULL;
  UINT message_ = 0;
  DWORD frameNumber_ = 0;
  int contrastShown_ = -1;  // the library's 0 … 255 value last set
  std::thread thread_;
  KernelHandle wake_;  // ends the thread's wait for a frame when a command comes
  Frame preview_;
};

// The one camera of the loaded library, made at first use.
CameraSdk& Sdk();
// Ends it (camera closed, thread ended, settings saved) if it was made.
void DestroySdk();

}  // namespace vireo::camsdk
