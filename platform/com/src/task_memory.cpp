// The task allocator: CoTaskMemAlloc / Realloc / Free and its IMalloc.
#include <objbase.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "vireo/testing/com_testing.h"

namespace {

// The number of upcoming allocations to fail, set by tests through FailNextTaskAllocations.
std::atomic<std::uint32_t> failuresPending{0};

// True when an injected failure is due (and consumes it).
bool FailThisAllocation() {
  std::uint32_t pending = failuresPending.load();
  // The compare-exchange consumes exactly one pending failure per failing call, even when threads
  // race. A failed exchange reloads pending, and the loop ends once another thread has drained the
  // count to zero.
  while (pending > 0) {
    if (failuresPending.compare_exchange_weak(pending, pending - 1)) return true;
  }
  return false;
}

class TaskMalloc final : public IMalloc {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMalloc) {
      *ppv = static_cast<IMalloc*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // A process-wide object: references are not counted.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  void* STDMETHODCALLTYPE Alloc(SIZE_T cb) override { return CoTaskMemAlloc(cb); }
  void* STDMETHODCALLTYPE Realloc(void* pv, SIZE_T cb) override { return CoTaskMemRealloc(pv, cb); }
  void STDMETHODCALLTYPE Free(void* pv) override { CoTaskMemFree(pv); }
  // Block sizes are never recorded, so GetSize reports the largest SIZE_T and DidAlloc reports -1
  // for any pointer.
  SIZE_T STDMETHODCALLTYPE GetSize(void* /*pv*/) override { return static_cast<SIZE_T>(-1); }
  int STDMETHODCALLTYPE DidAlloc(void* /*pv*/) override { return -1; }
  void STDMETHODCALLTYPE HeapMinimize() override {}
};

TaskMalloc taskMalloc;

}  // namespace

namespace vireo::testing {

void FailNextTaskAllocations(std::uint32_t count) {
  // Replaces any count still pending rather than adding to it.
  failuresPending.store(count);
}

}  // namespace vireo::testing

LPVOID STDAPICALLTYPE CoTaskMemAlloc(SIZE_T cb) {
  if (FailThisAllocation()) return nullptr;
  // A zero-byte request allocates one byte, so the result is a real block that can be passed to
  // CoTaskMemFree.
  return std::malloc(cb == 0 ? 1 : cb);
}

LPVOID STDAPICALLTYPE CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (FailThisAllocation()) return nullptr;
  // Resizing to zero likewise keeps a one-byte block instead of freeing it.
  return std::realloc(pv, cb == 0 ? 1 : cb);
}

void STDAPICALLTYPE CoTaskMemFree(LPVOID pv) {
  std::free(pv);
}

HRESULT STDAPICALLTYPE CoGetMalloc(DWORD /*dwMemContext*/, LPMALLOC* ppMalloc) {
  if (ppMalloc == nullptr) return E_POINTER;
  *ppMalloc = &taskMalloc;
  return S_OK;
}
