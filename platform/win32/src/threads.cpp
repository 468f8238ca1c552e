// Threads: CreateThread, thread handles that are signalled when the thread
// ends, thread ids, and the test control that makes creation fail.
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "kernel_objects.h"
#include "vireo/testing/platform_testing.h"

namespace vireo::win32::kernel {
namespace {

// Windows thread ids are multiples of four; ours come from one counter.
std::atomic<DWORD> nextThreadId{4};
// The number of upcoming CreateThread calls that must fail; TakeForcedFailure consumes one per
// call.
std::atomic<std::uint32_t> failingThreadCreations{0};

// Kept per thread in threadState: the id, the Thread object that handles refer to, whether
// CreateThread started the thread, and the mutexes it still holds.
struct ThreadState {
  DWORD id = 0;
  std::shared_ptr<Thread> self;
  bool startedByPlatform = false;
  std::vector<std::shared_ptr<KernelObject>> ownedMutexes;

  // Runs when the thread's thread_local storage is destroyed at thread exit. RunThread has already
  // called Finish for platform threads, so the startedByPlatform check keeps it from running
  // twice.
  ~ThreadState() {
    if (!ownedMutexes.empty()) AbandonOwnedMutexes();
    // A thread the platform did not start ends here; its handle (if anyone
    // duplicated one) becomes signalled.
    if (self != nullptr && !startedByPlatform) self->Finish(0);
  }
};

thread_local ThreadState threadState;

// Carries everything the new thread needs through the single void* argument of pthread_create;
// RunThread takes ownership of it.
struct Launch {
  std::shared_ptr<Thread> thread;
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
};

// threadState is filled in before the thread waits, so even a suspended thread already has its id
// and handle. WaitUntilResumed blocks until ResumeThread brings the suspend count to 0.
void* RunThread(void* argument) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(argument));
  std::shared_ptr<Thread> thread = launch->thread;
  threadState.id = thread->Id();
  threadState.self = thread;
  threadState.startedByPlatform = true;
  thread->WaitUntilResumed();
  DWORD exitCode = launch->start(launch->parameter);
  launch.reset();
  // Mutexes still held when the start routine returns are abandoned before Finish signals the
  // thread's handle.
  AbandonOwnedMutexes();
  thread->Finish(exitCode);
  return nullptr;
}

// Decrements only while the counter is above zero. On failure compare_exchange_weak reloads
// remaining, so concurrent callers each take a distinct failure: with a count of 2 the first two
// calls return true and the third returns false.
bool TakeForcedFailure() {
  std::uint32_t remaining = failingThreadCreations.load();
  while (remaining > 0) {
    if (failingThreadCreations.compare_exchange_weak(remaining, remaining - 1)) return true;
  }
  return false;
}

std::shared_ptr<Thread> ThreadFromHandle(HANDLE handle) {
  // The current-thread pseudo-handle is not in the handle table; it maps to the calling thread's
  // own object.
  if (handle == VIREO_CURRENT_THREAD_HANDLE) return CurrentThreadObject();
  return LookupHandleAs<Thread>(handle);
}

}  // namespace

DWORD CurrentThreadId() {
  // Threads not started by CreateThread get their id on first use. Ids step by 4 from the same
  // counter CreateThread uses (4, 8, 12, …), so the two never collide.
  if (threadState.id == 0) threadState.id = nextThreadId.fetch_add(4);
  return threadState.id;
}

std::shared_ptr<Thread> CurrentThreadObject() {
  if (threadState.self == nullptr) {
    // A suspend count of 0, since a thread adopted here is already running.
    threadState.self = std::make_shared<Thread>(CurrentThreadId(), 0);
  }
  return threadState.self;
}

std::vector<std::shared_ptr<KernelObject>>& OwnedMutexes() {
  return threadState.ownedMutexes;
}

void Thread::Finish(DWORD exitCode) {
  // Declared before the lock, so wakes outlives the lock and is destroyed after the lock is
  // released.
  PendingWakes wakes;
  std::lock_guard lock(SyncLock());
  exited_ = true;
  exitCode_ = exitCode;
  WakeWaiters(wakes);
}

DWORD Thread::ExitCode() {
  std::lock_guard lock(SyncLock());
  return exited_ ? exitCode_ : STILL_ACTIVE;
}

DWORD Thread::Resume() {
  std::lock_guard lock(SyncLock());
  DWORD previous = suspendCount_;
  // Returns the count from before the call, as ResumeThread reports it. A count of 0 stays 0, and
  // only the step from 1 to 0 wakes WaitUntilResumed.
  if (suspendCount_ > 0 && --suspendCount_ == 0) resumed_.notify_all();
  return previous;
}

void Thread::WaitUntilResumed() {
  std::unique_lock lock(SyncLock());
  // The predicate form rechecks the count after spurious wakeups.
  resumed_.wait(lock, [this] { return suspendCount_ == 0; });
}

}  // namespace vireo::win32::kernel

namespace vireo::testing {

void FailNextThreadCreations(std::uint32_t count) {
  // This sets the count rather than adding to it, so a later call replaces any forced failures
  // still pending.
  vireo::win32::kernel::failingThreadCreations.store(count);
}

}  // namespace vireo::testing

using namespace vireo::win32::kernel;

extern "C" {

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                           LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                           LPDWORD threadId) {
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Checked before any id or object is allocated, so a forced failure uses up no thread id.
  if (TakeForcedFailure()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  DWORD id = nextThreadId.fetch_add(4);
  // Created with a suspend count of 1 under CREATE_SUSPENDED, which RunThread waits out before
  // calling start.
  auto thread = std::make_shared<Thread>(id, (flags & CREATE_SUSPENDED) ? 1 : 0);
  auto launch = std::make_unique<Launch>(Launch{thread, start, parameter});

  // Detached: the thread's end is observed through its handle, never joined.
  // stackSize is a hint on Windows; the default stack is kept.
  pthread_attr_t threadAttributes;
  pthread_attr_init(&threadAttributes);
  pthread_attr_setdetachstate(&threadAttributes, PTHREAD_CREATE_DETACHED);
  pthread_t native;
  // Until pthread_create succeeds, launch still owns the Launch and frees it on the failure path;
  // ownership passes to the thread only after success.
  int failed = pthread_create(&native, &threadAttributes, RunThread, launch.get());
  pthread_attr_destroy(&threadAttributes);
  if (failed != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  launch.release();  // owned by the new thread now
  if (threadId != nullptr) *threadId = id;
  return InsertHandle(std::move(thread));
}

DWORD WINAPI ResumeThread(HANDLE thread) {
  auto object = ThreadFromHandle(thread);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    // (DWORD)-1 is the failure value ResumeThread returns.
    return static_cast<DWORD>(-1);
  }
  return object->Resume();
}

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  auto object = ThreadFromHandle(thread);
  if (object == nullptr || exitCode == nullptr) {
    // An unknown handle is reported before a null output pointer.
    SetLastError(object == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exitCode = object->ExitCode();
  return TRUE;
}

DWORD WINAPI GetCurrentThreadId(void) {
  return CurrentThreadId();
}

DWORD WINAPI GetCurrentProcessId(void) {
  return static_cast<DWORD>(getpid());
}

// Priorities are kept but have no effect on scheduling.
BOOL WINAPI SetThreadPriority(HANDLE thread, int priority) {
  auto object = ThreadFromHandle(thread);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->Priority().store(priority);
  return TRUE;
}

int WINAPI GetThreadPriority(HANDLE thread) {
  auto object = ThreadFromHandle(thread);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return object->Priority().load();
}

void WINAPI Sleep(DWORD milliseconds) {
  // Sleep(0) only gives up the rest of the time slice.
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  // Splits milliseconds into seconds and nanoseconds, so 1500 ms becomes {1, 500000000}.
  timespec duration{static_cast<time_t>(milliseconds / 1000),
                    static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep writes the time left back into duration, so each retry sleeps only
  // the remainder.
  while (nanosleep(&duration, &duration) != 0 && errno == EINTR) {
  }
}

}  // extern "C"
