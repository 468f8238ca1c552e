// CBaseFilter and the pin enumerator.
#include <evcode.h>
#include <objbase.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <cwchar>
#include <new>

#include "amfilter.h"
#include "dllsetup.h"

namespace {

// Returns a new[] copy that the caller frees with delete[]; a null name and a failed allocation
// both give null, so callers tell them apart by checking the input.
WCHAR* CopyName(LPCWSTR name) {
  if (name == NULL) return NULL;
  std::size_t length = std::wcslen(name);
  auto* copy = new (std::nothrow) WCHAR[length + 1];
  if (copy != NULL) std::wmemcpy(copy, name, length + 1);
  return copy;
}

}  // namespace

// m_PinVersion starts at 1; enumerators record the value from GetPinVersion and compare it later
// to detect a change in the pin set.
CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk),
      m_State(State_Stopped),
      m_pClock(NULL),
      m_tStart(0),
      m_clsid(clsid),
      m_pLock(pLock),
      m_pName(NULL),
      m_pGraph(NULL),
      m_pSink(NULL),
      m_PinVersion(1) {}

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid,
                         HRESULT* /*phr*/)
    : CBaseFilter(pName, pUnk, pLock, clsid) {}

CBaseFilter::~CBaseFilter() {
  delete[] m_pName;
  // Releases the clock reference taken in SetSyncSource; the graph and event sink are held without
  // references, so they are not released.
  if (m_pClock != NULL) m_pClock->Release();
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
  if (riid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
  CheckPointer(pClsID, E_POINTER);
  *pClsID = m_clsid;
  return NOERROR;
}

STDMETHODIMP CBaseFilter::Stop() {
  CAutoLock lock(m_pLock);
  HRESULT hr = NOERROR;
  if (m_State != State_Stopped) {
    int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      // A null pin ends the walk early, here and in Pause, Run and FindPin alike.
      if (pin == NULL) break;
      if (pin->IsConnected()) {
        HRESULT pinResult = pin->Inactive();
        // Every connected pin is deactivated even after one fails; the first failure is returned
        // and the filter is marked stopped regardless.
        if (FAILED(pinResult) && SUCCEEDED(hr)) hr = pinResult;
      }
    }
  }
  __atomic_store_n(&m_State, State_Stopped, __ATOMIC_RELEASE);
  return hr;
}

STDMETHODIMP CBaseFilter::Pause() {
  CAutoLock lock(m_pLock);
  // Pins are activated only when moving from stopped, so pausing a running filter changes only the
  // state. A failing pin returns its error and leaves the state as it was.
  if (m_State == State_Stopped) {
    int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin == NULL) break;
      if (pin->IsConnected()) {
        HRESULT hr = pin->Active();
        if (FAILED(hr)) return hr;
      }
    }
  }
  __atomic_store_n(&m_State, State_Paused, __ATOMIC_RELEASE);
  return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(m_pLock);
  // The start time is recorded before any step that can fail.
  m_tStart = tStart;
  if (m_State == State_Stopped) {
    // A run from stopped pauses first, so the pins are activated before they are told to run.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (m_State != State_Running) {
    int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin == NULL) break;
      if (pin->IsConnected()) {
        HRESULT hr = pin->Run(tStart);
        if (FAILED(hr)) return hr;
      }
    }
  }
  __atomic_store_n(&m_State, State_Running, __ATOMIC_RELEASE);
  return S_OK;
}

STDMETHODIMP CBaseFilter::GetState(DWORD /*dwMSecs*/, FILTER_STATE* State) {
  CheckPointer(State, E_POINTER);
  *State = __atomic_load_n(&m_State, __ATOMIC_ACQUIRE);
  return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
  CAutoLock lock(m_pLock);
  // AddRef comes before Release so that setting the same clock again does not drop it to zero.
  if (pClock != NULL) pClock->AddRef();
  if (m_pClock != NULL) m_pClock->Release();
  m_pClock = pClock;
  return NOERROR;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
  CheckPointer(pClock, E_POINTER);
  CAutoLock lock(m_pLock);
  *pClock = m_pClock;
  // The caller gets its own reference, or null when no clock is set.
  if (m_pClock != NULL) m_pClock->AddRef();
  return NOERROR;
}

BOOL CBaseFilter::IsActive() {
  CAutoLock lock(m_pLock);
  return m_State != State_Stopped;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
  CheckPointer(ppEnum, E_POINTER);
  *ppEnum = new (std::nothrow) CEnumPins(this, NULL);
  return *ppEnum == NULL ? E_OUTOFMEMORY : NOERROR;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  CheckPointer(ppPin, E_POINTER);
  *ppPin = NULL;
  // *ppPin is already cleared, so a null Id still leaves the out pointer null.
  CheckPointer(Id, E_POINTER);
  CAutoLock lock(m_pLock);
  int count = GetPinCount();
  for (int i = 0; i < count; ++i) {
    CBasePin* pin = GetPin(i);
    if (pin == NULL) break;
    // The match is exact and case-sensitive, and pins without a name are skipped.
    if (pin->Name() != NULL && std::wcscmp(pin->Name(), Id) == 0) {
      *ppPin = static_cast<IPin*>(pin);
      pin->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
  CheckPointer(pInfo, E_POINTER);
  pInfo->achName[0] = L'\0';
  if (m_pName != NULL) {
    // Long names are cut to MAX_FILTER_NAME - 1 characters and always terminated; an unnamed
    // filter gives an empty string.
    std::wcsncpy(pInfo->achName, m_pName, MAX_FILTER_NAME - 1);
    pInfo->achName[MAX_FILTER_NAME - 1] = L'\0';
  }
  pInfo->pGraph = m_pGraph;
  // The caller owns the returned graph reference.
  if (m_pGraph != NULL) m_pGraph->AddRef();
  return NOERROR;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  CAutoLock lock(m_pLock);
  m_pGraph = pGraph;
  // A null graph means the filter is leaving; the sink is cleared in every case and set again only
  // if the graph offers IMediaEventSink.
  m_pSink = NULL;
  if (m_pGraph != NULL) {
    // Kept without a reference: the graph holds this filter, and a reference
    // back would keep both alive.
    IMediaEventSink* sink = NULL;
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) &&
        sink != NULL) {
      m_pSink = sink;
      sink->Release();
    }
  }
  delete[] m_pName;
  m_pName = CopyName(pName);
  // A null name clears the stored name and succeeds; only a failed copy of a given name is an
  // error.
  if (pName != NULL && m_pName == NULL) return E_OUTOFMEMORY;
  return NOERROR;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR* /*pVendorInfo*/) {
  return E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  IMediaEventSink* sink = m_pSink;
  // Without a sink, as after leaving the graph, events are dropped and E_NOTIMPL is returned.
  if (sink == NULL) return E_NOTIMPL;
  if (EventCode == EC_COMPLETE) {
    // For EC_COMPLETE, the second parameter is replaced with this filter's IBaseFilter pointer,
    // whatever the caller passed.
    EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  }
  return sink->Notify(EventCode, EventParam1, EventParam2);
}

namespace {

HRESULT RegisterSetupData(const AMOVIESETUP_FILTER* setup, BOOL registering) {
  // A filter without setup data registers nothing and returns S_FALSE without creating the mapper.
  if (setup == NULL) return S_FALSE;
  IFilterMapper2* mapper = NULL;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper));
  if (FAILED(hr)) return hr;
  hr = AMovieSetupRegisterFilter2(setup, mapper, registering);
  mapper->Release();
  return hr;
}

}  // namespace

STDMETHODIMP CBaseFilter::Register() {
  return RegisterSetupData(GetSetupData(), TRUE);
}

STDMETHODIMP CBaseFilter::Unregister() {
  return RegisterSetupData(GetSetupData(), FALSE);
}

// ------------------------------------------------------------ CEnumPins
CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins)
    : m_Position(0), m_PinCount(0), m_pFilter(pFilter), m_Version(0), m_cRef(1) {
  // A clone copies the position, count and version from its source; a fresh enumerator takes a
  // snapshot of the filter's pin count and version.
  if (pEnumPins != NULL) {
    m_Position = pEnumPins->m_Position;
    m_PinCount = pEnumPins->m_PinCount;
    m_Version = pEnumPins->m_Version;
  } else {
    m_PinCount = m_pFilter->GetPinCount();
    m_Version = m_pFilter->GetPinVersion();
  }
  // Every enumerator keeps its filter alive until the enumerator is destroyed.
  m_pFilter->AddRef();
}

CEnumPins::~CEnumPins() {
  m_pFilter->Release();
}

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IEnumPins || riid == IID_IUnknown)
    return GetInterface(static_cast<IEnumPins*>(this), ppv);
  *ppv = NULL;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CEnumPins::Release() {
  LONG count = InterlockedDecrement(&m_cRef);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
  CheckPointer(ppPins, E_POINTER);
  if (pcFetched != NULL) {
    *pcFetched = 0;
  } else if (cPins > 1) {
    return E_INVALIDARG;
  }
  // Once the filter's pin version changes, only Reset brings the enumerator back in sync.
  if (m_Version != m_pFilter->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG fetched = 0;
  while (fetched < cPins && m_Position < m_PinCount) {
    CBasePin* pin = m_pFilter->GetPin(m_Position++);
    if (pin == NULL) break;
    ppPins[fetched] = static_cast<IPin*>(pin);
    pin->AddRef();
    ++fetched;
  }
  if (pcFetched != NULL) *pcFetched = fetched;
  // Example: with 3 pins at position 2, Next(2) fetches one pin, sets *pcFetched to 1 and returns
  // S_FALSE.
  return fetched == cPins ? NOERROR : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
  if (m_Version != m_pFilter->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG left = static_cast<ULONG>(m_PinCount - m_Position);
  // Skipping is all or nothing: at position 1 of 3, Skip(2) moves to 3, while Skip(3) returns
  // S_FALSE and leaves the position unchanged.
  if (cPins > left) return S_FALSE;
  m_Position += static_cast<int>(cPins);
  return NOERROR;
}

STDMETHODIMP CEnumPins::Reset() {
  // Reset takes a fresh snapshot of the pin version and pin count and starts again from the first
  // pin.
  m_Version = m_pFilter->GetPinVersion();
  m_PinCount = m_pFilter->GetPinCount();
  m_Position = 0;
  return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
  CheckPointer(ppEnum, E_POINTER);
  if (m_Version != m_pFilter->GetPinVersion()) {
    *ppEnum = NULL;
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  *ppEnum = new (std::nothrow) CEnumPins(m_pFilter, this);
  return *ppEnum == NULL ? E_OUTOFMEMORY : NOERROR;
}
