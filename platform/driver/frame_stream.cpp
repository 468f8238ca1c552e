/*
 * Paces the bytes of camera frames out to queued reads, either in real time (one frame per period,
 * bytes appearing at the readout rate) or as fast as reads arrive. A caller starts the stream,
 * queues reads, calls BeginFrame whenever FrameDue says so, then calls Deliver to complete every
 * read whose bytes have been produced, and uses NextEvent to learn when to check again. Whenever
 * no read is waiting, the stream records it as starved, with an ideal and an actual time. Deliver
 * uses that record to drop the bytes that overflowed the kFifoBytes buffer while nobody read.
 * generation_ goes up whenever pacing changes or streaming starts or stops.
 */
#include "frame_stream.h"

#include <algorithm>

namespace vireo::sim {
namespace {

std::int64_t Nanoseconds(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

}  // namespace

void FrameStream::SetPacing(Pacing pacing, Clock::time_point now) {
  if (pacing == pacing_) return;
  pacing_ = pacing;
  ++generation_;
  // What is left of the current frame goes; the next one starts at once.
  frame_ = Frame{};
  nextFrame_ = now;
  // With no read queued, the new frame counts as starved from now.
  if (reads_.empty()) MarkStarved(now, now);
}

void FrameStream::Start(Clock::time_point now) {
  if (streaming_) return;
  streaming_ = true;
  ++generation_;
  frame_ = Frame{};
  nextFrame_ = now;
  if (reads_.empty()) MarkStarved(now, now);
}

void FrameStream::Stop() {
  // Only stopping a running stream bumps the generation, so repeated Stop calls leave it
  // unchanged.
  if (streaming_) ++generation_;
  streaming_ = false;
  frame_ = Frame{};
}

void FrameStream::Queue(StreamRead read) {
  reads_.push_back(std::move(read));
}

// Splits the queue in a stable way: matching reads come back in queue order, and the kept reads
// keep their relative order. If the removal empties the queue, starvation starts at now.
std::vector<StreamRead> FrameStream::Remove(const std::function<bool(const StreamRead&)>& match,
                                            Clock::time_point now) {
  std::vector<StreamRead> removed;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < reads_.size(); ++i) {
    if (match(reads_[i])) {
      removed.push_back(std::move(reads_[i]));
    } else {
      if (kept != i) reads_[kept] = std::move(reads_[i]);
      ++kept;
    }
  }
  reads_.resize(kept);
  if (!removed.empty() && reads_.empty()) MarkStarved(now, now);
  return removed;
}

bool FrameStream::FrameDue(Clock::time_point now) const {
  if (!streaming_) return false;
  if (pacing_ == Pacing::kRealTime) return now >= nextFrame_;
  // Without real-time pacing, a frame begins only when a read is waiting and no frame is in
  // progress or the current one has ended.
  return !reads_.empty() && (!frame_.active || frame_.ended);
}

Clock::time_point FrameStream::BeginFrame(const FrameSpec& spec, Clock::time_point now) {
  Clock::time_point start = now;
  if (pacing_ == Pacing::kRealTime) {
    start = nextFrame_;
    const Clock::duration period =
        std::max<Clock::duration>(spec.period, std::chrono::microseconds(1));
    // Slots that went by while nobody produced (a stalled machine) are
    // skipped: frames never come faster than the period.
    if (now - start >= period) start += ((now - start) / period) * period;
    nextFrame_ = start + period;
  }
  frame_ = Frame{};
  frame_.active = true;
  frame_.start = start;
  frame_.nominal = spec.nominalBytes;
  frame_.data = spec.dataBytes;
  // Frames that are not paced in real time get a readout of 0, so ProducedBy reports the whole
  // frame at once.
  frame_.readoutNs =
      pacing_ == Pacing::kRealTime ? std::max<std::int64_t>(0, Nanoseconds(spec.readout)) : 0;
  // Reads waiting since before the start get the frame from its first byte;
  // otherwise the frame starts with nobody reading, and the producer's
  // lateness in completing the last read still excuses the host.
  if (reads_.empty() || reads_.front().arrival > start) {
    const Clock::duration lateness =
        starved_ ? starvedActual_ - starvedIdeal_ : Clock::duration::zero();
    MarkStarved(start, start + lateness);
  } else {
    starved_ = false;
  }
  return start;
}

std::uint32_t FrameStream::ProducedBy(Clock::time_point t) const {
  if (frame_.readoutNs == 0 || frame_.nominal == 0) return frame_.data;
  if (t <= frame_.start) return 0;
  // Uses 128 bits so that elapsed nanoseconds times nominal bytes cannot overflow. For example,
  // with a 10 ms readout of 1000 nominal bytes, 2.5 ms after the start gives 250 bytes, capped at
  // the data size.
  const unsigned __int128 elapsed = static_cast<std::uint64_t>(Nanoseconds(t - frame_.start));
  const unsigned __int128 bytes =
      elapsed * frame_.nominal / static_cast<std::uint64_t>(frame_.readoutNs);
  return bytes >= frame_.data ? frame_.data : static_cast<std::uint32_t>(bytes);
}

Clock::time_point FrameStream::TimeProduced(std::uint32_t bytes) const {
  if (frame_.readoutNs == 0 || frame_.nominal == 0) return frame_.start;
  const unsigned __int128 product =
      static_cast<unsigned __int128>(bytes) * static_cast<std::uint64_t>(frame_.readoutNs);
  // Rounds up, so the result is the first time at which ProducedBy reports at least `bytes`. For
  // example, 1 byte at 10 ms per 1000 bytes gives 10000 ns.
  const unsigned __int128 ns = (product + frame_.nominal - 1) / frame_.nominal;
  return frame_.start + std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

void FrameStream::MarkStarved(Clock::time_point ideal, Clock::time_point actual) {
  starved_ = true;
  starvedIdeal_ = ideal;
  // The actual time is never earlier than the ideal one, so the lateness derived from them is
  // never negative.
  starvedActual_ = std::max(ideal, actual);
}

bool FrameStream::Deliver(Clock::time_point now, std::vector<StreamDelivery>* out) {
  if (!streaming_ || !frame_.active) return false;
  bool served = false;
  Clock::time_point lastServedAt{};
  while (!reads_.empty()) {
    StreamRead& read = reads_.front();
    if (starved_) {
      // Bytes that came out while no read waited overflowed the FIFO. The
      // host could only react once the last read was completed, so the
      // producer's own lateness in completing it is not held against it.
      if (frame_.readoutNs != 0) {
        const Clock::duration lateness = starvedActual_ - starvedIdeal_;
        // Moves the read's arrival back by the producer's lateness, but not to before the
        // starvation began.
        const Clock::time_point seen = std::max(starvedIdeal_, read.arrival - lateness);
        // A read that came after the next frame's slot belongs to that frame;
        // this one is over.
        if (pacing_ == Pacing::kRealTime && seen >= nextFrame_) {
          frame_.ended = true;
          break;
        }
        const std::uint32_t produced = ProducedBy(seen);
        // Only the last kFifoBytes produced survive the overflow, so delivery resumes at produced
        // minus kFifoBytes.
        if (produced > frame_.sent + kFifoBytes) frame_.sent = produced - kFifoBytes;
      }
      starved_ = false;
    }
    if (frame_.ended) break;
    // A non-negative landAt moves the send position forward to that offset, clamped to the data
    // size and never moving back. It applies once and is then cleared.
    if (read.landAt >= 0) {
      const std::uint32_t land = static_cast<std::uint32_t>(
          std::min<std::int64_t>(read.landAt, static_cast<std::int64_t>(frame_.data)));
      frame_.sent = std::max(frame_.sent, land);
      read.landAt = -1;
    }
    const std::uint32_t remaining = frame_.data - frame_.sent;
    // A read longer than what is left of the frame gets the remainder, and that short read ends
    // the frame.
    const bool full = remaining >= read.length;
    const std::uint32_t bytes = full ? read.length : remaining;
    const std::uint32_t end = frame_.sent + bytes;
    // Reads are served strictly in queue order, so a read whose last byte is not yet produced
    // holds back every read behind it.
    if (ProducedBy(now) < end) break;
    // If the budget cannot cover this read, the budget is switched off and Deliver returns true
    // without delivering the read. Deliver also returns true when a delivery brings the budget to
    // exactly zero.
    if (unplugBudget_ >= 0 && static_cast<std::int64_t>(bytes) > unplugBudget_) {
      unplugBudget_ = -1;
      return true;
    }
    StreamDelivery delivery;
    delivery.offset = frame_.sent;
    delivery.bytes = bytes;
    delivery.read = std::move(read);
    reads_.erase(reads_.begin());
    out->push_back(std::move(delivery));
    frame_.sent = end;
    if (!full) frame_.ended = true;
    served = true;
    lastServedAt = TimeProduced(end);
    if (unplugBudget_ >= 0) {
      unplugBudget_ -= bytes;
      if (unplugBudget_ == 0) {
        unplugBudget_ = -1;
        if (reads_.empty()) MarkStarved(lastServedAt, now);
        return true;
      }
    }
  }
  // Once every queued read is served, starvation starts ideally when the last served byte was
  // produced, and actually at now.
  if (served && reads_.empty()) MarkStarved(lastServedAt, now);
  return false;
}

Clock::time_point FrameStream::NextEvent() const {
  if (!streaming_) return Clock::time_point::max();
  Clock::time_point next = Clock::time_point::max();
  if (pacing_ == Pacing::kRealTime) next = nextFrame_;
  // The next event is the next frame slot or the moment the front read's last byte is produced,
  // whichever comes first. It is max when neither applies.
  if (frame_.active && !frame_.ended && !reads_.empty() && frame_.readoutNs != 0) {
    const StreamRead& read = reads_.front();
    const std::uint32_t remaining = frame_.data - frame_.sent;
    const std::uint32_t end = remaining >= read.length ? frame_.sent + read.length : frame_.data;
    next = std::min(next, TimeProduced(end));
  }
  return next;
}

}  // namespace vireo::sim
