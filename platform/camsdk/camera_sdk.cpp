#include "camera_sdk.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "camera/settings_store.h"
#include "imaging/edge_demosaic.h"
#include "snapshot_files.h"
#include "video_output.h"

namespace vireo::camsdk {
namespace {

// The library keeps its parameter groups under a key of its own, so the
// demo program and the capture filter do not change each other's settings.
constexpr char kSdkSettingsKey[] = "Software\\Arvenza \\Vireo\\ARVCAMSDK";

// The library's camera object: the filter's gain value name, AE start and
// setters, events on every machine, frame waits that give up after a second
// (so a camera that stopped sending cannot hold a snapshot for ever), the
// region as a fourth size and exposures over 65,535 rows.
constexpr ModuleProfile kSdkProfile{
    .gainValueName = "AnalogGain",
    .storesBgr = false,
    .aeAverageStart = 100,
    .createsEventsAlways = true,
    .frameWaitMs = 1000,
    .whiteBalanceRequestStoresGains = true,
    .timingFollowsSetters = true,
    .settingsKey = kSdkSettingsKey,
    .offersRegion = true,
    .longExposure = true,
};

// The longest exposure offered, in rows: 17 bits, about 15 s at full size.
// (A program's 16-bit slider shows exposures up to 65,535 rows.)
constexpr DWORD kMaxExposureRows = 0x1FFFF;

// Waits of a second each before a snapshot gives up on a running camera.
constexpr int kSnapFrameTries = 10;
// Polls of a millisecond before one-push white balance gives up.
constexpr int kOnePushPolls = 3000;

int Clamp(int v, int lo, int hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// The library's contrast runs 0 … 255, the camera core's 0 … 100.
BYTE CoreContrast(int shown) {
  return static_cast<BYTE>((shown * 100 + 127) / 255);
}
int ShownContrast(BYTE core) {
  return (core * 255 + 50) / 100;
}

}  // namespace

CameraSdk::CameraSdk()
    : core_(std::make_unique<CameraCore>(kSdkProfile)),
      wake_(CreateEventA(NULL, FALSE, FALSE, NULL)) {
  core_->SetVideoSize(options_.previewMode);
  // The row time is known before the first start (the exposure timing
  // follows the mains setting at once).
  core_->SetPowerFrequency(core_->GetPowerFrequency());
}

CameraSdk::~CameraSdk() {
  Shutdown();
}

void CameraSdk::Shutdown() {
  Uninit();
}

// ------------------------------------------------------------ the thread

bool CameraSdk::RunCommand(Command command, std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return command_ == Command::kNone; });
  command_ = command;
  commandDone_ = false;
  SetEvent(wake_.get());
  changed_.notify_all();
  changed_.wait(lock, [this] { return commandDone_; });
  return commandResult_;
}

void CameraSdk::ThreadMain() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (command_ != Command::kNone) {
      const Command command = command_;
      const int previewMode = options_.previewMode;
      const int snapMode = snapMode_;
      lock.unlock();
      bool ok = false;
      switch (command) {
        case Command::kPlay:
          ok = (open_ && openMode_ == previewMode) || OpenCapture(previewMode);
          if (ok && !streaming_) ok = streaming_ = core_->StartStreaming() != FALSE;
          break;
        case Command::kSnap: {
          Frame frame;
          ok = SnapFrame(snapMode, frame);
          lock.lock();
          snapFrame_ = std::move(frame);
          lock.unlock();
          break;
        }
        case Command::kQuit:
          CloseCapture();
          ok = true;
          break;
        case Command::kNone:
          break;
      }
      lock.lock();
      if (command == Command::kPlay) {
        playing_ = ok;
        if (ok) PostNotification(notifyWindow_, message_, ARVCAM_NOTIFY_STARTED);
      }
      command_ = Command::kNone;
      commandResult_ = ok;
      commandDone_ = true;
      changed_.notify_all();
      if (command == Command::kQuit) return;
      continue;
    }
    if (!playing_) {
      changed_.wait(lock, [this] { return command_ != Command::kNone; });
      continue;
    }
    lock.unlock();
    const int result = GrabInto(preview_, false);
    if (result > 0) DeliverFrame(preview_);
    lock.lock();
    if (result < 0 && playing_) {
      playing_ = false;
      lock.unlock();
      CloseCapture();
      NotifyDeviceError();
      lock.lock();
    }
  }
}

bool CameraSdk::OpenCapture(int mode) {
  CloseCapture();
  if (!core_->SetVideoSize(mode)) return false;
  if (core_->OpenCamera() == NULL) return false;
  open_ = true;
  openMode_ = mode;
  return true;
}

void CameraSdk::CloseCapture() {
  if (!open_) return;
  core_->CloseCamera();
  open_ = false;
  streaming_ = false;
  openMode_ = -1;
}

int CameraSdk::GrabInto(Frame& frame, bool withRaw) {
  if (!open_) return -1;
  const int width = core_->CaptureWidth(), height = core_->CaptureHeight();
  const size_t pixels = static_cast<size_t>(width) * height;
  frame.bgr.resize(3 * pixels);
  if (withRaw) frame.raw.resize(pixels);
  frame.width = width;
  frame.height = height;
  return core_->GrabFrame(frame.bgr.data(), width, height, wake_.get(),
                          withRaw ? frame.raw.data() : nullptr);
}

bool CameraSdk::SnapFrame(int mode, Frame& frame) {
  const bool wasOpen = open_;
  const int previewMode = openMode_;
  bool wasPlaying;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wasPlaying = playing_;
  }
  if (!(open_ && openMode_ == mode)) {
    if (!OpenCapture(mode)) {
      if (wasOpen) OpenCapture(previewMode);
      return false;
    }
  }
  if (!streaming_) streaming_ = core_->StartStreaming() != FALSE;
  int result = streaming_ ? 0 : -1;
  for (int tries = 0; result == 0 && tries < kSnapFrameTries;) {
    result = GrabInto(frame, true);
    if (result == 0) ++tries;
  }
  if (result < 0) {
    CloseCapture();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      playing_ = false;
    }
    NotifyDeviceError();
    return false;
  }
  if (!wasOpen) {
    CloseCapture();
  } else if (openMode_ != previewMode) {
    if (OpenCapture(previewMode) && wasPlaying) {
      streaming_ = core_->StartStreaming() != FALSE;
    }
  }
  return result > 0;
}

void CameraSdk::DeliverFrame(const Frame& frame) {
  ARVCAM_FRAME_CALLBACK callback;
  LPVOID context;
  DWORD number;
  HWND video;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback = callback_;
    context = context_;
    video = videoWindow_;
    number = ++frameNumber_;
  }
  DrawFrame(video, frame.bgr.data(), frame.width, frame.height);
  if (callback != nullptr) {
    callback(number, MAKELONG(frame.width, frame.height), context);
  }
}

void CameraSdk::NotifyDeviceError() {
  HWND window;
  UINT message;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    window = notifyWindow_;
    message = message_;
  }
  // The program stops and restarts the camera when it reads this.
  PostNotification(window, message, ARVCAM_NOTIFY_DEVICE_ERROR);
}

// ------------------------------------------------------------ the camera

int CameraSdk::Enum(BYTE* count, BYTE* previewMode, BYTE* captureMode) {
  // The camera is there when its device opens.
  HANDLE device = CreateFileA("\\\\.\\qx71v-0", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, NULL);
  const BYTE found = device != INVALID_HANDLE_VALUE ? 1 : 0;
  if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
  std::lock_guard<std::mutex> lock(mutex_);
  if (count != nullptr) *count = found;
  if (previewMode != nullptr) *previewMode = static_cast<BYTE>(options_.previewMode);
  if (captureMode != nullptr) *captureMode = static_cast<BYTE>(options_.captureMode);
  return found;
}

int CameraSdk::Init(ARVCAM_FRAME_CALLBACK callback, int previewMode, HWND video, BYTE cameraNumber,
                    HWND notify, LPVOID context) {
  Uninit();
  if (cameraNumber != 1) return 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    int width = 0, height = 0;
    ModeSize(previewMode, &width, &height);
    if (width <= 0 || height <= 0) return 0;
    options_.previewMode = previewMode;
    callback_ = callback;
    context_ = context;
    videoWindow_ = video;
    notifyWindow_ = notify;
    frameNumber_ = 0;
    playing_ = false;
    command_ = Command::kNone;
  }
  // Open the camera now, so that a missing camera fails here; the thread
  // takes the open capture over.
  if (!OpenCapture(previewMode)) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  thread_ = std::thread(&CameraSdk::ThreadMain, this);
  initialised_ = true;
  return 1;
}

int CameraSdk::Play() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!initialised_) return 0;
  return RunCommand(Command::kPlay, lock) ? 1 : 0;
}

int CameraSdk::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!initialised_) return 0;
  // The thread stops delivering; the capture stays open until CameraUninit.
  playing_ = false;
  SetEvent(wake_.get());
  return 1;
}

int CameraSdk::Uninit() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (initialised_) {
    RunCommand(Command::kQuit, lock);
    lock.unlock();
    thread_.join();
    lock.lock();
    initialised_ = false;
  } else {
    lock.unlock();
    CloseCapture();  // a capture Init opened before it failed
    lock.lock();
  }
  playing_ = false;
  callback_ = nullptr;
  context_ = nullptr;
  videoWindow_ = NULL;
  notifyWindow_ = NULL;
  return 1;
}

int CameraSdk::Snap(LPCSTR basePath, BYTE typeMask, int quality, int captureMode) {
  if (basePath == nullptr || basePath[0] == '\0') return 0;
  Frame frame;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!initialised_) return 0;
    int width = 0, height = 0;
    ModeSize(captureMode, &width, &height);
    if (width <= 0 || height <= 0) return 0;
    options_.captureMode = captureMode;
    snapMode_ = captureMode;
    if (!RunCommand(Command::kSnap, lock)) return 0;
    frame = std::move(snapFrame_);
  }
  SnapshotImage image;
  image.bgr = frame.bgr.data();
  image.raw = frame.raw.empty() ? nullptr : frame.raw.data();
  image.width = frame.width;
  image.height = frame.height;
  if (WriteSnapshot(basePath, typeMask, quality, image) == 0) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  PostNotification(notifyWindow_, message_, ARVCAM_NOTIFY_SNAPPED);
  return 1;
}

void CameraSdk::ModeSize(int mode, int* width, int* height) const {
  // The region as the camera core limits it (inside the frame, whole colour
  // cells).
  *width = core_->WidthOf(mode);
  *height = core_->HeightOf(mode);
}

int CameraSdk::GetImageSize(int* width, int* height) {
  if (width == nullptr || height == nullptr) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  int w = 0, h = 0;
  ModeSize(options_.previewMode, &w, &h);
  if (w <= 0 || h <= 0) return 0;
  *width = w;
  *height = h;
  return 1;
}

int CameraSdk::SetRoi(WORD hOffset, WORD vOffset, WORD width, WORD height) {
  // Applies at the next start in mode 3 (CameraInit, or a snapshot).
  core_->SetRegion({hOffset, vOffset, width, height});
  return 1;
}

int CameraSdk::SetAeWindow(int x, int y, int width, int height) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_.aeWindow[0] = x;
  options_.aeWindow[1] = y;
  options_.aeWindow[2] = width;
  options_.aeWindow[3] = height;
  return 1;
}

int CameraSdk::SetMessage(UINT message) {
  std::lock_guard<std::mutex> lock(mutex_);
  message_ = message;
  return 1;
}

// ------------------------------------------------------------ settings

int CameraSdk::GetAe(int* on) {
  if (on == nullptr) return 0;
  BOOL ae;
  BYTE target;
  WORD rows, gain;
  core_->GetExposure(&ae, &target, &rows, &gain);
  *on = ae ? 1 : 0;
  return 1;
}

void CameraSdk::ChangeExposure(int ae, int target, int gain) {
  BOOL oldAe;
  BYTE oldTarget;
  WORD rows, oldGain;
  core_->GetExposure(&oldAe, &oldTarget, &rows, &oldGain);
  // SetExposure ends a long exposure; it is set again after it.
  const DWORD longRows = core_->GetExposureRows();
  core_->SetExposure(ae < 0 ? oldAe : ae, static_cast<BYTE>(target < 0 ? oldTarget : target), rows,
                     static_cast<WORD>(gain < 0 ? oldGain : gain));
  if (longRows > 0xFFFF) core_->SetExposureRows(longRows);
}

int CameraSdk::SetAe(int on) {
  // Switched off, the gain and exposure automatic exposure reached stay and
  // are written to the sensor as the manual ones.
  ChangeExposure(on ? 1 : 0, -1, -1);
  return 1;
}

int CameraSdk::GetAeTarget(BYTE* target) {
  if (target == nullptr) return 0;
  BOOL ae;
  WORD rows, gain;
  core_->GetExposure(&ae, target, &rows, &gain);
  return 1;
}

int CameraSdk::SetAeTarget(int target) {
  ChangeExposure(-1, Clamp(target, 40, 200), -1);
  return 1;
}

int CameraSdk::GetGain(WORD* gain) {
  if (gain == nullptr) return 0;
  BOOL ae;
  BYTE target;
  WORD rows;
  core_->GetExposure(&ae, &target, &rows, gain);
  return 1;
}

int CameraSdk::SetGain(int gain) {
  int ae = 0;
  GetAe(&ae);
  // Automatic exposure owns the gain while it runs: a program that re-applies
  // a stale slider position then must not undo what it chose.
  if (ae) return 1;
  ChangeExposure(-1, -1, Clamp(gain, 1, 48));
  return 1;
}

int CameraSdk::GetExposureTime(DWORD* rows) {
  if (rows == nullptr) return 0;
  *rows = core_->GetExposureRows();
  return 1;
}

int CameraSdk::SetExposureTime(int rows) {
  int ae = 0;
  GetAe(&ae);
  if (ae) return 1;
  core_->SetExposureRows(static_cast<DWORD>(Clamp(rows, 1, static_cast<int>(kMaxExposureRows))));
  return 1;
}

int CameraSdk::GetMaxExposureTime(DWORD* rows) {
  if (rows == nullptr) return 0;
  *rows = kMaxExposureRows;
  return 1;
}

int CameraSdk::GetRowTime(DWORD* microseconds) {
  if (microseconds == nullptr) return 0;
  *microseconds = core_->GetRowTime();
  return 1;
}

int CameraSdk::GetWbGain(BYTE* red, BYTE* green, BYTE* blue) {
  if (red == nullptr || green == nullptr || blue == nullptr) return 0;
  BOOL request;
  core_->GetWhiteBalance(&request, red, green, blue);
  return 1;
}

int CameraSdk::SetWbGain(int red, int green, int blue) {
  core_->SetWhiteBalance(FALSE, static_cast<BYTE>(Clamp(red, 1, 255)),
                         static_cast<BYTE>(Clamp(green, 1, 255)),
                         static_cast<BYTE>(Clamp(blue, 1, 255)));
  return 1;
}

int CameraSdk::OnePushWb(int start) {
  if (start != 1) return 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!playing_) return 0;  // no frame would ever be measured
  }
  BOOL request;
  BYTE r, g, b;
  core_->GetWhiteBalance(&request, &r, &g, &b);
  core_->SetWhiteBalance(TRUE, r, g, b);
  // The frame thread measures the next frame and clears the request; the
  // gains are final when it reads 0.
  for (int poll = 0; poll < kOnePushPolls; ++poll) {
    core_->GetWhiteBalance(&request, &r, &g, &b);
    if (!request) return 1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!playing_) break;
    }
    Sleep(1);
  }
  core_->GetWhiteBalance(&request, &r, &g, &b);
  core_->SetWhiteBalance(FALSE, r, g, b);
  return 0;
}

int CameraSdk::GetGamma(BYTE* gamma) {
  if (gamma == nullptr) return 0;
  *gamma = core_->GetGamma();
  return 1;
}

int CameraSdk::SetGamma(int gamma) {
  core_->SetGamma(static_cast<BYTE>(Clamp(gamma, 20, 150)));
  return 1;
}

int CameraSdk::GetContrast(BYTE* contrast) {
  if (contrast == nullptr) return 0;
  const BYTE core = core_->GetContrast();
  std::lock_guard<std::mutex> lock(mutex_);
  // The value last set when the record still holds it (the scales differ,
  // so a round trip through the record would move the slider).
  *contrast = static_cast<BYTE>(contrastShown_ >= 0 && CoreContrast(contrastShown_) == core
                                    ? contrastShown_
                                    : ShownContrast(core));
  return 1;
}

int CameraSdk::SetContrast(int contrast) {
  contrast = Clamp(contrast, 0, 255);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    contrastShown_ = contrast;
  }
  core_->SetContrast(CoreContrast(contrast));
  return 1;
}

int CameraSdk::GetEnhancement(int* on) {
  if (on == nullptr) return 0;
  BOOL enable;
  BYTE level;
  core_->GetSaturation(&enable, &level);
  *on = enable ? 1 : 0;
  return 1;
}

int CameraSdk::SetEnhancement(int on) {
  BOOL enable;
  BYTE level;
  core_->GetSaturation(&enable, &level);
  core_->SetSaturation(on ? 1 : 0, level);
  return 1;
}

int CameraSdk::GetEnhancementLevel(BYTE* level) {
  if (level == nullptr) return 0;
  BOOL enable;
  core_->GetSaturation(&enable, level);
  return 1;
}

int CameraSdk::SetEnhancementLevel(int level) {
  BOOL enable;
  BYTE old;
  core_->GetSaturation(&enable, &old);
  core_->SetSaturation(enable, static_cast<BYTE>(Clamp(level, 0, 255)));
  return 1;
}

int CameraSdk::GetSpeed(int* speed) {
  if (speed == nullptr) return 0;
  *speed = core_->GetSpeed();
  return 1;
}

int CameraSdk::SetSpeed(int speed) {
  core_->SetSpeed(speed == 1 ? 1 : 0);
  return 1;
}

int CameraSdk::GetLightFrequency(int* sixtyHertz) {
  if (sixtyHertz == nullptr) return 0;
  // The core's HZ is 1 for 50 Hz; the library's value is 1 for 60 Hz.
  *sixtyHertz = core_->GetPowerFrequency() ? 0 : 1;
  return 1;
}

int CameraSdk::SetLightFrequency(int sixtyHertz) {
  core_->SetPowerFrequency(sixtyHertz ? FALSE : TRUE);
  return 1;
}

int CameraSdk::GetB2RgbMode(int* mode) {
  if (mode == nullptr) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  *mode = options_.b2rgbMode;
  return 1;
}

int CameraSdk::SetB2RgbMode(int mode) {
  if (mode < kB2RgbLine || mode > kB2RgbLaroche) return 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    options_.b2rgbMode = mode;
  }
  // Line is the pipeline's own fused bilinear step.
  core_->SetRawToRgb(mode == kB2RgbHamilton  ? &DemosaicHamiltonAdams
                     : mode == kB2RgbLaroche ? &DemosaicLarochePrescott
                                             : nullptr);
  return 1;
}

// The camera core's flips are those that show the scene upright through the
// lens (both on); the library's flags flip the picture from upright.
int CameraSdk::GetFlip(int axis, BYTE* flag) {
  if (flag == nullptr || (axis != 0 && axis != 1)) return 0;
  const BOOL core = axis == 0 ? core_->GetHFlip() : core_->GetVFlip();
  *flag = core ? 0 : 1;
  return 1;
}

int CameraSdk::SetFlip(int axis, int flag) {
  if (axis == 0) {
    core_->SetHFlip(flag ? 0 : 1);
  } else if (axis == 1) {
    core_->SetVFlip(flag ? 0 : 1);
  } else {
    return 0;
  }
  return 1;
}

int CameraSdk::GetMono(int* mono) {
  if (mono == nullptr) return 0;
  *mono = core_->GetMonoMode() ? 1 : 0;
  return 1;
}

int CameraSdk::SetMono(int mono) {
  core_->SetMonoMode(mono ? 1 : 0);
  return 1;
}

int CameraSdk::GetParamGroup(BYTE* group) {
  if (group == nullptr) return 0;
  *group = core_->GetParameterGroup();
  return 1;
}

void CameraSdk::ReloadActiveGroup() {
  // The stored values of the active group, through the setters as a user
  // would set them: the camera core loads only another group.
  CameraSettings stored;
  stored.ParaTeam = core_->GetParameterGroup();
  SettingsStore(kSdkProfile).LoadGroup(stored);
  core_->SetWhiteBalance(FALSE, stored.r, stored.g, stored.b);
  core_->SetExposure(stored.AutoExposure, stored.AETarget, stored.ExposureTime, stored.AnalogGain);
  core_->SetGamma(stored.Gamma);
  core_->SetContrast(stored.Contrast);
  core_->SetSaturation(stored.EnableSaturation, stored.Saturation);
  core_->SetMonoMode(stored.WhiteBlack);
  core_->SetVFlip(stored.VFlip);
  core_->SetHFlip(stored.HFlip);
  core_->SetSpeed(stored.Speed);
  core_->SetPowerFrequency(stored.HZ);
}

int CameraSdk::LoadParamGroup(int group) {
  if (group < 0 || group > 3) return 0;
  if (group == core_->GetParameterGroup()) {
    ReloadActiveGroup();
  } else {
    core_->SetParameterGroup(static_cast<BYTE>(group));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  contrastShown_ = -1;
  return 1;
}

int CameraSdk::SaveParamGroup(int group) {
  if (group < 0 || group > 3) return 0;
  core_->SaveParameterGroup(static_cast<BYTE>(group));
  return 1;
}

int CameraSdk::SetDefault() {
  core_->SetDefaults();
  std::lock_guard<std::mutex> lock(mutex_);
  contrastShown_ = -1;
  return 1;
}

int CameraSdk::GetVersion(DWORD* version) {
  if (version != nullptr) *version = 0x00010000;  // 1.0
  return 1;
}

namespace {

std::once_flag g_sdkOnce;
CameraSdk* g_sdk = nullptr;

}  // namespace

CameraSdk& Sdk() {
  // Made at the first call a program makes, not at load: loading the
  // library alone opens nothing and reads no settings.
  std::call_once(g_sdkOnce, [] { g_sdk = new CameraSdk; });
  return *g_sdk;
}

void DestroySdk() {
  delete g_sdk;
  g_sdk = nullptr;
}

}  // namespace vireo::camsdk
