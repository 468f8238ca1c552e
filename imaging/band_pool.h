// A small pool of threads that shares one piece of work cut into parts (row
// bands of a frame): the calling thread and the workers take parts as they
// come free, so a worker that is late to wake or is held up by another
// process delays the frame by one part at most. Made once with the camera
// object; running a frame allocates nothing.
//
// Nobody spins: idle workers sleep until a round starts and the caller, once
// it finds no part left to take, sleeps until the parts still running are
// done. A frame costs one wake-up of the sleeping workers and, when the
// caller is not the last to finish, one more for the caller. The sleeping is
// done with a mutex and condition variables rather than atomic waits: the
// Windows build's C++ runtime (mingw-w64, no futex) was seen to lose an
// atomic-wait wake-up and leave a frame waiting for ever.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vireo::imaging {

class RowBandPool {
 public:
  using Task = void (*)(void* context, unsigned part, unsigned parts);

  // threadCount counts the calling thread; 0 or 1 starts no threads.
  explicit RowBandPool(unsigned threadCount);
  ~RowBandPool();
  RowBandPool(const RowBandPool&) = delete;
  RowBandPool& operator=(const RowBandPool&) = delete;

  // Parts a round shares out among the threads; a larger count runs on the
  // calling thread alone.
  static constexpr unsigned kMaxSharedParts = 0xFFFF;

  unsigned ThreadCount() const { return threadCount_; }

  // Runs task(context, part, parts) once for every part 0 … parts − 1, on
  // the calling thread and the workers; returns when all parts are done and
  // no thread touches the task's data any more. One caller at a time.
  void Run(Task task, void* context, unsigned parts);

 private:
  void WorkerLoop();
  // Takes and runs parts of the given round until none is left.
  void Work(uint32_t round);

  const unsigned threadCount_;
  std::vector<std::thread> workers_;
  uint32_t lastRound_ = 0;  // the caller's own count
  // round << 32 | parts << 16 | next part to take. The part count lives in
  // the same word as the round and the next part, so that a thread holding
  // an old round's word can never take a part by pairing it with the next
  // round's count.
  std::atomic<uint64_t> claim_{0};
  std::atomic<uint32_t> remaining_{0};    // parts of the round not yet done
  std::mutex sleep_;                      // guards round_ and stop_, and the sleeping
  std::condition_variable roundStarted_;  // workers wait for a new round_ or stop_
  std::condition_variable roundDone_;     // the caller waits for remaining_ to reach 0
  uint32_t round_ = 0;                    // the round published to the workers
  bool stop_ = false;
  std::atomic<Task> task_{nullptr};
  std::atomic<void*> context_{nullptr};
};

}  // namespace vireo::imaging
