// Control of the simulated camera behind "\\.\qx71v-0", for tests and tools
// only. The system's code reaches the camera solely through CreateFileA,
// DeviceIoControl and ReadFile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vireo::sim {

enum class Pacing {
  kRealTime,         // frames arrive at the sensor's frame period (default)
  kAsFastAsPossible  // frames are produced as soon as reads are waiting
};

// One DeviceIoControl call the device received, in arrival order.
struct ControlRecord {
  std::uint32_t code = 0;       // IOCTL_VENDOR_REQUEST or IOCTL_OPEN_COMPLETE (or any other)
  std::uint8_t direction = 0;   // vendor requests: 1 = IN, 0 = OUT
  std::uint8_t request = 0;     // vendor request code
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint32_t inLength = 0;
  std::uint32_t outLength = 0;
  bool succeeded = false;       // the call succeeded and (IN) answered status 0x08
};

struct RegisterWrite {
  std::uint16_t address = 0;
  std::uint16_t value = 0;
  bool operator==(const RegisterWrite&) const = default;
};

struct DefectSite {
  std::uint16_t column = 0;
  std::uint16_t row = 0;
  bool operator==(const DefectSite&) const = default;
};

enum class DefectTableState {
  kValid,            // marker, check words and counts as a camera ships them
  kMissing,          // marker word is not 0xAA22
  kBadCheckWord,     // the check word of the size is wrong
  kCountTooLarge     // the entry count of the size is 100 or more
};

class SimCamera {
 public:
  // The embedded default device, created (attached, powered on) on first use.
  __attribute__((visibility("default"))) static SimCamera& Default();

  // Back to power-on: attached, chip version 0x1601, the factory defect
  // tables, no faults, real-time pacing, built-in scene, logs cleared.
  // Handles that are open are failed as if unplugged.
  virtual void Reset() = 0;

  // Plugging. Unplug fails every pending read (GetOverlappedResult FALSE,
  // ERROR_DEVICE_NOT_CONNECTED), and every later request and open.
  virtual void Attach() = 0;
  virtual void Unplug() = 0;
  virtual bool IsAttached() const = 0;
  // Unplugs once `bytes` more frame bytes have been delivered (mid-frame).
  virtual void UnplugAfterBytes(std::uint64_t bytes) = 0;

  virtual void SetChipVersion(std::uint16_t version) = 0;
  virtual void SetPacing(Pacing pacing) = 0;
  virtual void SetNoise(bool enabled) = 0;
  // Scene from an image file (PPM/PGM P6/P5); empty path = built-in chart.
  virtual bool SetSceneImage(const std::string& path) = 0;

  // Fault injection.
  // The next `count` vendor requests with code `request` (count < 0: all of
  // them) answer `statusByte` instead of 0x08; for requests without an
  // answer (bridge control) the driver call itself fails.
  virtual void FailVendorRequest(std::uint8_t request, std::uint8_t statusByte, int count) = 0;
  // The last transfer of each of the next `frames` frames carries `delta`
  // bytes more (delta > 0) or fewer (delta < 0) than the frame's remainder.
  virtual void SetLastTransferError(int delta, int frames) = 0;
  // The next read issued lands `bytesIntoFrame` bytes into a frame, so it
  // receives only the rest of that frame.
  virtual void StartNextReadMidFrame(std::uint32_t bytesIntoFrame) = 0;
  // Each of the next `frames` frames ends early after `length` bytes with a
  // short transfer (two such frames in a row give two short reads in one call).
  virtual void TruncateFrames(std::uint32_t length, int frames) = 0;
  virtual void ClearFaults() = 0;

  // Non-volatile memory and its defect table.
  virtual void SetDefectTableState(DefectTableState state, int sizeIndex) = 0;
  virtual void SetDefects(int sizeIndex, const std::vector<DefectSite>& sites) = 0;
  virtual std::vector<DefectSite> Defects(int sizeIndex) const = 0;
  virtual std::uint16_t ReadMemoryWord(std::uint16_t address) const = 0;
  virtual void WriteMemoryWord(std::uint16_t address, std::uint16_t word) = 0;

  // Observation.
  virtual std::vector<ControlRecord> ControlLog() const = 0;
  virtual std::vector<RegisterWrite> RegisterWrites() const = 0;
  virtual void ClearLogs() = 0;
  virtual std::uint16_t Register(std::uint16_t address) const = 0;
  virtual int OutputWidth() const = 0;
  virtual int OutputHeight() const = 0;
  virtual bool IsStreaming() const = 0;     // bridge started and sensor operating
  virtual double FramePeriodMs() const = 0;  // pacing period of the current programming
  virtual double RowTimeUs() const = 0;      // exposure row time of the current programming
  // Analog gain of the global gain register: (gain index + 1) / 8, the gain
  // index being the host's (codes between the host's codes count as the
  // index below them).
  virtual double AnalogGain() const = 0;
  virtual std::uint64_t FramesProduced() const = 0;
  virtual std::uint64_t ReadsIssued() const = 0;  // ReadFile calls accepted so far
  virtual int PendingReads() const = 0;
  virtual int OpenHandles() const = 0;

  // The frame the sensor would deliver now, without noise (for checks).
  virtual std::vector<std::uint8_t> RenderFrame() const = 0;

 protected:
  virtual ~SimCamera() = default;
};

}  // namespace vireo::sim
