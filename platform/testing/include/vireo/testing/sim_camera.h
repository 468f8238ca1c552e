// Control of the simulated camera behind "\\.\qx71v-0", for tests and tools
// only. The system's code reaches the camera solely through CreateFileA,
// DeviceIoControl and ReadFile.
//
// What the camera does, in short:
// - Control requests are synchronous and may come from any thread while
//   reads wait. A malformed request (record not 10 bytes, not a vendor
//   request to the device, wrong direction, bridge control not at index
//   0x000F, unknown request, answer buffer too small) fails with
//   ERROR_INVALID_PARAMETER; an unknown control code with
//   ERROR_INVALID_FUNCTION.
// - Bulk reads complete in issue order. Data flows while the bridge streams
//   (control word 3; any other word stops it) and the sensor operates
//   (register 0x07 = 2, not held in reset). A frame of F bytes read in
//   reads of C bytes arrives as ⌊F/C⌋ full reads and one read of F mod C
//   bytes (an empty read when C divides F).
// - Real-time pacing: frames start every L × max(rows + 25, exposure rows)
//   / clock (L = 2304 / 2560 at 2048 and 1024 wide, 2176 / 2432 at 640, for
//   24 / 48 MHz) and their bytes come out over the read-out of the rows.
//   Bytes that find no read waiting pass a 64 KiB FIFO; what overflows it is
//   lost, so a late read gets the rest of the frame. As fast as possible:
//   a frame starts once a read waits and the last one has ended; nothing is
//   lost.
// - Brightness is proportional to exposure time × analog gain (exposure row
//   time 2753 / 2055 / 1989 pixel clocks at 2048 / 1024 / 640 wide) and
//   clipped at 255; the scene is scaled so the host's defaults (1024 × 768,
//   300 rows, gain index 20, 24 MHz) measure a centre-weighted luma of 100.
//   Output is G R / B G from the first byte in every size.
// - Listed defects are stuck in every frame of their size: even positions
//   of the list hot (255), odd ones dead (0).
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
  std::uint32_t code = 0;      // IOCTL_VENDOR_REQUEST or IOCTL_OPEN_COMPLETE (or any other)
  std::uint8_t direction = 0;  // vendor requests: 1 = IN, 0 = OUT
  std::uint8_t request = 0;    // vendor request code
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint32_t inLength = 0;
  std::uint32_t outLength = 0;
  bool succeeded = false;  // the call succeeded and (IN) answered status 0x08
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

// The scenes the simulated camera carries.
enum class BuiltInScene {
  kChart,     // colour chart with grey steps, ramp and hue band (default)
  kLandscape  // a natural-looking view: gradients, fine detail, edges at all angles
};

enum class DefectTableState {
  kValid,         // marker, check words and counts as a camera ships them
  kMissing,       // marker word is not 0xAA22
  kBadCheckWord,  // the check word of the size is wrong
  kCountTooLarge  // the entry count of the size is 100 or more
};

class SimCamera {
 public:
  // The embedded default device, created (attached, powered on) on first use.
  __attribute__((visibility("default"))) static SimCamera& Default();

  // Back to power-on: attached, chip version 0x1601, the factory defect
  // tables, no faults, real-time pacing, noise on, built-in scene, logs and
  // counters cleared. Handles that are open are failed as if unplugged.
  virtual void Reset() = 0;

  // Plugging. Unplug fails every pending read (GetOverlappedResult FALSE,
  // ERROR_DEVICE_NOT_CONNECTED), and every later request and open.
  // Opens fail with ERROR_FILE_NOT_FOUND, as for a camera that is not
  // there. Attach plugs in a camera back at power-on; handles opened before
  // stay dead (they can still be closed).
  virtual void Attach() = 0;
  virtual void Unplug() = 0;
  virtual bool IsAttached() const = 0;
  // Unplugs once `bytes` more frame bytes have been delivered (mid-frame):
  // the read that would cross the count fails, with every read after it.
  // 0 unplugs at once.
  virtual void UnplugAfterBytes(std::uint64_t bytes) = 0;

  virtual void SetChipVersion(std::uint16_t version) = 0;
  virtual void SetPacing(Pacing pacing) = 0;
  virtual void SetNoise(bool enabled) = 0;
  // Scene from an image file (PPM/PGM P6/P5); empty path = built-in chart.
  virtual bool SetSceneImage(const std::string& path) = 0;
  // One of the built-in scenes (Reset goes back to the chart).
  virtual void SetBuiltInScene(BuiltInScene scene) = 0;

  // Fault injection.
  // The next `count` vendor requests with code `request` (count < 0: all of
  // them) answer `statusByte` instead of 0x08; for requests without an
  // answer (bridge control) the driver call itself fails
  // (ERROR_GEN_FAILURE). A refused register write does not change the
  // register (it is still recorded).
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

  // Non-volatile memory and its defect table. Damaging the table leaves the
  // photosites stuck. SetDefects changes both the stuck photosites and the
  // table's count and entries (at most 100 entries are stored).
  virtual void SetDefectTableState(DefectTableState state, int sizeIndex) = 0;
  virtual void SetDefects(int sizeIndex, const std::vector<DefectSite>& sites) = 0;
  virtual std::vector<DefectSite> Defects(int sizeIndex) const = 0;
  virtual std::uint16_t ReadMemoryWord(std::uint16_t address) const = 0;
  virtual void WriteMemoryWord(std::uint16_t address, std::uint16_t word) = 0;

  // Observation. The control log has every DeviceIoControl call the device
  // saw (failed ones too); the register log every well-formed register
  // write request, whether or not its status failed. Both keep the latest
  // million entries.
  virtual std::vector<ControlRecord> ControlLog() const = 0;
  virtual std::vector<RegisterWrite> RegisterWrites() const = 0;
  virtual void ClearLogs() = 0;
  virtual std::uint16_t Register(std::uint16_t address) const = 0;
  virtual int OutputWidth() const = 0;
  virtual int OutputHeight() const = 0;
  virtual bool IsStreaming() const = 0;      // bridge started and sensor operating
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
