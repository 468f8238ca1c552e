// Kernel objects the camera code relies on: events and the Win32 wait rules,
// threads and their handles, mutexes, semaphores, critical sections, handle
// errors and the processor count.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "vireo/testing/platform_testing.h"

namespace {

// Closes a handle at scope end.
struct Handle {
  // Takes ownership of the handle; the Handle must outlive every use of the raw value.
  explicit Handle(HANDLE value) : value(value) {}
  // Null and INVALID_HANDLE_VALUE are skipped because the creation calls used here report failure
  // with one of them, leaving nothing to close.
  ~Handle() {
    if (value != nullptr && value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
  // Copying is deleted so each handle is closed by exactly one owner.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // The implicit conversion lets a Handle be passed straight to Win32 calls and put into HANDLE
  // arrays.
  operator HANDLE() const { return value; }
  HANDLE value;
};

// Polls with a zero timeout. A successful wait takes the signal of an auto-reset event or a
// semaphore, so this probe changes such an object; the tests call it only where that is intended
// or harmless.
bool Signalled(HANDLE object) {
  return WaitForSingleObject(object, 0) == WAIT_OBJECT_0;
}

// Shared by both waiter threads, so each wake-up lands on the same counter and semaphore.
struct EventWaiter {
  HANDLE event;
  HANDLE woken;  // semaphore released once per wake-up
  std::atomic<int>* wakeUps;
};

// Waits once and returns 1 if the wait fails. Otherwise it counts the wake-up and then releases
// `woken`, so the main thread can block on one release per wake-up instead of polling the counter.
DWORD WINAPI WaitOnceForEvent(LPVOID parameter) {
  auto* waiter = static_cast<EventWaiter*>(parameter);
  if (WaitForSingleObject(waiter->event, INFINITE) != WAIT_OBJECT_0) return 1;
  ++*waiter->wakeUps;
  ReleaseSemaphore(waiter->woken, 1, nullptr);
  return 0;
}

TEST(EventTest, AutoResetEventReleasesExactlyOneWaiterPerSignal) {
  Handle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  // Starts at 0 with room for 10, so each wait on it blocks until a waiter thread has woken.
  Handle woken(CreateSemaphoreA(nullptr, 0, 10, nullptr));
  std::atomic<int> wakeUps{0};
  EventWaiter waiter{event, woken, &wakeUps};
  Handle first(CreateThread(nullptr, 0, WaitOnceForEvent, &waiter, 0, nullptr));
  Handle second(CreateThread(nullptr, 0, WaitOnceForEvent, &waiter, 0, nullptr));
  ASSERT_NE(first.value, nullptr);
  ASSERT_NE(second.value, nullptr);

  ASSERT_TRUE(SetEvent(event));
  ASSERT_EQ(WaitForSingleObject(woken, INFINITE), WAIT_OBJECT_0);
  // Exactly one wake-up: the other thread is still blocked on the event.
  EXPECT_EQ(wakeUps.load(), 1);
  // Had one signal released both waiters, the second signal would find no
  // one left and stay set.
  ASSERT_TRUE(SetEvent(event));
  ASSERT_EQ(WaitForSingleObject(woken, INFINITE), WAIT_OBJECT_0);
  const HANDLE threads[] = {first, second};
  // Wait-all on both thread handles returns WAIT_OBJECT_0 once both threads have ended, which also
  // makes the final count safe to read.
  ASSERT_EQ(WaitForMultipleObjects(2, threads, TRUE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(wakeUps.load(), 2);
  EXPECT_FALSE(Signalled(event)) << "each signal must be consumed by the waiter it released";
}

TEST(EventTest, ManualResetEventStaysSetUntilReset) {
  // Manual reset and initially set: successful waits do not clear it, so two probes in a row both
  // see it set.
  Handle event(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  EXPECT_TRUE(Signalled(event));
  EXPECT_TRUE(Signalled(event));
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_FALSE(Signalled(event));
}

TEST(WaitTest, WaitAnyReportsTheLowestSignalledIndexAndConsumesOnlyIt) {
  struct Case {
    const char* name;
    bool manual[3];
    bool set[3];
    DWORD expected;
    bool setAfter[3];  // state of each object after the wait
  };
  // Example: in "two autos set", objects 0 and 1 are auto-reset and set, so the wait returns index
  // 0 and clears only object 0, giving {false, true, false}. In "manual first is not consumed",
  // object 0 is manual-reset, so it stays set after being chosen.
  const Case cases[] = {
      {"two autos set", {false, false, false}, {true, true, false}, 0, {false, true, false}},
      {"lowest unset", {false, false, false}, {false, true, true}, 1, {false, false, true}},
      {"manual first is not consumed",
       {true, false, false},
       {true, true, false},
       0,
       {true, true, false}},
      {"frame ready before command",
       {false, true, false},
       {true, true, false},
       0,
       {false, true, false}},
      {"command alone", {false, true, false}, {false, true, false}, 1, {false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HANDLE> events;
    for (int i = 0; i < 3; ++i)
      events.push_back(CreateEventA(nullptr, c.manual[i], c.set[i], nullptr));
    EXPECT_EQ(WaitForMultipleObjects(3, events.data(), FALSE, INFINITE),
              WAIT_OBJECT_0 + c.expected);
    // Signalled consumes any auto-reset object it finds set, which is harmless here because the
    // events are closed right after.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Signalled(events[i]), c.setAfter[i]) << "object " << i;
    // These are raw handles, not Handle objects, so they are closed by hand each round.
    for (HANDLE e : events) CloseHandle(e);
  }
}

TEST(WaitTest, WaitAllTakesEverythingOrNothing) {
  // `a` is set and `b` is not, both auto-reset, so a wait-all cannot be satisfied yet.
  Handle a(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  Handle b(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  const HANDLE both[] = {a, b};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);
  EXPECT_TRUE(Signalled(a)) << "a wait-all that times out must consume nothing";
  SetEvent(a);
  SetEvent(b);
  // Once both are set, the wait-all succeeds and takes the signal of both auto-reset events.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(Signalled(a));
  EXPECT_FALSE(Signalled(b));
}

TEST(WaitTest, TimeoutsAndBadHandles) {
  Handle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(event, 15), WAIT_TIMEOUT);

  // Created and closed at once, so its value is stale by the time it is used.
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  // Null, INVALID_HANDLE_VALUE and a closed handle must each make the wait fail with
  // ERROR_INVALID_HANDLE; one bad entry also fails a wait-any that includes a valid event.
  for (HANDLE bad : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, closed}) {
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    const HANDLE mixed[] = {event, bad};
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_FAILED);
  }
  // A wait on zero objects fails with ERROR_INVALID_PARAMETER rather than returning at once.
  EXPECT_EQ(WaitForMultipleObjects(0, nullptr, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(HandleTest, CloseHandleRefusesBadHandles) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  ASSERT_NE(event, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(event));
  // The first entry is the handle just closed, so a second close of the same value must fail.
  for (HANDLE bad : {event, HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
}

TEST(HandleTest, ClosedHandlesStayInvalidWhenNewObjectsReuseTheirStorage) {
  // Objects and handle table entries are recycled; handle values never are.
  std::vector<HANDLE> closed;
  // Thirty-two values are handed out and closed, giving later creations the chance to reuse their
  // storage.
  for (int i = 0; i < 32; ++i) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    closed.push_back(event);
    ASSERT_TRUE(CloseHandle(event));
  }
  std::vector<HANDLE> open;
  for (int i = 0; i < 32; ++i) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // None of the new values may equal any closed one, even though the objects behind them may
    // reuse storage.
    EXPECT_EQ(std::count(closed.begin(), closed.end(), event), 0) << "a closed handle came back";
    open.push_back(event);
  }
  // Stale values must still fail with ERROR_INVALID_HANDLE after new objects exist.
  for (HANDLE stale : closed) {
    SetLastError(0);
    EXPECT_FALSE(SetEvent(stale));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(stale, 0), WAIT_FAILED);
  }
  for (HANDLE event : open) {
    // The new events are manual-reset and start unset, so a stale SetEvent that reached one would
    // show here as set.
    EXPECT_FALSE(Signalled(event)) << "a stale handle reached a new object";
    CloseHandle(event);
  }
}

TEST(HandleTest, DuplicateReachesTheSameObjectAndOutlivesTheOriginal) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE copy = nullptr;
  // Duplicates within the current process with the same access (flag 0 with no DUPLICATE_ options
  // except none), producing a second handle to the one event.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, 0));
  EXPECT_NE(copy, event);
  // Setting through the copy is seen through the original, so both values reach one object.
  SetEvent(copy);
  EXPECT_TRUE(Signalled(event));
  // Closing the original leaves the object alive while the copy is open.
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_TRUE(ResetEvent(copy));
  EXPECT_FALSE(Signalled(copy));
  EXPECT_TRUE(CloseHandle(copy));
}

// `release` gates the thread's return; `ran` is atomic because the main thread reads it while the
// thread may still be starting.
struct ThreadProbe {
  HANDLE release;
  DWORD seenId = 0;
  std::atomic<bool> ran{false};
};

// Marks that it ran, records its own thread id, blocks until `release` is set, then ends with exit
// code 42.
DWORD WINAPI ProbeThread(LPVOID parameter) {
  auto* probe = static_cast<ThreadProbe*>(parameter);
  probe->ran = true;
  probe->seenId = GetCurrentThreadId();
  WaitForSingleObject(probe->release, INFINITE);
  return 42;
}

TEST(ThreadTest, HandleIsSignalledWhenTheThreadEndsWithItsExitCode) {
  // Manual reset and unset, so the thread stays blocked until the test sets it.
  Handle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ThreadProbe probe{release};
  DWORD id = 0;
  Handle thread(CreateThread(nullptr, 0, ProbeThread, &probe, 0, &id));
  ASSERT_NE(thread.value, nullptr);
  DWORD code = 0;
  // While the thread is blocked, its exit code reads STILL_ACTIVE and a 10 ms wait on its handle
  // times out.
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 10), WAIT_TIMEOUT);

  SetEvent(release);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  // The id written through CreateThread's last argument must match what the thread itself saw.
  EXPECT_EQ(probe.seenId, id);
  EXPECT_NE(id, GetCurrentThreadId());
  // A thread handle stays signalled: joining twice works.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
}

TEST(ThreadTest, SuspendedThreadStartsOnResume) {
  // `release` starts set, so the thread would return at once if it ran; only the suspension keeps
  // it from finishing.
  Handle release(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  ThreadProbe probe{release};
  Handle thread(CreateThread(nullptr, 0, ProbeThread, &probe, CREATE_SUSPENDED, nullptr));
  ASSERT_NE(thread.value, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  EXPECT_FALSE(probe.ran.load());
  // ResumeThread returns the previous suspend count: 1 means it was suspended once, and dropping
  // to 0 lets it run.
  EXPECT_EQ(ResumeThread(thread), 1u);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(probe.ran.load());
  EXPECT_EQ(ResumeThread(thread), 0u);
}

DWORD WINAPI ReturnSeven(LPVOID) {
  return 7;
}

TEST(ThreadTest, ForcedCreationFailuresReturnNull) {
  // The test expects the next two creations to return null with ERROR_NOT_ENOUGH_MEMORY and the
  // third to succeed.
  vireo::testing::FailNextThreadCreations(2);
  for (int i = 0; i < 2; ++i) {
    SetLastError(0);
    EXPECT_EQ(CreateThread(nullptr, 0, ReturnSeven, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  }
  Handle thread(CreateThread(nullptr, 0, ReturnSeven, nullptr, 0, nullptr));
  ASSERT_NE(thread.value, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);

  // The test expects a later call to replace the pending count, so 0 after 5 cancels the forced
  // failures.
  vireo::testing::FailNextThreadCreations(5);
  vireo::testing::FailNextThreadCreations(0);
  Handle again(CreateThread(nullptr, 0, ReturnSeven, nullptr, 0, nullptr));
  EXPECT_NE(again.value, nullptr);
  WaitForSingleObject(again, INFINITE);
}

// Returns its wait result as the exit code and ends without ReleaseMutex, leaving the mutex
// abandoned.
DWORD WINAPI TakeMutexAndEnd(LPVOID parameter) {
  return WaitForSingleObject(static_cast<HANDLE>(parameter), INFINITE);
}

TEST(MutexTest, OwnerMayTakeItAgainOthersWait) {
  // Created owned by this thread; the extra wait raises the recursion count to 2, and one release
  // brings it back to 1.
  Handle mutex(CreateMutexA(nullptr, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // recursion
  EXPECT_TRUE(ReleaseMutex(mutex));

  Handle other(CreateThread(nullptr, 0, TakeMutexAndEnd, mutex.value, 0, nullptr));
  EXPECT_EQ(WaitForSingleObject(other, 20), WAIT_TIMEOUT) << "still owned once";
  // The second release drops the count to 0, which lets the other thread take the mutex.
  EXPECT_TRUE(ReleaseMutex(mutex));
  ASSERT_EQ(WaitForSingleObject(other, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(other, &code);
  EXPECT_EQ(code, WAIT_OBJECT_0);

  // The other thread ended owning it: the next owner learns it was abandoned.
  EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex));
  // The mutex is no longer owned by this thread, so one release past the count fails.
  EXPECT_FALSE(ReleaseMutex(mutex));
}

TEST(MutexTest, NamedMutexLivesWhileAHandleIsOpen) {
  const char* name = "Win32 test single instance";
  SetLastError(0);
  // An unknown name gives null and ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  HANDLE first = CreateMutexA(nullptr, TRUE, name);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // Creating with a name already in use returns a new handle to the existing mutex and sets
  // ERROR_ALREADY_EXISTS.
  HANDLE second = CreateMutexA(nullptr, TRUE, name);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE opened = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name);
  EXPECT_NE(opened, nullptr);
  // An event may not take a mutex's name.
  EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, name), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  EXPECT_TRUE(ReleaseMutex(first));
  // Three handles were open (first, second, opened); after two closes, `opened` still keeps the
  // name alive.
  CloseHandle(first);
  CloseHandle(second);
  HANDLE reopened = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name);
  EXPECT_NE(reopened, nullptr) << "one handle was still open";
  CloseHandle(reopened);
  CloseHandle(opened);
  // With every handle closed, the name is gone.
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name), nullptr);
}

TEST(MutexTest, NameDisappearsWithTheLastHandle) {
  const char* name = "Win32 test transient";
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  CloseHandle(mutex);
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name), nullptr);
}

TEST(SemaphoreTest, CountsAndRefusesToPassItsMaximum) {
  // Starts with count 1 and maximum 2.
  Handle semaphore(CreateSemaphoreA(nullptr, 1, 2, nullptr));
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  // 0 + 2 = 2 fits the maximum; the previous count, 0, is returned through `previous`.
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 0);
  // One more would make 3, past the maximum of 2, so the release fails.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
  // An initial count above the maximum makes creation fail with null.
  EXPECT_EQ(CreateSemaphoreA(nullptr, 3, 2, nullptr), nullptr);
}

struct SectionProbe {
  CRITICAL_SECTION* section;
  std::atomic<bool> entered{false};
};

// Its exit code says whether TryEnterCriticalSection got in: 1 if it entered (and left again), 0
// if not.
DWORD WINAPI TryEnterSection(LPVOID parameter) {
  auto* probe = static_cast<SectionProbe*>(parameter);
  if (!TryEnterCriticalSection(probe->section)) return 0;
  probe->entered = true;
  LeaveCriticalSection(probe->section);
  return 1;
}

struct Counter {
  CRITICAL_SECTION section;
  long value = 0;  // plain: only touched inside the section
};

// Each iteration enters twice and leaves twice, so the recursion count returns to 0 and other
// threads can get in between iterations.
DWORD WINAPI CountInSection(LPVOID parameter) {
  auto* counter = static_cast<Counter*>(parameter);
  for (int i = 0; i < 10000; ++i) {
    EnterCriticalSection(&counter->section);
    EnterCriticalSection(&counter->section);
    ++counter->value;
    LeaveCriticalSection(&counter->section);
    LeaveCriticalSection(&counter->section);
  }
  return 0;
}

TEST(CriticalSectionTest, RecursiveForItsOwnerExclusiveForOthers) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);
  SectionProbe probe{&section};
  // Each call starts a fresh thread and joins it before reading the exit code, so the result
  // reflects the section's state at that moment.
  auto tryFromOtherThread = [&] {
    Handle thread(CreateThread(nullptr, 0, TryEnterSection, &probe, 0, nullptr));
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    return code;
  };
  EXPECT_EQ(tryFromOtherThread(), 0u);
  LeaveCriticalSection(&section);
  EXPECT_EQ(tryFromOtherThread(), 0u) << "entered twice, left once";
  LeaveCriticalSection(&section);
  // After both leaves the section is free, so the other thread gets in.
  EXPECT_EQ(tryFromOtherThread(), 1u);
  DeleteCriticalSection(&section);

  Counter counter;
  InitializeCriticalSection(&counter.section);
  std::vector<HANDLE> threads;
  for (int i = 0; i < 4; ++i)
    threads.push_back(CreateThread(nullptr, 0, CountInSection, &counter, 0, nullptr));
  EXPECT_EQ(WaitForMultipleObjects(4, threads.data(), TRUE, INFINITE), WAIT_OBJECT_0);
  for (HANDLE t : threads) CloseHandle(t);
  // Four threads times 10000 increments; any increment made outside the section could be lost and
  // leave the count below 40000.
  EXPECT_EQ(counter.value, 40000);
  DeleteCriticalSection(&counter.section);
}

TEST(InterlockedTest, ReturnsTheNewOrPreviousValue) {
  volatile LONG value = 5;
  // Increment and Decrement return the new value; Exchange returns the previous one: 5 to 6 to 5,
  // then 5 is returned and -3 stored.
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, -3), 5);
  EXPECT_EQ(value, -3);
}

TEST(SystemInfoTest, ProcessorCountIsRealUnlessOverridden) {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  const DWORD real = info.dwNumberOfProcessors;
  EXPECT_GE(real, 1u);
  // A nonzero override replaces the reported count; 0 restores the real one, which also leaves the
  // real value in place for later tests.
  vireo::testing::SetProcessorCountOverride(1);
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, 1u);
  vireo::testing::SetProcessorCountOverride(12);
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, 12u);
  vireo::testing::SetProcessorCountOverride(0);
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, real);
}

TEST(ClockTest, CountersDoNotGoBackwards) {
  LARGE_INTEGER frequency{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_GT(frequency.QuadPart, 0);
  LARGE_INTEGER before{};
  LARGE_INTEGER after{};
  QueryPerformanceCounter(&before);
  ULONGLONG ticks = GetTickCount64();
  // The 2 ms sleep makes the performance counter strictly advance, while the coarser tick count is
  // only required not to go back.
  Sleep(2);
  QueryPerformanceCounter(&after);
  EXPECT_GT(after.QuadPart, before.QuadPart);
  EXPECT_GE(GetTickCount64(), ticks);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  EXPECT_GE(now.wMonth, 1);
  EXPECT_LE(now.wMonth, 12);
  EXPECT_GE(now.wYear, 2024);
}

}  // namespace
