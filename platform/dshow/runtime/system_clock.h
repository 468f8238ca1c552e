// The system reference clock (CLSID_SystemClock): a monotonic clock in
// 100-nanosecond units, and the graph's default sync source. Advise
// requests are served by one timer thread the clock starts on first use.
#pragma once

#include <streams.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace vireo::dshow::runtime {

class SystemClock : public CUnknown, public IReferenceClock {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  SystemClock(LPUNKNOWN outer, HRESULT* phr);
  ~SystemClock() override;

  // The clock's reading now.
  static REFERENCE_TIME Now();

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IReferenceClock
  STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
  STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                          DWORD_PTR* pdwAdviseCookie) override;
  STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                              HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) override;
  STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;

 private:
  struct Advise {
    REFERENCE_TIME due = 0;
    REFERENCE_TIME period = 0;  // 0: one-shot (an event), else a semaphore
    HANDLE handle = nullptr;
  };

  DWORD_PTR AddAdvise(const Advise& advise);
  void TimerLoop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<DWORD_PTR, Advise> advises_;
  DWORD_PTR nextCookie_ = 1;
  bool stopping_ = false;
  std::thread timer_;
  REFERENCE_TIME lastTime_ = 0;
};

}  // namespace vireo::dshow::runtime
