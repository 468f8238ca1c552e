// Per-thread COM initialisation.
#include <objbase.h>

#include "com_internal.h"

namespace {

// Tracks how deeply the thread has nested its initialisation, and the threading model chosen by
// the first successful call.
struct ThreadState {
  DWORD initCount = 0;
  bool apartment = false;
};

thread_local ThreadState threadState;

}  // namespace

namespace vireo::com {

bool ThreadInitialised() {
  return threadState.initCount > 0;
}

}  // namespace vireo::com

HRESULT STDAPICALLTYPE CoInitialize(LPVOID pvReserved) {
  return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

HRESULT STDAPICALLTYPE CoInitializeEx(LPVOID /*pvReserved*/, DWORD dwCoInit) {
  bool apartment = (dwCoInit & COINIT_APARTMENTTHREADED) != 0;
  if (threadState.initCount > 0) {
    // A nested call must repeat the first call's model. A mismatch fails without counting, so it
    // needs no matching CoUninitialize.
    if (threadState.apartment != apartment) return RPC_E_CHANGED_MODE;
    ++threadState.initCount;
    return S_FALSE;
  }
  threadState.initCount = 1;
  threadState.apartment = apartment;
  return S_OK;
}

void STDAPICALLTYPE CoUninitialize(void) {
  // Extra calls stop at zero. Once the count is back to zero, the next initialisation chooses the
  // model again.
  if (threadState.initCount > 0) --threadState.initCount;
}
