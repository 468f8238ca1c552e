/*
 * Implements the reference clock on std::chrono::steady_clock, whose count converted to
 * 100-nanosecond units is the clock's time. AdviseTime and AdvisePeriodic store requests in
 * advises_ under mutex_, keyed by a cookie, and the first request starts the timer thread.
 * TimerLoop sleeps on changed_ until the earliest request is due, signals its event or semaphore,
 * and drops requests that fire once. The destructor sets stopping_ and joins the thread, so no
 * handle is signalled after destruction.
 */
#include "system_clock.h"

#include <streams.h>

#include <chrono>
#include <mutex>
#include <new>

namespace vireo::dshow::runtime {
namespace {

using Clock = std::chrono::steady_clock;
using Ticks = std::chrono::duration<REFERENCE_TIME, std::ratio<1, 10000000>>;

// Inverts Now for wait_until: 10000000 becomes one second after steady_clock's epoch.
Clock::time_point TimePointOf(REFERENCE_TIME time) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(Ticks(time)));
}

}  // namespace

CUnknown* WINAPI SystemClock::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* clock = new (std::nothrow) SystemClock(outer, phr);
  if (clock == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
  return clock;
}

SystemClock::SystemClock(LPUNKNOWN outer, HRESULT* phr) : CUnknown(nullptr, outer, phr) {}

// stopping_ is set under the mutex before notifying, so the timer thread either sees it at its
// next check or is woken from its wait.
SystemClock::~SystemClock() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (timer_.joinable()) timer_.join();
}

// Ticks is 1/10,000,000 of a second, so duration_cast truncates steady_clock's count to
// 100-nanosecond units.
REFERENCE_TIME SystemClock::Now() {
  return std::chrono::duration_cast<Ticks>(Clock::now().time_since_epoch()).count();
}

STDMETHODIMP SystemClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP SystemClock::GetTime(REFERENCE_TIME* pTime) {
  if (pTime == nullptr) return E_POINTER;
  REFERENCE_TIME now = Now();
  std::lock_guard lock(mutex_);
  // S_FALSE tells the caller the clock has not moved since the last reading.
  HRESULT hr = now == lastTime_ ? S_FALSE : S_OK;
  lastTime_ = now;
  *pTime = now;
  return hr;
}

STDMETHODIMP SystemClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                     HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) {
  if (pdwAdviseCookie == nullptr) return E_POINTER;
  *pdwAdviseCookie = 0;
  // The due time is the sum of the two arguments: base 5000000 and stream 2000000 fire at 7000000.
  // A null event, a negative part or a sum at or below zero is rejected.
  if (hEvent == 0 || baseTime < 0 || streamTime < 0 || baseTime + streamTime <= 0) {
    return E_INVALIDARG;
  }
  Advise advise;
  advise.due = baseTime + streamTime;
  advise.handle = reinterpret_cast<HANDLE>(hEvent);
  *pdwAdviseCookie = AddAdvise(advise);
  return *pdwAdviseCookie != 0 ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP SystemClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                         HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) {
  if (pdwAdviseCookie == nullptr) return E_POINTER;
  *pdwAdviseCookie = 0;
  // The period must be positive, and the first release comes at startTime.
  if (hSemaphore == 0 || startTime < 0 || periodTime <= 0) return E_INVALIDARG;
  Advise advise;
  advise.due = startTime;
  advise.period = periodTime;
  advise.handle = reinterpret_cast<HANDLE>(hSemaphore);
  *pdwAdviseCookie = AddAdvise(advise);
  return *pdwAdviseCookie != 0 ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP SystemClock::Unadvise(DWORD_PTR dwAdviseCookie) {
  std::lock_guard lock(mutex_);
  // An unknown cookie gives S_FALSE, and so does a one-shot advise that already fired, because
  // firing erases it.
  return advises_.erase(dwAdviseCookie) > 0 ? S_OK : S_FALSE;
}

// Cookies start at 1 and only increase, so 0 can signal failure. If the thread cannot start,
// nothing is stored. notify_all wakes the timer so that a new, earlier deadline shortens its wait.
DWORD_PTR SystemClock::AddAdvise(const Advise& advise) {
  std::lock_guard lock(mutex_);
  if (!timer_.joinable()) {
    try {
      timer_ = std::thread([this] { TimerLoop(); });
    } catch (...) {
      return 0;
    }
  }
  DWORD_PTR cookie = nextCookie_++;
  advises_.emplace(cookie, advise);
  changed_.notify_all();
  return cookie;
}

// The mutex is held except while waiting. After every wake, spurious ones included, the earliest
// due time is searched again, so adds and Unadvise calls made during the wait are seen.
void SystemClock::TimerLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (advises_.empty()) {
      changed_.wait(lock);
      continue;
    }
    auto next = advises_.begin();
    for (auto it = advises_.begin(); it != advises_.end(); ++it) {
      if (it->second.due < next->second.due) next = it;
    }
    REFERENCE_TIME now = Now();
    if (next->second.due > now) {
      changed_.wait_until(lock, TimePointOf(next->second.due));
      continue;
    }
    Advise& advise = next->second;
    if (advise.period == 0) {
      SetEvent(advise.handle);
      advises_.erase(next);
    } else {
      // The due time then skips every whole period already passed: with due 100, period 30 and now
      // 170, due becomes 100 + (70 / 30 + 1) * 30 = 190.
      ReleaseSemaphore(advise.handle, 1, nullptr);
      // One release per wake-up: a late timer does not flood the semaphore.
      advise.due += ((now - advise.due) / advise.period + 1) * advise.period;
    }
  }
}

}  // namespace vireo::dshow::runtime
