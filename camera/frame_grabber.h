// The acquisition half of a camera object: starts a capture (device link,
// sensor programming, exposure timing, defect list), hands processed frames
// to the thread that consumes them, and ends the capture. With more than one
// processor a reader thread of its own reads raw frames into three buffers
// while the consumer converts the previous one; on one processor the
// consuming thread reads each frame itself.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "camera/camera_settings.h"
#include "camera/device_link.h"
#include "camera/module_profile.h"
#include "camera/sensor_timing.h"
#include "camera/win32_objects.h"

class ImagePipeline;

namespace vireo::camera {

// What a capture starts with, beside the settings record.
struct CaptureRequest {
  // One of the three sizes, or kResolutionRegion for `region`.
  ResolutionMode size = kResolution1024x768;
  vireo::camera::SensorWindow region{};  // limited (LimitRegion)
  // Set for a module that asks for exposures over 65,535 rows: the manual
  // exposure of any length, used while automatic exposure is off when it
  // is longer than ExposureTime can hold. Every exposure write then sets
  // both exposure registers. Null: register 9 alone, from ExposureTime.
  const std::atomic<DWORD>* longExposureRows = nullptr;
};

}  // namespace vireo::camera

// One raw frame buffer and its link in the free or the ready list.
struct FrameNode {
  FrameNode* next = nullptr;
  BYTE* buffer = nullptr;  // FrameGrabber::kFrameNodeBytes
};

class FrameGrabber {
 public:
  static constexpr DWORD kNodeCount = 3;
  // The largest raw frame (2048 × 1536) and 512 bytes of slack.
  static constexpr DWORD kFrameNodeBytes = vireo::camera::kLargestRawFrameBytes + 512;

  // settings, the settings lock and the pipeline belong to the camera object
  // and outlive the grabber. Reads the processor count, creates the list
  // lock and (as the module does it) the two events, and allocates the
  // three raw buffers for the grabber's whole life.
  FrameGrabber(CameraSettings& settings, CRITICAL_SECTION* settingsLock, ImagePipeline& pipeline,
               const ModuleProfile& profile);
  // Ends a capture that still runs.
  ~FrameGrabber();
  FrameGrabber(const FrameGrabber&) = delete;
  FrameGrabber& operator=(const FrameGrabber&) = delete;

  // Starts a capture as `request` says: ends any running one, creates,
  // opens and programs the device link under the settings lock, then starts
  // the reader thread where there is one. Returns the open link, or null
  // (nothing left open) when the camera is missing, a bridge request fails
  // or the chip is not the expected one.
  DeviceLink* OpenCamera(const vireo::camera::CaptureRequest& request);
  // Bridge streaming on; once after a successful OpenCamera.
  BOOL StartStreaming();
  // One processed frame of W × H pixels into out (3·W·H bytes). 1: out holds
  // a new frame; 0: no frame this time, call again; -1: the device failed
  // (or no capture runs, or W × H is not the size the capture was started
  // with), no more frames will come. wake is an extra handle whose signal
  // ends a wait for the reader's next frame (NULL: none). rawCopy, when
  // given (W × H bytes), receives the frame's Bayer bytes as the camera sent
  // them, before any processing (the camera library's RAW snapshots).
  int GrabFrame(BYTE* out, int W, int H, HANDLE wake, BYTE* rawCopy = nullptr);
  // Ends the capture: cancels the reads in flight (so a camera that stopped
  // sending cannot hold it up), stops the reader, stops streaming, puts the
  // sensor to standby and closes the link. Nothing when no capture runs.
  void CloseCamera();
  // From any thread: the capture is being stopped. Cancels the reads in
  // flight, whoever waits in them (the reader thread, or the consuming
  // thread itself on one processor), and makes every later read give up.
  // GrabFrame then gives 0, after waiting for its wake handle (at most
  // frameWaitMs; not at all without one), so the consumer looks at its
  // commands instead of reporting a device failure. The capture still ends
  // with CloseCamera. Nothing when no capture runs.
  void StopCapture();
  // From any thread: makes the read in progress for the running capture, and
  // every later one, give up, so that a thread stopping the capture need not
  // wait for a camera that stopped sending. GrabFrame then gives -1; the
  // capture still ends with CloseCamera. Nothing when no capture runs.
  void CancelReads();

  // The link of the running capture, or null. The consuming thread may read
  // it freely; any other thread holds the settings lock.
  DeviceLink* Link() const { return link_.get(); }
  // Frame size of the running capture (0 × 0 when none runs).
  INT CaptureWidth() const { return captureWidth_.load(std::memory_order_relaxed); }
  INT CaptureHeight() const { return captureHeight_.load(std::memory_order_relaxed); }
  // Size index of the running capture, or -1.
  ResolutionMode CaptureSize() const { return captureSize_.load(std::memory_order_relaxed); }

  bool MultiProcessor() const { return multiProcessor_.load(std::memory_order_relaxed); }
  bool ReaderRunning() const { return static_cast<bool>(readerThread_); }
  bool ReaderOk() const { return readerOk_.load() != 0; }
  // Frames read and waiting for the consumer.
  DWORD ReadyFrames();
  // The raw buffer of node i (0 … 2).
  const BYTE* NodeBuffer(DWORD i) const { return nodes_[i].buffer; }

 private:
  static DWORD WINAPI ReaderMain(LPVOID context);
  // GrabFrame's answer once a stop was asked for.
  int WaitForStop(HANDLE wake) const;
  void ReaderLoop();
  // Free list node 0 → 1 → 2, ready list empty.
  void ResetLists();
  FrameNode* TakeFreeNode();
  void ReturnFreeNode(FrameNode* node);
  void AppendReadyNode(FrameNode* node);
  FrameNode* TakeReadyNode();

  CameraSettings& settings_;
  CRITICAL_SECTION* settingsLock_;
  ImagePipeline& pipeline_;
  const ModuleProfile profile_;

  std::unique_ptr<DeviceLink> link_;
  std::atomic<INT> captureWidth_{0};
  std::atomic<INT> captureHeight_{0};
  std::atomic<ResolutionMode> captureSize_{-1};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> multiProcessor_{false};
  std::unique_ptr<BYTE[]> nodeMemory_;  // kNodeCount × kFrameNodeBytes
  FrameNode nodes_[kNodeCount];
  FrameNode* freeList_ = nullptr;
  FrameNode* readyList_ = nullptr;
  CriticalSection listLock_;
  KernelHandle bufferFreeEvent_;  // auto-reset: a node went back to the free list
  KernelHandle frameReadyEvent_;  // auto-reset: a frame was appended to the ready list
  KernelHandle readerThread_;
  std::atomic<LONG> readerRun_{0};
  std::atomic<LONG> readerOk_{0};
};
