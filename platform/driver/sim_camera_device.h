// The simulated camera as a device of the platform's namespace: the
// driver's control requests and bulk reads in front, the sensor, its
// non-volatile memory and the scene behind, and a producer thread that
// paces frames out to the waiting reads.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "frame_renderer.h"
#include "frame_stream.h"
#include "nv_memory.h"
#include "sensor_model.h"
#include "vireo/testing/sim_camera.h"
#include "vireo/win32/device_namespace.h"

namespace vireo::sim {

class SimFile;

class SimCameraDevice final : public win32::Device,
                              public SimCamera,
                              public std::enable_shared_from_this<SimCameraDevice> {
 public:
  SimCameraDevice();
  ~SimCameraDevice() override;

  // Stops the producer thread and fails every pending read; from then on
  // the device refuses opens, reads and requests. Idempotent.
  void Shutdown();

  // win32::Device
  std::unique_ptr<win32::DeviceFile> Open(std::uint32_t access, std::uint32_t shareMode,
                                          std::uint32_t flags, std::uint32_t* error) override;

  // SimCamera
  void Reset() override;
  void Attach() override;
  void Unplug() override;
  bool IsAttached() const override;
  void UnplugAfterBytes(std::uint64_t bytes) override;
  void SetChipVersion(std::uint16_t version) override;
  void SetPacing(Pacing pacing) override;
  void SetNoise(bool enabled) override;
  bool SetSceneImage(const std::string& path) override;
  void SetBuiltInScene(BuiltInScene scene) override;
  void FailVendorRequest(std::uint8_t request, std::uint8_t statusByte, int count) override;
  void SetLastTransferError(int delta, int frames) override;
  void StartNextReadMidFrame(std::uint32_t bytesIntoFrame) override;
  void TruncateFrames(std::uint32_t length, int frames) override;
  void ClearFaults() override;
  void SetDefectTableState(DefectTableState state, int sizeIndex) override;
  void SetDefects(int sizeIndex, const std::vector<DefectSite>& sites) override;
  std::vector<DefectSite> Defects(int sizeIndex) const override;
  std::uint16_t ReadMemoryWord(std::uint16_t address) const override;
  void WriteMemoryWord(std::uint16_t address, std::uint16_t word) override;
  std::vector<ControlRecord> ControlLog() const override;
  std::vector<RegisterWrite> RegisterWrites() const override;
  void ClearLogs() override;
  std::uint16_t Register(std::uint16_t address) const override;
  int OutputWidth() const override;
  int OutputHeight() const override;
  bool IsStreaming() const override;
  double FramePeriodMs() const override;
  double RowTimeUs() const override;
  double AnalogGain() const override;
  std::uint64_t FramesProduced() const override;
  std::uint64_t ReadsIssued() const override;
  int PendingReads() const override;
  int OpenHandles() const override;
  std::vector<std::uint8_t> RenderFrame() const override;

  // From the device's open files.
  std::uint32_t Control(SimFile* file, std::uint32_t code, const void* in, std::uint32_t inLength,
                        void* out, std::uint32_t outLength, std::uint32_t* returned);
  std::uint32_t QueueRead(SimFile* file, std::shared_ptr<win32::ReadRequest> request);
  void Cancel(SimFile* file, win32::ReadRequest* request);
  void Closed(SimFile* file);

 private:
  struct RequestFailure {
    std::uint8_t status = 0;
    int remaining = 0;  // < 0: every request
  };

  // What the producer needs to render the next frame, taken under the lock.
  struct FrameJob {
    std::uint64_t generation = 0;
    SensorGeometry geometry;
    double brightness = 0;
    DefectList stuck;
    bool noise = false;
  };

  std::uint32_t VendorRequestLocked(const void* in, std::uint32_t inLength, void* out,
                                    std::uint32_t outLength, std::uint32_t* returned,
                                    ControlRecord* record);
  bool ConsumeFailureLocked(std::uint8_t request, std::uint8_t* status);
  void UpdateStreamingLocked();
  // Takes the device off the bus: open files die, streaming stops, faults
  // that wait for bytes are dropped. Returns the reads to fail.
  std::vector<StreamRead> DetachLocked();
  void RestoreFactoryStateLocked();
  void LogControlLocked(const ControlRecord& record);
  DefectList StuckSitesLocked() const;
  FrameJob NextFrameJobLocked() const;
  // Whether a job rendered earlier still fits the stream and the sensor.
  bool JobCurrentLocked(const FrameJob& job) const;
  // The next frame's size and timing; takes the transfer faults it carries.
  FrameSpec NextFrameSpecLocked(const SensorGeometry& geometry);
  void WaitForDeliveriesLocked(std::unique_lock<std::mutex>& lock);
  static void Fail(std::vector<StreamRead>& reads, std::uint32_t error);

  void ProducerLoop();
  // Producer thread only: makes the frame bytes the next deliveries copy from.
  void PrepareFrame(const FrameJob& job);
  void CopyFrameBytes(const StreamDelivery& delivery);

  mutable std::mutex mutex_;
  std::condition_variable wake_;       // something for the producer to do
  std::condition_variable delivered_;  // the producer's deliveries are done
  bool shutdown_ = false;
  bool attached_ = true;
  std::uint16_t bridgeWord_ = 0;
  SensorModel sensor_;
  NvMemory memory_;
  std::array<DefectList, DefectTableLayout::kSizes> defects_;
  FrameStream stream_;
  bool noise_ = true;
  bool chartScene_ = true;
  std::set<SimFile*> files_;

  std::array<RequestFailure, 256> failures_{};
  int lastTransferDelta_ = 0;
  int lastTransferFrames_ = 0;
  std::uint32_t truncateLength_ = 0;
  int truncateFrames_ = 0;
  bool landNextRead_ = false;
  std::uint32_t landNextReadAt_ = 0;

  std::deque<ControlRecord> controlLog_;
  std::deque<RegisterWrite> registerWrites_;
  std::uint64_t framesProduced_ = 0;
  std::uint64_t readsIssued_ = 0;
  bool delivering_ = false;  // the producer is completing reads outside the lock

  std::thread producer_;
  mutable FrameRenderer renderer_;  // guards its own caches

  // Producer thread only.
  std::vector<std::uint8_t> frameBuffer_;
  RawFrame currentClean_;
  const std::uint8_t* frameData_ = nullptr;
  std::size_t frameSize_ = 0;
  std::uint64_t noiseState_ = 0x6a09e667f3bcc908ull;
};

}  // namespace vireo::sim
