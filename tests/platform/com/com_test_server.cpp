// "ComTestServer.dll": a minimal in-process server with one class
// (CLSID_TestAdder), written without the DirectShow base classes. Its
// DllCanUnloadNow answers S_OK only while no object and no server lock
// exist.
#include <objbase.h>

#include <new>

#include "test_adder.h"

namespace {

// Number of Adder objects alive, raised in the constructor and lowered in the destructor. Together
// with serverLocks it decides the answer of DllCanUnloadNow.
volatile LONG liveObjects = 0;
// Net count of LockServer(TRUE) calls over LockServer(FALSE) calls.
volatile LONG serverLocks = 0;

class Adder final : public ITestAdder {
 public:
  Adder() { InterlockedIncrement(&liveObjects); }
  ~Adder() { InterlockedDecrement(&liveObjects); }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITestAdder) {
      *ppv = static_cast<ITestAdder*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
  // Deletes the object when the count reaches zero. refs_ starts at 0, and CreateInstance takes
  // the first reference.
  STDMETHODIMP_(ULONG) Release() override {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  STDMETHODIMP Add(LONG a, LONG b, LONG* sum) override {
    if (sum == nullptr) return E_POINTER;
    *sum = a + b;
    return S_OK;
  }

 private:
  volatile LONG refs_ = 0;
};

class Factory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is one static object that is never deleted, so it keeps no reference count, and
  // references to it never keep the module loaded.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // Aggregation is refused whatever interface is asked for.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* adder = new (std::nothrow) Adder;
    if (adder == nullptr) return E_OUTOFMEMORY;
    adder->AddRef();
    // The object is held across the query. On success the caller ends with the only reference; a
    // failed query destroys the object, which also lowers liveObjects.
    HRESULT hr = adder->QueryInterface(riid, ppv);
    adder->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock) {
      InterlockedIncrement(&serverLocks);
    } else {
      InterlockedDecrement(&serverLocks);
    }
    return S_OK;
  }
};

Factory factory;

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Any other class, including one registered to this module, gets CLASS_E_CLASSNOTAVAILABLE, and
  // the runtime returns that code to its caller.
  if (clsid != CLSID_TestAdder) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow() {
  return (liveObjects == 0 && serverLocks == 0) ? S_OK : S_FALSE;
}
