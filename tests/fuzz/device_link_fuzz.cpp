// The device link reading from a hostile device: every control request,
// read and completion is decided by the input — failures at any point,
// answers of any length and status, reads refused at once, completed short,
// long (a whole buffer where a short read belonged), empty, out of order, or
// the device gone mid-frame. The link must never write outside its frame,
// never hang and always close its handle.
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "camera/device_link.h"
#include "fuzz_input.h"
#include "vireo/win32/device_namespace.h"

namespace {

using vireo::fuzz::FuzzInput;
using vireo::win32::Device;
using vireo::win32::DeviceFile;
using vireo::win32::ReadRequest;

// A Device whose every answer is drawn from the shared FuzzInput. The caller's thread and the
// completer thread both read that input, so each read of input_ and every field below happens
// under mutex_.
class HostileDevice : public Device, public std::enable_shared_from_this<HostileDevice> {
 public:
  explicit HostileDevice(FuzzInput& input) : input_(input) {
    // The completer captures this, so it must be joined before the members go away. The
    // destructor's Stop does that join.
    completer_ = std::thread([this] { CompleteReads(); });
  }
  ~HostileDevice() override { Stop(); }

  // Sets stopping_ and then joins the completer. The completer exits only once pending_ is empty,
  // so reads still queued at this point are failed as on removal.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      // A second call returns here without joining again. This lets the harness's explicit Stop
      // and the destructor's Stop both run.
      if (stopping_) return;
      stopping_ = true;
    }
    changed_.notify_all();
    completer_.join();
  }

  // Counts the Files still alive. The harness expects zero once the link has closed and the device
  // has stopped.
  int OpenFiles() {
    std::lock_guard lock(mutex_);
    return openFiles_;
  }

  std::unique_ptr<DeviceFile> Open(std::uint32_t, std::uint32_t, std::uint32_t,
                                   std::uint32_t* error) override {
    std::lock_guard lock(mutex_);
    // One open in 16 fails as an absent device. Once removed_ is set, every open fails.
    if (removed_ || input_.Below(16) == 15) {
      *error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    ++openFiles_;
    // Each File holds the device by shared_ptr, so the device outlives its Files. shared_from_this
    // needs the device to be owned by a shared_ptr already, as make_shared gives in the harness.
    return std::make_unique<File>(shared_from_this());
  }

 private:
  // Forwards control requests, reads and cancels to the device. Its destructor drops the open
  // count under the device's mutex.
  class File : public DeviceFile {
   public:
    explicit File(std::shared_ptr<HostileDevice> device) : device_(std::move(device)) {}
    ~File() override {
      std::lock_guard lock(device_->mutex_);
      --device_->openFiles_;
    }
    std::uint32_t Control(std::uint32_t, const void*, std::uint32_t, void* out,
                          std::uint32_t outLength, std::uint32_t* returned) override {
      return device_->Control(out, outLength, returned);
    }
    std::uint32_t QueueRead(std::shared_ptr<ReadRequest> request) override {
      return device_->Queue(std::move(request));
    }
    void Cancel(ReadRequest* request) override { device_->Cancel(request); }

   private:
    std::shared_ptr<HostileDevice> device_;
  };

  // An answer of any length (never more than the buffer), with the status
  // byte good most of the time.
  std::uint32_t Control(void* out, std::uint32_t outLength, std::uint32_t* returned) {
    // Below(8) picks the outcome: 0 unplugs the device, 1 fails the request, and 2 to 7 answer.
    // Length is either the whole buffer or Below(outLength + 1), so for outLength 4 it is 0 to 4
    // bytes.
    std::lock_guard lock(mutex_);
    *returned = 0;
    if (removed_) return ERROR_DEVICE_NOT_CONNECTED;
    switch (input_.Below(8)) {
      case 0:
        removed_ = true;
        return ERROR_DEVICE_NOT_CONNECTED;
      case 1:
        return ERROR_GEN_FAILURE;
      default:
        break;
    }
    auto* bytes = static_cast<std::uint8_t*>(out);
    std::uint32_t length = input_.Bit() ? outLength : input_.Below(outLength + 1);
    for (std::uint32_t i = 0; i < length; ++i) bytes[i] = input_.Byte();
    // A full answer gets the value 0x08 in its last byte unless Below(4) is 0. With outLength 4,
    // bytes[3] becomes 0x08 in three cases of four.
    if (length > 0 && length == outLength && input_.Below(4) != 0) bytes[length - 1] = 0x08;
    *returned = length;
    return 0;
  }

  std::uint32_t Queue(std::shared_ptr<ReadRequest> request) {
    {
      std::lock_guard lock(mutex_);
      if (removed_) return ERROR_DEVICE_NOT_CONNECTED;
      if (input_.Below(16) == 0) return ERROR_GEN_FAILURE;  // refused at once
      pending_.push_back(std::move(request));
    }
    // Wakes the completer, which waits on changed_ for a non-empty queue.
    changed_.notify_all();
    return 0;
  }

  // A null request cancels every pending read. The matches are moved out under the lock and
  // completed after it is released.
  void Cancel(ReadRequest* request) {
    std::vector<std::shared_ptr<ReadRequest>> cancelled;
    {
      std::unique_lock lock(mutex_);
      for (auto it = pending_.begin(); it != pending_.end();) {
        if (request == nullptr || it->get() == request) {
          cancelled.push_back(std::move(*it));
          it = pending_.erase(it);
        } else {
          ++it;
        }
      }
      // No completion may still be running when Cancel returns.
      delivered_.wait(lock, [this] { return !delivering_; });
    }
    // Cancelled reads complete with mutex_ released, as the completer's deliveries do.
    for (auto& r : cancelled) r->Complete(ERROR_OPERATION_ABORTED, 0);
  }

  // Completes queued reads in an order the input picks, until stopped.
  void CompleteReads() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      // Stopping alone does not end the loop. The thread leaves only once the queue is empty.
      if (stopping_ && pending_.empty()) return;
      if (stopping_) {
        // Whatever is left fails as on removal.
        removed_ = true;
      }
      // While the device is present, any pending read may complete next, which gives out-of-order
      // completion. Once removed, reads are taken oldest first.
      const std::size_t index = removed_ ? 0 : input_.Below(pending_.size());
      std::shared_ptr<ReadRequest> request = std::move(pending_[index]);
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
      std::uint32_t error = 0;
      std::uint32_t bytes = 0;
      const std::uint32_t length = request->Length();
      // Below(10) picks the result: 0 is removal, 1 is a failure, 2 is empty, and 3 is short,
      // since Below(length) < length, or 0 when length is 0. The values 4 to 9, six cases in ten,
      // fill the whole buffer. After removal, case 0 repeats for every remaining read.
      switch (removed_ ? 0 : input_.Below(10)) {
        case 0:
          removed_ = true;
          error = ERROR_DEVICE_NOT_CONNECTED;
          break;
        case 1:
          error = ERROR_GEN_FAILURE;
          break;
        case 2:
          bytes = 0;
          break;
        case 3:
          bytes = input_.Below(length);
          break;
        default:
          bytes = length;
          break;
      }
      const std::uint8_t fill = input_.Byte();
      // delivering_ is set before the unlock, so a Cancel running meanwhile waits for this
      // completion to finish.
      delivering_ = true;
      lock.unlock();
      // At most the first 64 bytes are written, even when the reported count is larger.
      std::fill_n(request->Buffer(), std::min<std::uint32_t>(bytes, 64), fill);
      request->Complete(error, bytes);
      lock.lock();
      delivering_ = false;
      delivered_.notify_all();
    }
  }

  // A reference: the FuzzInput must outlive the completer thread, which the harness's Stop
  // ensures.
  FuzzInput& input_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable delivered_;
  std::deque<std::shared_ptr<ReadRequest>> pending_;
  bool removed_ = false;
  bool stopping_ = false;
  bool delivering_ = false;
  int openFiles_ = 0;
  std::thread completer_;
};

// Aborting makes the fuzzer keep the input as a crash.
void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  ResolutionMode mode = kResolution640x480;
  int frames = 1;
  // Bits 4 and 5 of data[0] pick the mode, and its low two bits give 1 to 4 frames. For example,
  // 0x23 gives 640x480 and 4 frames, while 0x10 gives 1024x768 and 1 frame.
  if (size > 0) {
    // Mostly the small size, so that a run covers many inputs.
    const std::uint8_t first = data[0];
    mode = (first & 0x30) == 0x00   ? kResolution2048x1536
           : (first & 0x30) == 0x10 ? kResolution1024x768
                                    : kResolution640x480;
    frames = 1 + (first & 0x03);
  }
  // Consumes that first byte, so the device's decisions start at data[1].
  input.Byte();

  auto device = std::make_shared<HostileDevice>(input);
  vireo::win32::RegisterDevice("qx71v-0", device);
  {
    // The link lives in its own scope, so it is destroyed before the device is unregistered and
    // stopped.
    DeviceLink link;
    if (link.Open()) {
      link.SetGeometry(mode);
      WORD word = 0;
      link.ReadChipVersion(&word);
      link.ReadMemoryWord(0x24C0, &word);
      link.WriteRegister(0x07, 0x0002);
      if (link.StartStreaming()) {
        // The frame buffer is exactly FrameBytes long, so any write past the frame lands outside
        // the allocation.
        std::unique_ptr<BYTE[]> frame(new BYTE[link.FrameBytes()]);
        for (int i = 0; i < frames; ++i) {
          int result = link.ReadFrame(frame.get());
          Check(result == -1 || result == 0 || result == 1);
          if (result < 0) break;
        }
        link.StopStreaming();
      }
    }
    // Called whether or not Open succeeded; either way the link must end up closed.
    link.Close();
    Check(!link.IsOpen());
  }
  vireo::win32::UnregisterDevice("qx71v-0");
  // Joins the completer first, so no completion is still holding a File when the files are
  // counted.
  device->Stop();
  Check(device->OpenFiles() == 0);
  return 0;
}
