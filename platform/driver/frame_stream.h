// How the bridge hands frame bytes to bulk reads. Pure bookkeeping with
// explicit times, so the rules can be followed (and tested) without threads:
//
// - Reads are served strictly in issue order. A read of L bytes takes the
//   next L bytes of the frame; the frame's last read is short (it carries
//   the rest, possibly nothing): a frame of F bytes arrives as ⌊F/L⌋ full
//   reads and one read of F mod L bytes.
// - Real time: frame k starts at its slot of the sensor's frame period and
//   its bytes come out at the read-out rate. Bytes that find no read waiting
//   pass through a small FIFO; what overflows it is lost, so a read that
//   arrives late starts in the middle of the frame and gets its rest. When
//   the next frame starts, whatever is left of the previous one is dropped.
// - As fast as possible: a frame starts as soon as a read waits and the
//   previous frame has ended, and nothing is lost.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "vireo/testing/sim_camera.h"

namespace vireo::sim {

using Clock = std::chrono::steady_clock;

// A bulk read waiting for data. `owner` and `request` are the device's.
struct StreamRead {
  const void* owner = nullptr;
  std::shared_ptr<void> request;
  std::uint32_t length = 0;
  Clock::time_point arrival;
  std::int64_t landAt = -1;  // fault: start this many bytes into a frame
};

// One read served: `bytes` bytes of the current frame from `offset`.
struct StreamDelivery {
  StreamRead read;
  std::uint32_t offset = 0;
  std::uint32_t bytes = 0;
};

struct FrameSpec {
  std::uint32_t nominalBytes = 0;  // width × height
  std::uint32_t dataBytes = 0;     // what the bridge sends (differs under faults)
  Clock::duration period{};        // until the next frame may start
  Clock::duration readout{};       // how long the nominal bytes take to come out
};

class FrameStream {
 public:
  // Bytes the bridge holds for a read that is not there yet.
  static constexpr std::uint32_t kFifoBytes = 64 * 1024;

  void SetPacing(Pacing pacing, Clock::time_point now);
  Pacing GetPacing() const { return pacing_; }

  void Start(Clock::time_point now);
  void Stop();
  bool Streaming() const { return streaming_; }
  // Changes whenever the stream starts, stops or changes pacing: a frame
  // prepared before such a change must not begin after it.
  std::uint64_t Generation() const { return generation_; }

  void Queue(StreamRead read);
  // Removes (in order) the reads for which `match` is true.
  std::vector<StreamRead> Remove(const std::function<bool(const StreamRead&)>& match,
                                 Clock::time_point now);
  int Pending() const { return static_cast<int>(reads_.size()); }

  // Arms the removal fault: the device goes away once `bytes` more frame
  // bytes have been handed out.
  void UnplugAfterBytes(std::uint64_t bytes) { unplugBudget_ = static_cast<std::int64_t>(bytes); }
  void ClearUnplugBudget() { unplugBudget_ = -1; }

  // Whether a new frame is due at `now`.
  bool FrameDue(Clock::time_point now) const;
  // Starts the due frame (real time: at its slot, skipping slots that went
  // by unseen; as fast as possible: now). Returns the frame's start time.
  Clock::time_point BeginFrame(const FrameSpec& spec, Clock::time_point now);
  bool FrameActive() const { return frame_.active; }

  // Serves what can be served at `now` onto `out`. Returns true when the
  // removal fault fired: the read that would have crossed it and those
  // behind it stay queued for the device to fail.
  bool Deliver(Clock::time_point now, std::vector<StreamDelivery>* out);

  // When Deliver or FrameDue may next have something to do
  // (Clock::time_point::max() when only a new read or a state change can).
  Clock::time_point NextEvent() const;

 private:
  struct Frame {
    bool active = false;
    bool ended = false;  // its closing (short or empty) read was served
    Clock::time_point start;
    std::uint32_t nominal = 0;
    std::uint32_t data = 0;
    std::uint32_t sent = 0;      // handed out or lost
    std::int64_t readoutNs = 0;  // nominal bytes come out over this; 0 = all at once
  };

  std::uint32_t ProducedBy(Clock::time_point t) const;
  Clock::time_point TimeProduced(std::uint32_t bytes) const;
  void MarkStarved(Clock::time_point ideal, Clock::time_point actual);

  Pacing pacing_ = Pacing::kRealTime;
  bool streaming_ = false;
  std::uint64_t generation_ = 0;
  Clock::time_point nextFrame_;
  Frame frame_;
  std::vector<StreamRead> reads_;  // a handful; kept without reallocating
  // Set while no read was waiting: from when (as the bridge would have seen
  // it, and as the producer noticed).
  bool starved_ = true;
  Clock::time_point starvedIdeal_;
  Clock::time_point starvedActual_;
  std::int64_t unplugBudget_ = -1;
};

}  // namespace vireo::sim
