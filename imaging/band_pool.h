// A small pool of threads that splits one piece of work into row bands: the
// calling thread takes band 0 and waits for the others. Made once with the
// camera object; running a frame allocates nothing.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vireo::imaging {

class RowBandPool {
 public:
  using Task = void (*)(void* context, unsigned band, unsigned bands);

  // threadCount counts the calling thread; 0 or 1 starts no threads.
  explicit RowBandPool(unsigned threadCount);
  ~RowBandPool();
  RowBandPool(const RowBandPool&) = delete;
  RowBandPool& operator=(const RowBandPool&) = delete;

  unsigned ThreadCount() const { return threadCount_; }

  // Runs task(context, band, ThreadCount()) for every band, band 0 on the
  // calling thread; returns when all bands are done. One caller at a time.
  void Run(Task task, void* context);

 private:
  void WorkerLoop(unsigned band);

  const unsigned threadCount_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<unsigned> pending_{0};
  std::atomic<bool> stop_{false};
  Task task_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace vireo::imaging
