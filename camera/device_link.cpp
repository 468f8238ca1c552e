#include "camera/device_link.h"

#include <qx71v_ioctl.h>
#include <windows.h>

#include <cstring>
#include <new>

namespace {

// Bridge control words of the vendor request REQ_BRIDGE_CONTROL.
constexpr WORD kBridgeIdle = 0;
constexpr WORD kBridgeReset = 1;
constexpr WORD kBridgeStream = 3;

constexpr WORD kStandbyRegister = 0x07;
constexpr WORD kStandbyValue = 0x0000;

// The manual-reset events of one ReadFrame call, one per ring buffer.
class ReadEvents {
 public:
  ReadEvents() {
    for (HANDLE& event : events_) event = CreateEventA(NULL, TRUE, FALSE, NULL);
  }
  ~ReadEvents() {
    for (HANDLE event : events_) {
      if (event != NULL) CloseHandle(event);
    }
  }
  ReadEvents(const ReadEvents&) = delete;
  ReadEvents& operator=(const ReadEvents&) = delete;

  bool Created() const {
    for (HANDLE event : events_) {
      if (event == NULL) return false;
    }
    return true;
  }
  HANDLE operator[](DWORD slot) const { return events_[slot]; }

 private:
  HANDLE events_[DeviceLink::kRingBufferCount] = {};
};

}  // namespace

DeviceLink::DeviceLink()
    : ringBuffers_(new (std::nothrow) BYTE[kRingBufferCount * kRingBufferBytes]) {}

DeviceLink::~DeviceLink() {
  Close();
}

BOOL DeviceLink::Open() {
  if (IsOpen()) return FALSE;
  handle_ = CreateFileA(QX71V_DEVICE_PATH, GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED, NULL);
  if (handle_ == INVALID_HANDLE_VALUE) return FALSE;

  // Reset the USB bridge. The handle stays open on failure so that the
  // caller's Close() still puts the sensor to standby.
  if (!BridgeControl(kBridgeReset) || !BridgeControl(kBridgeIdle) || !BridgeControl(kBridgeReset)) {
    return FALSE;
  }

  // Tells the driver the link is set up; what it answers does not matter.
  BYTE openComplete[2] = {0x01, 0x00};
  DWORD returned = 0;
  DeviceIoControl(handle_, IOCTL_OPEN_COMPLETE, openComplete, sizeof(openComplete), NULL, 0,
                  &returned, NULL);
  return TRUE;
}

void DeviceLink::Close() {
  if (!IsOpen()) return;
  WriteRegister(kStandbyRegister, kStandbyValue);
  CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

void DeviceLink::SetRegionGeometry(INT width, INT height) {
  width_ = width;
  height_ = height;
  frameBytes_ = static_cast<DWORD>(width) * static_cast<DWORD>(height);
  chunkBytes_ = vireo::camera::RegionReadChunkBytes(frameBytes_);
}

void DeviceLink::SetGeometry(ResolutionMode mode) {
  // Any index other than 0 and 2 reads 1024 × 768.
  const ResolutionMode size =
      mode == kResolution2048x1536 || mode == kResolution640x480 ? mode : kResolution1024x768;
  width_ = ResolutionWidth(size);
  height_ = ResolutionHeight(size);
  chunkBytes_ = vireo::camera::ReadChunkBytes(width_);
  frameBytes_ = RawFrameBytes(size);
}

BOOL DeviceLink::SendVendorRequest(BYTE direction, BYTE request, WORD value, WORD index,
                                   BYTE* answer, DWORD answerBytes) {
  if (!IsOpen()) return FALSE;
  VendorRequest record{};
  record.direction = direction;
  record.requestType = VENDOR_REQUEST_TYPE_VENDOR;
  record.recipient = VENDOR_RECIPIENT_DEVICE;
  record.request = request;
  record.value = value;
  record.index = index;
  // A short answer leaves the status byte at 0 and so fails the check below.
  if (answerBytes > 0) std::memset(answer, 0, answerBytes);
  DWORD returned = 0;
  if (!DeviceIoControl(handle_, IOCTL_VENDOR_REQUEST, &record, sizeof(record),
                       answerBytes > 0 ? answer : NULL, answerBytes, &returned, NULL)) {
    return FALSE;
  }
  // IN answers end with the status byte.
  return answerBytes == 0 || answer[answerBytes - 1] == VENDOR_STATUS_OK;
}

BOOL DeviceLink::BridgeControl(WORD controlWord) {
  return SendVendorRequest(VENDOR_DIRECTION_OUT, REQ_BRIDGE_CONTROL, controlWord,
                           BRIDGE_CONTROL_INDEX, NULL, 0);
}

BOOL DeviceLink::WriteRegister(WORD address, WORD value) {
  BYTE status = 0;
  return SendVendorRequest(VENDOR_DIRECTION_IN, REQ_WRITE_REGISTER, value, address, &status, 1);
}

BOOL DeviceLink::ReadWord(BYTE request, WORD index, WORD* word) {
  BYTE answer[3];
  if (!SendVendorRequest(VENDOR_DIRECTION_IN, request, 0, index, answer, sizeof(answer))) {
    return FALSE;
  }
  // The word comes most significant byte first.
  if (word != NULL) *word = static_cast<WORD>((answer[0] << 8) | answer[1]);
  return TRUE;
}

BOOL DeviceLink::ReadChipVersion(WORD* version) {
  return ReadWord(REQ_READ_REGISTER, 0, version);
}

BOOL DeviceLink::ReadMemoryWord(WORD address, WORD* word) {
  return ReadWord(REQ_READ_MEMORY, address, word);
}

BOOL DeviceLink::StartStreaming() {
  return BridgeControl(kBridgeStream);
}

BOOL DeviceLink::StopStreaming() {
  if (!BridgeControl(kBridgeReset)) return FALSE;
  return BridgeControl(kBridgeIdle);
}

void DeviceLink::CancelReads() {
  // The flag first: a read that ReadFrame issues after the cancel below
  // sees it and cancels itself.
  cancelled_.store(true);
  if (IsOpen()) CancelIoEx(handle_, NULL);
}

int DeviceLink::ReadFrame(BYTE* buffer) {
  if (buffer == NULL || chunkBytes_ == 0 || !ringBuffers_ || !IsOpen() || cancelled_.load()) {
    return -1;
  }
  const DWORD chunk = chunkBytes_;
  const DWORD readsPerFrame = frameBytes_ / chunk + 1;
  const DWORD lastBytes = frameBytes_ % chunk;
  constexpr DWORD kSlots = kRingBufferCount;

  ReadEvents events;
  if (!events.Created()) return -1;
  OVERLAPPED overlapped[kSlots];
  bool inFlight[kSlots] = {};
  auto ring = [this](DWORD slot) { return ringBuffers_.get() + slot * kRingBufferBytes; };

  // Queues a read of one chunk into ring buffer `slot`. A read the driver
  // refuses at once is never waited for: it counts as a failed read.
  auto issue = [&](DWORD slot) -> bool {
    if (cancelled_.load()) return false;
    OVERLAPPED& record = overlapped[slot];
    std::memset(&record, 0, sizeof(record));
    record.hEvent = events[slot];
    ResetEvent(record.hEvent);
    if (!ReadFile(handle_, ring(slot), chunk, NULL, &record) &&
        GetLastError() != ERROR_IO_PENDING) {
      return false;
    }
    inFlight[slot] = true;
    // A cancel that came between the check above and the read misses it.
    if (cancelled_.load()) CancelIoEx(handle_, &record);
    return true;
  };

  int result = -1;
  DWORD issued = 0;
  DWORD completed = 0;
  DWORD slot = 0;
  BYTE* write = buffer;
  bool resynchronised = false;

  bool queued = true;
  for (DWORD s = 0; s < kSlots && queued; ++s) {
    queued = issue(s);
    if (queued) ++issued;
  }

  while (queued) {
    DWORD transferred = 0;
    const BOOL ok = GetOverlappedResult(handle_, &overlapped[slot], &transferred, TRUE);
    inFlight[slot] = false;
    ++completed;
    if (!ok) break;

    if (completed == issued) {
      // The frame's last read must carry exactly the remainder.
      result = transferred == lastBytes ? 1 : 0;
      if (result == 1 && lastBytes > 0) std::memcpy(write, ring(slot), lastBytes);
      break;
    }

    if (transferred == chunk) {
      std::memcpy(write, ring(slot), chunk);
      write += chunk;
      if (issued < readsPerFrame) {
        if (!issue(slot)) break;
        ++issued;
      }
    } else {
      // A short read before the frame's last one closes a frame that began
      // before this call. Drop what was read and start over with the next
      // frame, refilling the free ring buffers so that four reads are again
      // in flight in ring order; a second short read fails the call.
      if (resynchronised) {
        result = 0;
        break;
      }
      for (DWORD step = 1; step <= kSlots && queued; ++step) {
        const DWORD s = (slot + step) % kSlots;
        if (!inFlight[s]) queued = issue(s);
      }
      if (!queued) break;
      write = buffer;
      issued = kSlots;
      completed = 0;
      resynchronised = true;
    }
    slot = (slot + 1) % kSlots;
  }

  // Drain: wait for every read still in flight, in ring order after `slot`.
  // After a failure their data is of no use, so they are cancelled first and
  // the drain cannot hang on a camera that has stopped sending.
  if (result < 0) {
    for (DWORD s = 0; s < kSlots; ++s) {
      if (inFlight[s]) CancelIoEx(handle_, &overlapped[s]);
    }
  }
  for (DWORD step = 1; step <= kSlots; ++step) {
    const DWORD s = (slot + step) % kSlots;
    if (!inFlight[s]) continue;
    DWORD ignored = 0;
    GetOverlappedResult(handle_, &overlapped[s], &ignored, TRUE);
    inFlight[s] = false;
  }
  return result;
}
