#include "imaging/band_pool.h"

namespace vireo::imaging {
namespace {

// Frames come back to back while streaming, so a worker that has just
// finished watches for the next band a little before it sleeps: waking a
// sleeping thread costs more than a frame's band at full speed.
constexpr int kSpinRounds = 2000;

inline void Relax() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  __builtin_ia32_pause();
#endif
}

}  // namespace

RowBandPool::RowBandPool(unsigned threadCount) : threadCount_(threadCount > 1 ? threadCount : 1) {
  const unsigned workers = threadCount_ - 1;
  workers_.reserve(workers);
  for (unsigned w = 0; w < workers; ++w) workers_.emplace_back([this, w] { WorkerLoop(w + 1); });
}

RowBandPool::~RowBandPool() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_.store(true, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void RowBandPool::Run(Task task, void* context) {
  const unsigned bands = ThreadCount();
  if (bands == 1) {
    task(context, 0, 1);
    return;
  }
  task_ = task;
  context_ = context;
  pending_.store(bands - 1, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();

  task(context, 0, bands);

  for (int spin = 0; spin < kSpinRounds; ++spin) {
    if (pending_.load(std::memory_order_acquire) == 0) return;
    Relax();
  }
  std::unique_lock<std::mutex> hold(mutex_);
  done_.wait(hold, [this] { return pending_.load(std::memory_order_acquire) == 0; });
}

void RowBandPool::WorkerLoop(unsigned band) {
  uint64_t seen = 0;
  for (;;) {
    uint64_t generation = generation_.load(std::memory_order_acquire);
    for (int spin = 0; spin < kSpinRounds && generation == seen; ++spin) {
      Relax();
      generation = generation_.load(std::memory_order_acquire);
    }
    if (generation == seen) {
      std::unique_lock<std::mutex> hold(mutex_);
      wake_.wait(hold, [&] { return generation_.load(std::memory_order_acquire) != seen; });
      generation = generation_.load(std::memory_order_acquire);
    }
    if (stop_.load(std::memory_order_acquire)) return;
    seen = generation;
    task_(context_, band, ThreadCount());
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> hold(mutex_);
      done_.notify_one();
    }
  }
}

}  // namespace vireo::imaging
