/*
 * Implements the TWAIN module's camera object, in which a preview thread opens the camera, grabs
 * frames into a fixed pool of three full-size buffers and publishes the newest one, while
 * transfers copy that newest frame out. Buffers are shared through per-buffer reference counts
 * guarded by poolLock_; a count of 0 means free, the thread holds one reference to the buffer it
 * fills, and the latest_ slot owns one reference to the published frame. cameraLock_ guards the
 * header and latest_ and is always taken before poolLock_. The settings methods pass straight to
 * the camera core and answer FALSE only for a null out pointer.
 */
#include "twain/usb_device.h"

#include <windows.h>

#include <new>

#include "imaging/pipeline_steps.h"

namespace {

// How long the preview thread waits for a buffer to come free before it
// looks again.
constexpr DWORD kFreeBufferWaitMs = 1000;

}  // namespace

// The constructor allocates with nothrow, so a failed pool or event shows up here as a null
// member, and the whole object is then dropped rather than returned half built.
std::unique_ptr<CUSBDevice> CUSBDevice::Create() {
  std::unique_ptr<CUSBDevice> device(new (std::nothrow) CUSBDevice);
  if (!device || !device->pool_ || !device->poolEvent_) return nullptr;
  return device;
}

// The pool is 3 × 9437184 = 28311552 bytes. The event is auto-reset and starts signalled. The
// header starts from the stored video size, with 24 bits matching the 3 bytes per pixel the pool
// is sized for.
CUSBDevice::CUSBDevice()
    : core_(kTwainModuleProfile),
      // The pool is sized once for the largest frame, so neither a frame nor
      // a resolution change allocates.
      pool_(new (std::nothrow) BYTE[static_cast<size_t>(kPoolBuffers) * kPoolBufferBytes]),
      poolEvent_(CreateEventA(NULL, FALSE, TRUE, NULL)) {
  const ResolutionMode mode = core_.GetVideoSize();
  header_.biSize = sizeof(BITMAPINFOHEADER);
  header_.biWidth = ResolutionWidth(mode);
  header_.biHeight = ResolutionHeight(mode);
  header_.biPlanes = 1;
  header_.biBitCount = 24;
}

CUSBDevice::~CUSBDevice() {
  StopPreview();
}

// Reports 0 × 0 whenever the core is closed, which is how CopyFrame tells that there is no frame
// to send.
void CUSBDevice::GetImageSize(LONG* width, LONG* height) {
  CriticalSectionHolder hold(cameraLock_.get());
  const bool open = core_.IsOpen();
  if (width != nullptr) *width = open ? header_.biWidth : 0;
  if (height != nullptr) *height = open ? header_.biHeight : 0;
}

BOOL CUSBDevice::StartPreview() {
  if (previewThread_) return TRUE;
  // run_ is set before the thread exists so the loop does not see 0 and exit at once. Counts can
  // be cleared without racing because no thread is running at this point.
  run_.store(1);
  previewFailed_.store(false);
  {
    CriticalSectionHolder hold(poolLock_.get());
    for (LONG& count : counts_) count = 0;
  }
  previewThread_.Reset(CreateThread(NULL, 0, &CUSBDevice::PreviewMain, this, 0, NULL));
  if (!previewThread_) {
    run_.store(0);
    return FALSE;
  }
  return TRUE;
}

// The order matters: run_ is cleared first so the loop ends, StopCapture unblocks a pending grab,
// and only after the join are latest_ and the counts cleared, so the thread cannot republish a
// frame.
void CUSBDevice::StopPreview() {
  if (previewThread_) {
    run_.store(0);
    // A camera that stopped sending cannot hold up the stop.
    core_.StopCapture();
    WaitForSingleObject(previewThread_.get(), INFINITE);
    previewThread_.Reset();
  }
  {
    CriticalSectionHolder hold(cameraLock_.get());
    latest_ = -1;
  }
  {
    CriticalSectionHolder hold(poolLock_.get());
    for (LONG& count : counts_) count = 0;
  }
  // Repaints the preview control, which now has no frame to draw.
  if (preview_ != NULL) InvalidateRect(preview_, NULL, TRUE);
}

// Stopping first keeps SetVideoSize away from a running capture. The header written here is
// provisional, because PreviewLoop overwrites it with the size the capture actually starts with.
void CUSBDevice::ChangeResolution(ResolutionMode mode) {
  StopPreview();
  core_.SetVideoSize(mode);
  {
    CriticalSectionHolder hold(cameraLock_.get());
    header_.biWidth = ResolutionWidth(mode);
    header_.biHeight = ResolutionHeight(mode);
  }
  StartPreview();
}

// The count is raised while cameraLock_ is still held, so the preview thread cannot replace
// latest_ and release its buffer between the read and the increment.
int CUSBDevice::AcquireLatest() {
  CriticalSectionHolder hold(cameraLock_.get());
  if (latest_ < 0) return -1;
  CriticalSectionHolder pool(poolLock_.get());
  ++counts_[latest_];
  return latest_;
}

void CUSBDevice::Release(int buffer) {
  // Rejecting -1 lets callers pass an empty latest_ slot without checking it first.
  if (buffer < 0 || buffer >= kPoolBuffers) return;
  bool freed = false;
  {
    CriticalSectionHolder hold(poolLock_.get());
    if (counts_[buffer] > 0 && --counts_[buffer] == 0) freed = true;
  }
  // The event is signalled outside the lock and only when a buffer actually becomes free, which
  // wakes a preview thread that found every buffer in use.
  if (freed) SetEvent(poolEvent_.get());
}

int CUSBDevice::CopyFrame(const CopyFrameRequest& request) {
  LONG width = 0, height = 0;
  GetImageSize(&width, &height);
  // No open camera means no current frame: an empty picture is no transfer.
  if (request.buffer == nullptr || width <= 0 || height <= 0) return 0;
  // For example, 1280 × 960 needs 1280 × 960 × 3 = 3686400 bytes, and any smaller request.size
  // returns 0.
  const DWORD bytes = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 3;
  if (request.size < bytes) return 0;
  const int frame = AcquireLatest();
  if (frame < 0) return 0;
  // The reference taken by AcquireLatest keeps the preview thread from refilling this buffer
  // during the repack.
  RepackForTransfer(Buffer(frame), request.buffer, width, height, GetRgbBgrSwap());
  Release(frame);
  return 1;
}

void CUSBDevice::PostPreviewMessage(WPARAM wParam) {
  // The preview thread never touches the window itself: the dialog learns
  // of frames through its queue.
  HWND dialog = dialog_.load();
  // wParam goes in both parameters, giving the (1, 1) and (0, 0) pairs the dialog expects.
  if (dialog != NULL) PostMessageA(dialog, WM_PREVIEWFRAME, wParam, static_cast<LPARAM>(wParam));
}

DWORD WINAPI CUSBDevice::PreviewMain(LPVOID context) {
  static_cast<CUSBDevice*>(context)->PreviewLoop();
  return 0;
}

void CUSBDevice::PreviewLoop() {
  if (core_.OpenCamera() == NULL) {
    previewFailed_.store(true);
    PostPreviewMessage(0);
    return;
  }
  LONG width, height;
  {
    // Frames come in the size the capture started with, whatever a group
    // load has stored since; the header follows the frames.
    CriticalSectionHolder hold(cameraLock_.get());
    header_.biWidth = core_.CaptureWidth();
    header_.biHeight = core_.CaptureHeight();
    width = header_.biWidth;
    height = header_.biHeight;
  }
  core_.StartStreaming();
  // In steady state, with buffers 0, 1 and 2, a frame lands in 0 with counts {1,0,0} and latest 0.
  // The next frame lands in 1, becomes latest, and releasing 0 leaves counts {0,1,0}.
  while (run_.load() != 0) {
    int buffer = -1;
    {
      CriticalSectionHolder hold(poolLock_.get());
      for (int i = 0; i < kPoolBuffers; ++i) {
        if (counts_[i] == 0) {
          counts_[i] = 1;
          buffer = i;
          break;
        }
      }
    }
    // Every buffer is held by latest_ or by transfers, so the thread waits at most one second and
    // then loops, rechecking run_.
    if (buffer < 0) {
      WaitForSingleObject(poolEvent_.get(), kFreeBufferWaitMs);
      continue;
    }
    // width and height are the local copies taken under the lock, not header_, which other threads
    // may read.
    const int result = core_.GrabFrame(Buffer(buffer), width, height, NULL);
    // A negative result is a fatal camera error, so the thread frees its buffer, flags the
    // failure, tells the dialog and closes the camera itself.
    if (result < 0) {
      Release(buffer);
      previewFailed_.store(true);
      PostPreviewMessage(0);
      core_.CloseCamera();
      return;
    }
    // A zero result means no frame was ready, so the buffer goes back and the thread yields
    // briefly instead of spinning.
    if (result == 0) {
      Release(buffer);
      Sleep(1);
      continue;
    }
    int previous;
    {
      CriticalSectionHolder hold(cameraLock_.get());
      previous = latest_;
      latest_ = buffer;  // the thread's reference becomes the latest frame's
    }
    // Drops the reference the slot held on the old latest frame, and does nothing when previous is
    // -1.
    Release(previous);
    PostPreviewMessage(1);
  }
  core_.CloseCamera();
}

// ------------------------------------------------------------ settings

BOOL CUSBDevice::GetVideoSize(INT* size) {
  // Like every getter below, this writes through the pointer only after the null check, and each
  // setter passes its values on unchecked and always answers TRUE.
  if (size == nullptr) return FALSE;
  *size = core_.GetVideoSize();
  return TRUE;
}

BOOL CUSBDevice::GetWhiteBalance(BOOL* autoWhiteBalance, BYTE* red, BYTE* green, BYTE* blue) {
  if (!autoWhiteBalance || !red || !green || !blue) return FALSE;
  core_.GetWhiteBalance(autoWhiteBalance, red, green, blue);
  return TRUE;
}

BOOL CUSBDevice::SetWhiteBalance(BOOL autoWhiteBalance, BYTE red, BYTE green, BYTE blue) {
  core_.SetWhiteBalance(autoWhiteBalance, red, green, blue);
  return TRUE;
}

BOOL CUSBDevice::GetExposure(BOOL* autoExposure, BYTE* target, WORD* exposureTime,
                             WORD* analogGain) {
  if (!autoExposure || !target || !exposureTime || !analogGain) return FALSE;
  core_.GetExposure(autoExposure, target, exposureTime, analogGain);
  return TRUE;
}

BOOL CUSBDevice::SetExposure(BOOL autoExposure, BYTE target, WORD exposureTime, WORD analogGain) {
  core_.SetExposure(autoExposure, target, exposureTime, analogGain);
  return TRUE;
}

BOOL CUSBDevice::GetGamma(BYTE* gamma) {
  if (gamma == nullptr) return FALSE;
  *gamma = core_.GetGamma();
  return TRUE;
}

BOOL CUSBDevice::SetGamma(BYTE gamma) {
  core_.SetGamma(gamma);
  return TRUE;
}

BOOL CUSBDevice::GetContrast(BYTE* contrast) {
  if (contrast == nullptr) return FALSE;
  *contrast = core_.GetContrast();
  return TRUE;
}

BOOL CUSBDevice::SetContrast(BYTE contrast) {
  core_.SetContrast(contrast);
  return TRUE;
}

BOOL CUSBDevice::GetSaturation(BOOL* enable, BYTE* saturation) {
  if (!enable || !saturation) return FALSE;
  core_.GetSaturation(enable, saturation);
  return TRUE;
}

BOOL CUSBDevice::SetSaturation(BOOL enable, BYTE saturation) {
  core_.SetSaturation(enable, saturation);
  return TRUE;
}

BOOL CUSBDevice::GetMonoMode(BOOL* mono) {
  if (mono == nullptr) return FALSE;
  *mono = core_.GetMonoMode();
  return TRUE;
}

BOOL CUSBDevice::SetMonoMode(BOOL mono) {
  core_.SetMonoMode(mono);
  return TRUE;
}

BOOL CUSBDevice::GetVFlip(BOOL* flip) {
  if (flip == nullptr) return FALSE;
  *flip = core_.GetVFlip();
  return TRUE;
}

BOOL CUSBDevice::SetVFlip(BOOL flip) {
  core_.SetVFlip(flip);
  return TRUE;
}

BOOL CUSBDevice::GetHFlip(BOOL* flip) {
  if (flip == nullptr) return FALSE;
  *flip = core_.GetHFlip();
  return TRUE;
}

BOOL CUSBDevice::SetHFlip(BOOL flip) {
  core_.SetHFlip(flip);
  return TRUE;
}

BOOL CUSBDevice::GetPowerFrequency(BOOL* fiftyHertz) {
  if (fiftyHertz == nullptr) return FALSE;
  *fiftyHertz = core_.GetPowerFrequency();
  return TRUE;
}

BOOL CUSBDevice::SetPowerFrequency(BOOL fiftyHertz) {
  core_.SetPowerFrequency(fiftyHertz);
  return TRUE;
}

// A group brings its own size, which applies at the next preview start; the
// running preview keeps its frames (and the transfers their size).
BOOL CUSBDevice::SetParameterGroup(BYTE group) {
  core_.SetParameterGroup(group);
  return TRUE;
}

BOOL CUSBDevice::GetParameterGroup(BYTE* group) {
  if (group == nullptr) return FALSE;
  *group = core_.GetParameterGroup();
  return TRUE;
}

BOOL CUSBDevice::SaveSettings() {
  core_.SaveSettings();
  return TRUE;
}

BOOL CUSBDevice::GetRowTime(DWORD* rowTime) {
  if (rowTime == nullptr) return FALSE;
  *rowTime = core_.GetRowTime();
  return TRUE;
}

// GetSpeed and SetSpeed are reachable only through CUSBDevice, because CTWAIN does not declare
// them.
BOOL CUSBDevice::GetSpeed(BYTE* speed) {
  if (speed == nullptr) return FALSE;
  *speed = core_.GetSpeed();
  return TRUE;
}

BOOL CUSBDevice::SetSpeed(BYTE speed) {
  core_.SetSpeed(speed);
  return TRUE;
}
