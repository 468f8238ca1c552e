// The camera's driver link for one capture: opens the driver's device, sends
// the vendor requests that program the sensor and the USB bridge, and reads
// raw frames through four overlapped bulk reads.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "camera/camera_settings.h"
#include "camera/sensor_timing.h"

class DeviceLink {
 public:
  // Landing buffers of the bulk reads in flight: the largest chunk plus slack.
  static constexpr DWORD kRingBufferCount = 4;
  static constexpr DWORD kRingBufferBytes = vireo::camera::kLargestReadBytes + 512;

  // Created closed (invalid handle) and without a frame geometry. The ring
  // buffers are allocated here, once for the link's whole life.
  DeviceLink();
  // Closes the device (sensor standby first) if it is still open.
  ~DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // Opens "\\.\qx71v-0" and resets the bridge (control words 1, 0, 1), then
  // announces the completed open. On a failed bridge request the handle
  // stays open; the caller then calls Close(). Fails without a driver call
  // when the link is already open.
  BOOL Open();
  // Sensor standby (register 7 = 0), then closes the handle. Does nothing
  // when the device is not open.
  void Close();
  BOOL IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

  // Frame geometry of a size index; any index other than 0 and 2 is 1024 × 768.
  void SetGeometry(ResolutionMode mode);
  // Frame geometry of a region of width × height photosites (see
  // LimitRegion), read in chunks of RegionReadChunkBytes.
  void SetRegionGeometry(INT width, INT height);

  // Vendor requests. Each fails without a driver call while the device is
  // not open, and fails when the answer's status byte is not 0x08.
  BOOL WriteRegister(WORD address, WORD value);
  BOOL ReadChipVersion(WORD* version);
  BOOL ReadMemoryWord(WORD address, WORD* word);
  BOOL StartStreaming();
  // Bridge control word 1, and only if that succeeded, 0.
  BOOL StopStreaming();

  // Reads one raw frame of FrameBytes() bytes into `buffer`, with four bulk
  // reads in flight. 1: a whole frame; 0: the frame failed its size checks
  // and should be dropped; -1: a read failed (device gone, driver failure,
  // or the reads were cancelled). Every read it issued has completed when it
  // returns. No frame geometry, no buffer or a closed device give -1 without
  // a driver call.
  int ReadFrame(BYTE* buffer);

  // Makes the ReadFrame running on another thread, and every later one, give
  // up: the reads in flight are cancelled, no new read is issued, and the
  // call returns -1 once its reads have completed. Used when a capture ends
  // so that a stalled camera cannot block it. Must not race with Open or
  // Close.
  void CancelReads();

  DWORD ChunkBytes() const { return chunkBytes_; }
  DWORD FrameBytes() const { return frameBytes_; }
  INT Width() const { return width_; }
  INT Height() const { return height_; }

 private:
  BOOL SendVendorRequest(BYTE direction, BYTE request, WORD value, WORD index, BYTE* answer,
                         DWORD answerBytes);
  BOOL ReadWord(BYTE request, WORD index, WORD* word);
  BOOL BridgeControl(WORD controlWord);

  DWORD chunkBytes_ = 0;
  DWORD frameBytes_ = 0;
  INT width_ = 0;
  INT height_ = 0;
  std::unique_ptr<BYTE[]> ringBuffers_;  // kRingBufferCount × kRingBufferBytes
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::atomic<bool> cancelled_{false};
};
