#include "imaging/band_pool.h"

namespace vireo::imaging {

RowBandPool::RowBandPool(unsigned threadCount) : threadCount_(threadCount > 1 ? threadCount : 1) {
  workers_.reserve(threadCount_ - 1);
  for (unsigned w = 1; w < threadCount_; ++w) workers_.emplace_back([this] { WorkerLoop(); });
}

RowBandPool::~RowBandPool() {
  {
    std::lock_guard lock(sleep_);
    stop_ = true;
  }
  roundStarted_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void RowBandPool::Run(Task task, void* context, unsigned parts) {
  if (parts == 0) return;
  if (threadCount_ == 1 || parts == 1 || parts > kMaxSharedParts) {
    for (unsigned part = 0; part < parts; ++part) task(context, part, parts);
    return;
  }
  // Until the new word is published the old one reads "all taken", so no
  // thread runs anything while these are set.
  task_.store(task, std::memory_order_relaxed);
  context_.store(context, std::memory_order_relaxed);
  remaining_.store(parts, std::memory_order_relaxed);
  const uint32_t round = ++lastRound_;
  claim_.store(static_cast<uint64_t>(round) << 32 | static_cast<uint64_t>(parts) << 16,
               std::memory_order_release);
  {
    std::lock_guard lock(sleep_);
    round_ = round;
  }
  roundStarted_.notify_all();

  // The calling thread takes parts like any worker.
  Work(round);

  std::unique_lock lock(sleep_);
  roundDone_.wait(lock, [this] { return remaining_.load(std::memory_order_acquire) == 0; });
}

void RowBandPool::Work(uint32_t round) {
  for (;;) {
    uint64_t claim = claim_.load(std::memory_order_acquire);
    // A later round has begun, or this one is all taken.
    if (static_cast<uint32_t>(claim >> 32) != round) return;
    const unsigned parts = static_cast<unsigned>(claim >> 16) & 0xFFFFu;
    const unsigned part = static_cast<unsigned>(claim) & 0xFFFFu;
    if (part >= parts) return;
    if (!claim_.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
      continue;
    }
    // A part taken and not yet done keeps the round open: the caller cannot
    // set up another before it is done, so the task and context read now
    // are this round's.
    const Task task = task_.load(std::memory_order_relaxed);
    void* const context = context_.load(std::memory_order_relaxed);
    task(context, part, parts);
    if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // Through the lock, so the caller is either still to test the count
      // (and sees zero) or already asleep (and is woken).
      { std::lock_guard lock(sleep_); }
      roundDone_.notify_one();
    }
  }
}

void RowBandPool::WorkerLoop() {
  uint32_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(sleep_);
      roundStarted_.wait(lock, [&] { return stop_ || round_ != seen; });
      if (stop_) return;
      seen = round_;
    }
    Work(seen);
  }
}

}  // namespace vireo::imaging
