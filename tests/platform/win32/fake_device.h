// A small device for the device-namespace tests: reads wait in a queue until
// the test completes them, removes the device, or they are cancelled.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "vireo/win32/device_namespace.h"

namespace vireo::win32::testing {

// Each open File holds a shared_ptr to the device through shared_from_this, so the device must
// itself be owned by a shared_ptr (the tests use make_shared) and lives while any file does; every
// field below is guarded by lock_.
class FakeDevice : public Device, public std::enable_shared_from_this<FakeDevice> {
 public:
  std::unique_ptr<DeviceFile> Open(std::uint32_t access, std::uint32_t shareMode,
                                   std::uint32_t flags, std::uint32_t* error) override {
    std::lock_guard lock(lock_);
    if (removed_) {
      *error = ERROR_DEVICE_NOT_CONNECTED;
      return nullptr;
    }
    ++openFiles_;
    // Counted under lock_, so OpenFiles agrees with the destructor's decrement.
    return std::make_unique<File>(shared_from_this());
  }

  // Blocks until at least `count` reads are queued.
  void WaitForQueuedReads(size_t count) {
    std::unique_lock lock(lock_);
    // QueueRead notifies changed_ after each push, which wakes this wait.
    changed_.wait(lock, [&] { return queue_.size() >= count; });
  }

  size_t QueuedReads() {
    std::lock_guard lock(lock_);
    return queue_.size();
  }

  // Completes the oldest read with `bytes` bytes of value `fill`.
  void CompleteNext(std::uint32_t bytes, std::uint8_t fill) {
    std::shared_ptr<ReadRequest> request;
    {
      std::lock_guard lock(lock_);
      // The queue must hold a read here; tests wait with WaitForQueuedReads or issue the read
      // first.
      request = std::move(queue_.front());
      queue_.pop_front();
    }
    // Clamped to the request's length: asking 5000 of a 4096-byte read fills 4096.
    std::uint32_t n = std::min(bytes, request->Length());
    std::fill_n(request->Buffer(), n, fill);
    request->Complete(0, n);
  }

  // The device goes away: reads in flight fail, later reads and controls too.
  void Remove() {
    std::deque<std::shared_ptr<ReadRequest>> failed;
    {
      std::lock_guard lock(lock_);
      removed_ = true;
      // The swap empties the queue under the lock; the failures are completed outside it, as in
      // the other completion paths.
      failed.swap(queue_);
    }
    for (auto& request : failed) request->Complete(ERROR_DEVICE_NOT_CONNECTED, 0);
  }

  void RefuseNextRead(std::uint32_t error) {
    std::lock_guard lock(lock_);
    // One-shot: QueueRead returns it once and resets it to 0, which means no refusal.
    refuseNext_ = error;
  }

  // A device that does not honour cancellation.
  void IgnoreCancel() {
    std::lock_guard lock(lock_);
    ignoreCancel_ = true;
  }

  int OpenFiles() {
    std::lock_guard lock(lock_);
    return openFiles_;
  }
  int CancelAllCalls() {
    std::lock_guard lock(lock_);
    return cancelAllCalls_;
  }

  // Reads the device kept after it was told to cancel them; completes them.
  void CompleteIgnored(std::uint32_t error) {
    std::deque<std::shared_ptr<ReadRequest>> left;
    {
      std::lock_guard lock(lock_);
      left.swap(queue_);
    }
    for (auto& request : left) request->Complete(error, 0);
  }

 private:
  class File : public DeviceFile {
   public:
    explicit File(std::shared_ptr<FakeDevice> device) : device_(std::move(device)) {}
    ~File() override {
      // Decremented under the device's lock, like the increment in Open.
      std::lock_guard lock(device_->lock_);
      --device_->openFiles_;
    }

    // Control code 1 answers the input bytes reversed.
    std::uint32_t Control(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                          std::uint32_t outLength, std::uint32_t* returned) override {
      *returned = 0;
      {
        std::lock_guard lock(device_->lock_);
        // Removal is checked first, so a removed device reports ERROR_DEVICE_NOT_CONNECTED for any
        // code.
        if (device_->removed_) return ERROR_DEVICE_NOT_CONNECTED;
      }
      if (code != 1) return ERROR_INVALID_FUNCTION;
      // The reversed copy needs as many output bytes as input: 3 in and 8 out succeeds.
      if (outLength < inLength) return ERROR_INSUFFICIENT_BUFFER;
      const auto* source = static_cast<const std::uint8_t*>(in);
      auto* target = static_cast<std::uint8_t*>(out);
      for (std::uint32_t i = 0; i < inLength; ++i) target[i] = source[inLength - 1 - i];
      *returned = inLength;
      return 0;
    }

    std::uint32_t QueueRead(std::shared_ptr<ReadRequest> request) override {
      std::lock_guard lock(device_->lock_);
      if (device_->removed_) return ERROR_DEVICE_NOT_CONNECTED;
      if (device_->refuseNext_ != 0) {
        std::uint32_t error = device_->refuseNext_;
        device_->refuseNext_ = 0;
        return error;
      }
      device_->queue_.push_back(std::move(request));
      // Wakes WaitForQueuedReads, which waits on this count.
      device_->changed_.notify_all();
      return 0;
    }

    void Cancel(ReadRequest* request) override {
      std::vector<std::shared_ptr<ReadRequest>> cancelled;
      {
        std::lock_guard lock(device_->lock_);
        // Counted before the ignore check, so a close still counts on a device that ignores
        // cancels.
        if (request == nullptr) ++device_->cancelAllCalls_;
        if (device_->ignoreCancel_) return;
        auto& queue = device_->queue_;
        for (auto it = queue.begin(); it != queue.end();) {
          // The queue is shared by every file of the device, so a null request cancels all queued
          // reads.
          if (request == nullptr || it->get() == request) {
            cancelled.push_back(std::move(*it));
            it = queue.erase(it);
          } else {
            ++it;
          }
        }
      }
      // Completed outside lock_, after the queue is already updated.
      for (auto& r : cancelled) r->Complete(ERROR_OPERATION_ABORTED, 0);
    }

   private:
    std::shared_ptr<FakeDevice> device_;
  };

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<ReadRequest>> queue_;
  bool removed_ = false;
  bool ignoreCancel_ = false;
  std::uint32_t refuseNext_ = 0;
  int openFiles_ = 0;
  int cancelAllCalls_ = 0;
};

}  // namespace vireo::win32::testing
