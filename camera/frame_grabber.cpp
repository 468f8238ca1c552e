#include "camera/frame_grabber.h"

#include <windows.h>

#include <cstring>
#include <new>

#include "camera/sensor_control.h"
#include "imaging/defect_list.h"
#include "imaging/image_pipeline.h"

namespace {

// The sensor settles this long after start-up before exposure and gain are
// written.
constexpr DWORD kSettleMs = 400;

// The defect table is read word by word from the camera's memory.
class LinkWordReader final : public DefectWordReader {
 public:
  explicit LinkWordReader(DeviceLink& link) : link_(link) {}
  BOOL ReadMemoryWord(WORD address, WORD* word) override {
    return link_.ReadMemoryWord(address, word);
  }

 private:
  DeviceLink& link_;
};

bool SeveralProcessors() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 1;
}

}  // namespace

FrameGrabber::FrameGrabber(CameraSettings& settings, CRITICAL_SECTION* settingsLock,
                           ImagePipeline& pipeline, const ModuleProfile& profile)
    : settings_(settings),
      settingsLock_(settingsLock),
      pipeline_(pipeline),
      profile_(profile),
      // Zeroed once, so a buffer no frame has reached yet holds no stale data.
      nodeMemory_(new (std::nothrow) BYTE[kNodeCount * kFrameNodeBytes]()) {
  if (nodeMemory_) {
    for (DWORD i = 0; i < kNodeCount; ++i) {
      nodes_[i].buffer = nodeMemory_.get() + i * kFrameNodeBytes;
    }
  }
  bool multi = SeveralProcessors();
  if (profile_.createsEventsAlways || multi) {
    bufferFreeEvent_.Reset(CreateEventA(NULL, FALSE, FALSE, NULL));
    frameReadyEvent_.Reset(CreateEventA(NULL, FALSE, FALSE, NULL));
    // Without both events there is no hand-off between the threads; the
    // consuming thread then reads for itself.
    if (!bufferFreeEvent_ || !frameReadyEvent_) multi = false;
  }
  multiProcessor_.store(multi, std::memory_order_relaxed);
  if (multi) {
    SetEvent(bufferFreeEvent_.get());
    ResetEvent(frameReadyEvent_.get());
    ResetLists();
  }
}

FrameGrabber::~FrameGrabber() {
  CloseCamera();
}

DeviceLink* FrameGrabber::OpenCamera(const vireo::camera::CaptureRequest& request) {
  CloseCamera();
  if (!nodeMemory_) return nullptr;
  stopRequested_.store(false);
  const ResolutionMode size = request.size;
  const bool region = size == vireo::camera::kResolutionRegion;

  {
    CriticalSectionHolder hold(settingsLock_);
    link_.reset(new (std::nothrow) DeviceLink);
    if (!link_) return nullptr;
    bool started = link_->Open() != FALSE;
    if (started) {
      if (region) {
        link_->SetRegionGeometry(request.region.width, request.region.height);
      } else {
        link_->SetGeometry(size);
      }
      started = InitSensor(*link_) != FALSE;
    }
    if (started) {
      if (region) {
        ApplyRegion(*link_, request.region);
      } else {
        ApplyResolutionMode(*link_, size);
      }
      ApplySpeed(*link_, settings_.Speed.Load());
      pipeline_.UpdateExposureTiming(region ? vireo::camera::TimingSizeForWidth(link_->Width())
                                            : size);
      // A region has no defect table of its own: it is captured uncorrected.
      LinkWordReader reader(*link_);
      pipeline_.LoadDefectList(reader, size);
      Sleep(kSettleMs);
      const WORD rows = settings_.ExposureTime.Load();
      if (request.longExposureRows != nullptr) {
        const DWORD longRows = request.longExposureRows->load();
        const bool useLong = settings_.AutoExposure.Load() == 0 && longRows > 0xFFFF;
        WriteLongExposure(*link_, useLong ? longRows : rows);
      } else {
        WriteExposure(*link_, rows);
      }
      WriteGain(*link_, settings_.AnalogGain.Load());
      captureWidth_ = link_->Width();
      captureHeight_ = link_->Height();
      captureSize_ = size;
    } else {
      link_->Close();
      link_.reset();
    }
  }

  if (link_ && multiProcessor_.load(std::memory_order_relaxed)) {
    readerRun_.store(1);
    SetEvent(bufferFreeEvent_.get());
    ResetEvent(frameReadyEvent_.get());
    ResetLists();
    // Set before the thread exists: a reader that fails at once must find
    // its failure kept, not overwritten by this thread afterwards.
    readerOk_.store(1);
    readerThread_.Reset(CreateThread(NULL, 0, &FrameGrabber::ReaderMain, this, 0, NULL));
    if (!readerThread_) {
      readerOk_.store(0);
      readerRun_.store(0);
      multiProcessor_.store(false, std::memory_order_relaxed);
    }
  }
  return link_.get();
}

BOOL FrameGrabber::StartStreaming() {
  return link_ ? link_->StartStreaming() : FALSE;
}

int FrameGrabber::GrabFrame(BYTE* out, int W, int H, HANDLE wake, BYTE* rawCopy) {
  // Frames are processed only in the size the capture was started with; a
  // caller that expects another size (a group loaded since) gets no frame
  // rather than a frame that overruns its buffer or ours.
  if (out == NULL || W != CaptureWidth() || H != CaptureHeight() || W <= 0 || H <= 0) return -1;

  if (stopRequested_.load()) return WaitForStop(wake);

  if (!multiProcessor_.load(std::memory_order_relaxed)) {
    if (!link_) return -1;
    BYTE* raw = nodes_[0].buffer;
    const int result = link_->ReadFrame(raw);
    // A read cancelled by a stop is not a device failure.
    if (result < 0 && stopRequested_.load()) return WaitForStop(wake);
    if (result != 1) return result;
    if (rawCopy != nullptr) std::memcpy(rawCopy, raw, static_cast<size_t>(W) * H);
    pipeline_.ProcessFrame(raw, out, W, H);
    return 1;
  }

  // The stop is asked for before the reads are cancelled, so a reader that
  // failed because of it is never taken for a failed device.
  if (readerOk_.load() == 0) return stopRequested_.load() ? WaitForStop(wake) : -1;
  FrameNode* node = TakeReadyNode();
  if (node == nullptr) {
    HANDLE handles[2] = {frameReadyEvent_.get(), wake};
    WaitForMultipleObjects(wake != NULL ? 2 : 1, handles, FALSE, profile_.frameWaitMs);
    return 0;
  }
  if (rawCopy != nullptr) std::memcpy(rawCopy, node->buffer, static_cast<size_t>(W) * H);
  pipeline_.ProcessFrame(node->buffer, out, W, H);
  ReturnFreeNode(node);
  SetEvent(bufferFreeEvent_.get());
  return 1;
}

int FrameGrabber::WaitForStop(HANDLE wake) const {
  if (wake != NULL) WaitForSingleObject(wake, profile_.frameWaitMs);
  return 0;
}

void FrameGrabber::CloseCamera() {
  // A thread inside ReadFrame waits for its reads; a camera that stopped
  // sending would keep it (and this call) there for ever.
  if (link_) link_->CancelReads();
  if (readerThread_) {
    readerRun_.store(0);
    SetEvent(bufferFreeEvent_.get());
    WaitForSingleObject(readerThread_.get(), INFINITE);
    readerThread_.Reset();
  }

  CriticalSectionHolder hold(settingsLock_);
  if (link_) {
    link_->StopStreaming();
    link_->Close();
    link_.reset();
  }
  captureWidth_ = 0;
  captureHeight_ = 0;
  captureSize_ = -1;
}

void FrameGrabber::StopCapture() {
  stopRequested_.store(true);
  CancelReads();
}

void FrameGrabber::CancelReads() {
  // The link is created and deleted under the settings lock.
  CriticalSectionHolder hold(settingsLock_);
  if (link_) link_->CancelReads();
}

DWORD FrameGrabber::ReadyFrames() {
  CriticalSectionHolder hold(listLock_.get());
  DWORD count = 0;
  for (FrameNode* node = readyList_; node != nullptr; node = node->next) ++count;
  return count;
}

DWORD WINAPI FrameGrabber::ReaderMain(LPVOID context) {
  static_cast<FrameGrabber*>(context)->ReaderLoop();
  return 0;
}

void FrameGrabber::ReaderLoop() {
  DeviceLink& link = *link_;
  while (readerRun_.load() == 1) {
    WaitForSingleObject(bufferFreeEvent_.get(), INFINITE);
    while (readerRun_.load() == 1) {
      FrameNode* node = TakeFreeNode();
      if (node == nullptr) break;
      const int result = link.ReadFrame(node->buffer);
      if (result < 0) {
        // Wake a consumer already waiting for a frame: its wait would
        // otherwise last until its next command, and the failure would go
        // unreported. It answers 0 now and -1 at its next call.
        readerOk_.store(0);
        SetEvent(frameReadyEvent_.get());
        return;
      }
      if (result == 0) {
        ReturnFreeNode(node);
        continue;
      }
      AppendReadyNode(node);
      SetEvent(frameReadyEvent_.get());
    }
  }
}

void FrameGrabber::ResetLists() {
  CriticalSectionHolder hold(listLock_.get());
  for (DWORD i = 0; i < kNodeCount; ++i) {
    nodes_[i].next = i + 1 < kNodeCount ? &nodes_[i + 1] : nullptr;
  }
  freeList_ = &nodes_[0];
  readyList_ = nullptr;
}

FrameNode* FrameGrabber::TakeFreeNode() {
  CriticalSectionHolder hold(listLock_.get());
  FrameNode* node = freeList_;
  if (node != nullptr) freeList_ = node->next;
  return node;
}

void FrameGrabber::ReturnFreeNode(FrameNode* node) {
  CriticalSectionHolder hold(listLock_.get());
  node->next = freeList_;
  freeList_ = node;
}

void FrameGrabber::AppendReadyNode(FrameNode* node) {
  CriticalSectionHolder hold(listLock_.get());
  node->next = nullptr;
  FrameNode** tail = &readyList_;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
}

FrameNode* FrameGrabber::TakeReadyNode() {
  CriticalSectionHolder hold(listLock_.get());
  FrameNode* node = readyList_;
  if (node != nullptr) readyList_ = node->next;
  return node;
}
