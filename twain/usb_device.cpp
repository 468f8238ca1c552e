#include "twain/usb_device.h"

#include <windows.h>

#include <new>

#include "imaging/pipeline_steps.h"

namespace {

// How long the preview thread waits for a buffer to come free before it
// looks again.
constexpr DWORD kFreeBufferWaitMs = 1000;

}  // namespace

std::unique_ptr<CUSBDevice> CUSBDevice::Create() {
  std::unique_ptr<CUSBDevice> device(new (std::nothrow) CUSBDevice);
  if (!device || !device->pool_ || !device->poolEvent_) return nullptr;
  return device;
}

CUSBDevice::CUSBDevice()
    : core_(kTwainModuleProfile),
      // The pool is sized once for the largest frame, so neither a frame nor
      // a resolution change allocates.
      pool_(new (std::nothrow) BYTE[static_cast<size_t>(kPoolBuffers) * kPoolBufferBytes]),
      poolEvent_(CreateEventA(NULL, FALSE, TRUE, NULL)) {
  const ResolutionMode mode = core_.Settings().eVireoSize;
  header_.biSize = sizeof(BITMAPINFOHEADER);
  header_.biWidth = ResolutionWidth(mode);
  header_.biHeight = ResolutionHeight(mode);
  header_.biPlanes = 1;
  header_.biBitCount = 24;
}

CUSBDevice::~CUSBDevice() {
  StopPreview();
  core_.SaveSettings();
}

void CUSBDevice::GetImageSize(LONG* width, LONG* height) {
  CriticalSectionHolder hold(core_.SettingsSection());
  const bool open = core_.IsOpen();
  if (width != nullptr) *width = open ? header_.biWidth : 0;
  if (height != nullptr) *height = open ? header_.biHeight : 0;
}

BOOL CUSBDevice::GetVideoSize(INT* size) {
  if (size == nullptr) return FALSE;
  *size = core_.Settings().eVireoSize;
  return TRUE;
}

BOOL CUSBDevice::StartPreview() {
  if (previewThread_) return TRUE;
  run_.store(1);
  previewFailed_.store(false);
  framesPublished_.store(0);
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

void CUSBDevice::StopPreview() {
  if (previewThread_) {
    run_.store(0);
    WaitForSingleObject(previewThread_.get(), INFINITE);
    previewThread_.Reset();
  }
  {
    CriticalSectionHolder hold(core_.SettingsSection());
    latest_ = -1;
  }
  CriticalSectionHolder hold(poolLock_.get());
  for (LONG& count : counts_) count = 0;
}

void CUSBDevice::ChangeResolution(ResolutionMode mode) {
  StopPreview();
  core_.Settings().eVireoSize = mode;
  {
    CriticalSectionHolder hold(core_.SettingsSection());
    header_.biWidth = ResolutionWidth(mode);
    header_.biHeight = ResolutionHeight(mode);
  }
  StartPreview();
}

int CUSBDevice::AcquireLatest() {
  CriticalSectionHolder hold(core_.SettingsSection());
  if (latest_ < 0) return -1;
  CriticalSectionHolder pool(poolLock_.get());
  ++counts_[latest_];
  return latest_;
}

void CUSBDevice::Release(int buffer) {
  if (buffer < 0 || buffer >= kPoolBuffers) return;
  bool freed = false;
  {
    CriticalSectionHolder hold(poolLock_.get());
    if (counts_[buffer] > 0 && --counts_[buffer] == 0) freed = true;
  }
  if (freed) SetEvent(poolEvent_.get());
}

int CUSBDevice::CopyFrame(const CopyFrameRequest& request) {
  LONG width = 0, height = 0;
  GetImageSize(&width, &height);
  // No open camera means no current frame: an empty picture is no transfer.
  if (request.buffer == nullptr || width <= 0 || height <= 0) return 0;
  const DWORD bytes = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 3;
  if (request.size < bytes) return 0;
  const int frame = AcquireLatest();
  if (frame < 0) return 0;
  RepackForTransfer(Buffer(frame), request.buffer, width, height, GetRgbBgrSwap());
  Release(frame);
  return 1;
}

void CUSBDevice::PostPreviewMessage(WPARAM wParam) {
  // The dialog is told through its message queue; without a dialog the
  // frames are only kept for the transfers.
  (void)wParam;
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
    CriticalSectionHolder hold(core_.SettingsSection());
    header_.biWidth = core_.Grabber().CaptureWidth();
    header_.biHeight = core_.Grabber().CaptureHeight();
    width = header_.biWidth;
    height = header_.biHeight;
  }
  core_.StartStreaming();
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
    if (buffer < 0) {
      WaitForSingleObject(poolEvent_.get(), kFreeBufferWaitMs);
      continue;
    }
    const int result = core_.GrabFrame(Buffer(buffer), width, height, NULL);
    if (result < 0) {
      Release(buffer);
      previewFailed_.store(true);
      PostPreviewMessage(0);
      core_.CloseCamera();
      return;
    }
    if (result == 0) {
      Release(buffer);
      Sleep(1);
      continue;
    }
    int previous;
    {
      CriticalSectionHolder hold(core_.SettingsSection());
      previous = latest_;
      latest_ = buffer;  // the thread's reference becomes the latest frame's
    }
    Release(previous);
    framesPublished_.fetch_add(1);
    PostPreviewMessage(1);
  }
  core_.CloseCamera();
}
