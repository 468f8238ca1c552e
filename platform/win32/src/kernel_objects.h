// Kernel objects of the win32 stand-in: the handle table, the dispatcher
// objects (events, mutexes, semaphores, threads) and the waits on them.
//
// All dispatcher state (signalled flags, counts, owners) lives under one
// process-wide lock, SyncLock(). One lock keeps WaitForMultipleObjects'
// wait-all atomic and the rules simple; the objects are few and their state
// changes are short.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vireo::win32::kernel {

std::mutex& SyncLock();

// One thread blocked in a wait. Objects whose state may now satisfy it wake
// it; it re-checks every object under SyncLock. Waiters are recycled and
// never freed, so a wake-up that arrives after its wait has ended is only a
// spurious wake-up for the wait using the waiter next.
struct Waiter {
  std::condition_variable wake;
  Waiter* nextFree = nullptr;  // under SyncLock
};

// Links one waiter into one object's list of waiters; lives on the waiting
// thread's stack for the wait and is touched only under SyncLock.
struct WaitLink {
  Waiter* waiter = nullptr;
  WaitLink* prev = nullptr;
  WaitLink* next = nullptr;
};

// Waiters to wake once SyncLock has been released, so that a woken thread
// does not run straight into the lock its waker still holds. Declare it
// before the lock guard, so that it is destroyed after the unlock.
class PendingWakes {
 public:
  PendingWakes() = default;
  PendingWakes(const PendingWakes&) = delete;
  PendingWakes& operator=(const PendingWakes&) = delete;
  ~PendingWakes() {
    for (std::size_t i = 0; i < count_; ++i) waiters_[i]->wake.notify_one();
  }

  // Under SyncLock.
  void Add(Waiter* waiter) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (waiters_[i] == waiter) return;
    }
    if (count_ < kCapacity) {
      waiters_[count_++] = waiter;
    } else {
      waiter->wake.notify_one();  // still correct under the lock, only slower
    }
  }

 private:
  static constexpr std::size_t kCapacity = 8;
  Waiter* waiters_[kCapacity];
  std::size_t count_ = 0;
};

class KernelObject : public std::enable_shared_from_this<KernelObject> {
 public:
  virtual ~KernelObject() = default;
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  // Dispatcher interface; the three calls below run under SyncLock.
  virtual bool IsWaitable() const { return false; }
  virtual bool IsSignaled(DWORD threadId) const { return false; }
  // Satisfies a wait of `threadId` (consumes an auto-reset event, takes a
  // semaphore count, takes a mutex). Returns true when a mutex was abandoned.
  virtual bool Acquire(DWORD threadId) { return false; }

  // Called once when the last handle to the object has been closed (objects
  // may outlive it while a call in progress still holds them). A named
  // object's name disappears then.
  virtual void OnLastHandleClosed();

  // Name in the process's object namespace (events, mutexes, semaphores).
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& Name() const { return name_; }

  void AddWaiter(WaitLink* link);     // under SyncLock
  void RemoveWaiter(WaitLink* link);  // under SyncLock
  std::atomic<std::uint32_t>& HandleCount() { return handleCount_; }

 protected:
  void WakeWaiters(PendingWakes& wakes);  // under SyncLock

 private:
  WaitLink* waiters_ = nullptr;  // under SyncLock
  std::atomic<std::uint32_t> handleCount_{0};
  std::string name_;
};

// ------------------------------------------------------------ handle table
// Handles are pointer-sized values taken from a counter that never repeats,
// so a stale handle never reaches a newer object.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
// Removes the handle; runs OnLastHandleClosed when it was the last one.
bool RemoveHandle(HANDLE handle);

#define VIREO_CURRENT_PROCESS_HANDLE ((HANDLE)(LONG_PTR)-1)
#define VIREO_CURRENT_THREAD_HANDLE ((HANDLE)(LONG_PTR)-2)

// ------------------------------------------------------------ objects
class Event : public KernelObject {
 public:
  Event(bool manualReset, bool signaled) : manualReset_(manualReset), signaled_(signaled) {}
  bool IsWaitable() const override { return true; }
  bool IsSignaled(DWORD) const override { return signaled_; }
  bool Acquire(DWORD) override;
  void Set();
  void SetLocked(PendingWakes& wakes);  // under SyncLock
  void Reset();

 private:
  const bool manualReset_;
  bool signaled_;
};

class Thread : public KernelObject {
 public:
  explicit Thread(DWORD id, DWORD suspendCount) : id_(id), suspendCount_(suspendCount) {}
  bool IsWaitable() const override { return true; }
  bool IsSignaled(DWORD) const override { return exited_; }
  DWORD Id() const { return id_; }
  // Marks the thread ended with `exitCode` and wakes its waiters.
  void Finish(DWORD exitCode);
  DWORD ExitCode();  // STILL_ACTIVE while running
  DWORD Resume();    // previous suspend count
  void WaitUntilResumed();
  std::atomic<int>& Priority() { return priority_; }

 private:
  const DWORD id_;
  DWORD suspendCount_;  // under SyncLock
  bool exited_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
  std::condition_variable resumed_;
  std::atomic<int> priority_{THREAD_PRIORITY_NORMAL};
};

// The calling thread's id and kernel object (created on first use for
// threads the platform did not start).
DWORD CurrentThreadId();
std::shared_ptr<Thread> CurrentThreadObject();
// Mutexes the calling thread owns; abandoned when it ends.
std::vector<std::shared_ptr<KernelObject>>& OwnedMutexes();
void AbandonOwnedMutexes();

// Waits until one (waitAll false) or all of the `count` objects are
// signalled for the calling thread, then acquires them. Returns
// WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i or WAIT_TIMEOUT. The caller keeps
// the objects alive; at most MAXIMUM_WAIT_OBJECTS of them.
DWORD WaitObjects(KernelObject* const* objects, std::size_t count, bool waitAll,
                  DWORD milliseconds);
inline DWORD WaitObjects(std::initializer_list<KernelObject*> objects, bool waitAll,
                         DWORD milliseconds) {
  return WaitObjects(objects.begin(), objects.size(), waitAll, milliseconds);
}

// Win32 error <-> the status kept in OVERLAPPED::Internal. Errors are stored as
// 0xC007xxxx so that no error code can be mistaken for STATUS_PENDING.
inline ULONG_PTR StatusFromError(std::uint32_t error) {
  return error == 0 ? 0 : (0xC0070000u | (error & 0xFFFFu));
}
inline std::uint32_t ErrorFromStatus(ULONG_PTR status) {
  if (status == 0) return 0;
  if ((status & 0xFFFF0000u) == 0xC0070000u) return static_cast<std::uint32_t>(status & 0xFFFFu);
  return ERROR_GEN_FAILURE;
}
inline void PublishStatus(OVERLAPPED* overlapped, ULONG_PTR status) {
  __atomic_store_n(&overlapped->Internal, status, __ATOMIC_RELEASE);
}
inline ULONG_PTR ReadStatus(const OVERLAPPED* overlapped) {
  return __atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE);
}

}  // namespace vireo::win32::kernel
