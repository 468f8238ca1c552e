// Clocks, local time and the processor count.
#include <sched.h>
#include <time.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "vireo/testing/platform_testing.h"

namespace {

// Reported as the processor architecture in GetSystemInfo; kProcessorAmdX8664 below fills
// dwProcessorType.
constexpr WORD kProcessorArchitectureAmd64 = 9;
constexpr DWORD kProcessorAmdX8664 = 8664;
// Performance counter in 100 ns ticks, the unit of REFERENCE_TIME.
constexpr LONGLONG kPerformanceFrequency = 10'000'000;

// A nonzero value replaces the processor count that GetSystemInfo reports, and 0 means the real
// count is used; SetProcessorCountOverride sets it.
std::atomic<std::uint32_t> processorCountOverride{0};

// CLOCK_MONOTONIC does not jump when the wall clock is set, so GetTickCount64 and
// QueryPerformanceCounter both count from this one steady base.
ULONGLONG MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1'000'000'000ull +
         static_cast<ULONGLONG>(now.tv_nsec);
}

// The processors this process may run on, which is what a thread pool can use.
DWORD RealProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Pid 0 means the calling thread. If the affinity query fails or comes back empty, the hardware
  // thread count is used, then 1, so the result is never 0.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<DWORD>(count);
  }
  unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

}  // namespace

namespace vireo::testing {

void SetProcessorCountOverride(std::uint32_t count) {
  processorCountOverride.store(count);
}

}  // namespace vireo::testing

extern "C" {

// Truncating to 32 bits makes the count wrap back to 0 after 2^32 ms, about 49.7 days.
DWORD WINAPI GetTickCount(void) {
  return static_cast<DWORD>(GetTickCount64());
}

ULONGLONG WINAPI GetTickCount64(void) {
  return MonotonicNanoseconds() / 1'000'000ull;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) return FALSE;
  // Dividing by 100 gives 100 ns ticks to match kPerformanceFrequency: 1.5 s of monotonic time is
  // 15,000,000 counts, and 15,000,000 / 10,000,000 gives 1.5 s back.
  count->QuadPart = static_cast<LONGLONG>(MonotonicNanoseconds() / 100ull);
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) return FALSE;
  frequency->QuadPart = kPerformanceFrequency;
  return TRUE;
}

void WINAPI GetSystemInfo(LPSYSTEM_INFO info) {
  if (info == nullptr) return;
  *info = SYSTEM_INFO{};
  info->wProcessorArchitecture = kProcessorArchitectureAmd64;
  long pageSize = sysconf(_SC_PAGESIZE);
  info->dwPageSize = pageSize > 0 ? static_cast<DWORD>(pageSize) : 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFFull);
  std::uint32_t forced = processorCountOverride.load();
  info->dwNumberOfProcessors = forced != 0 ? forced : RealProcessorCount();
  // One bit per reported processor, so 4 processors give (1 << 4) - 1 = 0xF; the 64 guard keeps
  // the shift below the width of a 64-bit mask by setting every bit instead.
  info->dwActiveProcessorMask = info->dwNumberOfProcessors >= 64
                                    ? ~DWORD_PTR{0}
                                    : (DWORD_PTR{1} << info->dwNumberOfProcessors) - 1;
  info->dwProcessorType = kProcessorAmdX8664;
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
}

void WINAPI GetLocalTime(LPSYSTEMTIME time) {
  if (time == nullptr) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  // localtime_r applies the process's time zone. tm_year counts from 1900 and tm_mon from 0, hence
  // the offsets below.
  localtime_r(&now.tv_sec, &local);
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  // A leap second reads as :59, as Windows never reports 60.
  time->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
  // The milliseconds come from the same clock reading as the seconds, so the two always agree.
  time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1'000'000);
}

}  // extern "C"
