// Object counting, the aggregation-aware CUnknown and the class factory.
#include "combase.h"

#include <objbase.h>

#include <cwchar>
#include <new>

namespace {

// Counts every live CBaseObject, class factories included; DllCanUnloadNow reads it together with
// the server lock count.
volatile LONG liveObjects = 0;
// The net number of LockServer(TRUE) calls over LockServer(FALSE) calls.
volatile LONG serverLocks = 0;

}  // namespace

CBaseObject::CBaseObject(LPCTSTR pName) : m_pName(pName) {
  InterlockedIncrement(&liveObjects);
}

CBaseObject::~CBaseObject() {
  InterlockedDecrement(&liveObjects);
}

LONG CBaseObject::ObjectsActive() {
  return __atomic_load_n(&liveObjects, __ATOMIC_ACQUIRE);
}

// Without an outer object, m_pUnknown points at this object's own non-delegating unknown, so
// delegating calls reach this object; when the object is aggregated, they go to the outer object.
CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk)
    : CBaseObject(pName), m_cRef(0), m_inner(this), m_pUnknown(pUnk != NULL ? pUnk : &m_inner) {}

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* /*phr*/) : CUnknown(pName, pUnk) {}

CUnknown::~CUnknown() = default;

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  // IUnknown is answered with the inner object, which stays this object's identity even when it is
  // aggregated.
  if (riid == IID_IUnknown) return GetInterface(&m_inner, ppv);
  *ppv = NULL;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() {
  LONG count = InterlockedIncrement(&m_cRef);
  return static_cast<ULONG>(count > 1 ? count : 1);
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
  LONG count = InterlockedDecrement(&m_cRef);
  if (count == 0) {
    // A reference held during destruction keeps an AddRef/Release pair made
    // by the destructor from deleting the object a second time.
    InterlockedIncrement(&m_cRef);
    delete this;
    return 0;
  }
  return static_cast<ULONG>(count > 1 ? count : 1);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = pUnk;
  // The reference is taken through the interface that is handed out; pUnk must not be null.
  pUnk->AddRef();
  return NOERROR;
}

HRESULT AMGetWideString(LPCWSTR pszString, LPWSTR* ppszReturn) {
  CheckPointer(ppszReturn, E_POINTER);
  CheckPointer(pszString, E_POINTER);
  // The length includes the terminator: "abc" takes 4 WCHARs, or 8 bytes. The caller frees the
  // copy with CoTaskMemFree.
  SIZE_T bytes = (std::wcslen(pszString) + 1) * sizeof(WCHAR);
  *ppszReturn = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*ppszReturn == NULL) return E_OUTOFMEMORY;
  std::wmemcpy(*ppszReturn, pszString, bytes / sizeof(WCHAR));
  return NOERROR;
}

// ------------------------------------------------------------ class factory
CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : CBaseObject(NAME("Class Factory")), m_pTemplate(pTemplate), m_cRef(0) {}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IUnknown || riid == IID_IClassFactory) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return NOERROR;
  }
  *ppv = NULL;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CClassFactory::Release() {
  LONG count = InterlockedDecrement(&m_cRef);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv) {
  // Every instance is made by the template's creation function, with the aggregation rules applied
  // inside CreateComObject.
  return vireo::dshow::CreateComObject(m_pTemplate->m_lpfnNew, pUnkOuter, riid, pv);
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock) {
  if (fLock) {
    InterlockedIncrement(&serverLocks);
  } else {
    InterlockedDecrement(&serverLocks);
  }
  return NOERROR;
}

BOOL CClassFactory::IsLocked() {
  // The module stays locked while LockServer(TRUE) calls outnumber LockServer(FALSE) calls.
  return __atomic_load_n(&serverLocks, __ATOMIC_ACQUIRE) > 0;
}

namespace vireo::dshow {

HRESULT CreateComObject(LPFNNewCOMObject create, LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = NULL;
  // An aggregated object is only handed to its outer object as its
  // non-delegating unknown.
  if (pUnkOuter != NULL && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  HRESULT hr = NOERROR;
  CUnknown* object = create(pUnkOuter, &hr);
  // A null object with a success code is reported as out of memory.
  if (object == NULL) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete object;
    return hr;
  }
  // The reference held across the query keeps a failed query from leaving
  // the object at count 0 without deleting it.
  object->NonDelegatingAddRef();
  hr = object->NonDelegatingQueryInterface(riid, ppv);
  object->NonDelegatingRelease();
  return hr;
}

}  // namespace vireo::dshow
