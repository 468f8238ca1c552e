// Pins: CBasePin (connection and type negotiation), the media type
// enumerator, and the output and input pins.
#include <evcode.h>
#include <objbase.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <cstring>
#include <cwchar>
#include <new>

#include "amfilter.h"

namespace {

// Results that only say "this type was not taken"; negotiation reports a
// more telling failure when one candidate gave one.
bool IsPlainRefusal(HRESULT hr) {
  // S_FALSE and E_NOTIMPL count as refusals as well, so a candidate that returns either never
  // replaces the default VFW_E_NO_ACCEPTABLE_TYPES.
  return hr == E_FAIL || hr == E_INVALIDARG || hr == S_FALSE || hr == VFW_E_TYPE_NOT_ACCEPTED ||
         hr == VFW_E_NO_ACCEPTABLE_TYPES || hr == VFW_E_INVALIDMEDIATYPE ||
         hr == VFW_E_INVALIDSUBTYPE || hr == E_NOTIMPL;
}

}  // namespace

// ------------------------------------------------------------ CBasePin
CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pName, PIN_DIRECTION dir)
    : CUnknown(pObjectName, NULL),
      m_pName(NULL),
      m_Connected(NULL),
      m_dir(dir),
      m_pLock(pLock),
      m_bRunTimeError(FALSE),
      m_bCanReconnectWhenActive(FALSE),
      m_bTryMyTypesFirst(FALSE),
      m_pFilter(pFilter),
      m_pQSink(NULL),
      m_TypeVersion(1),
      m_tStart(0),
      m_tStop(0x7FFFFFFFFFFFFFFFLL),
      m_dRate(1.0) {
  // The name is copied into a buffer owned by this pin and freed in the destructor. A null name,
  // or a failed allocation, leaves m_pName NULL, which QueryPinInfo and QueryId treat as empty. An
  // allocation failure is reported through phr, but the pin is still constructed.
  if (pName != NULL) {
    std::size_t length = std::wcslen(pName);
    m_pName = new (std::nothrow) WCHAR[length + 1];
    if (m_pName != NULL) {
      std::wmemcpy(m_pName, pName, length + 1);
    } else if (phr != NULL) {
      *phr = E_OUTOFMEMORY;
    }
  }
}

CBasePin::~CBasePin() {
  delete[] m_pName;
  // Releases the reference that a successful connection took on the peer.
  if (m_Connected != NULL) m_Connected->Release();
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
  if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A pin's references are its filter's.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() {
  return m_pFilter->AddRef();
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() {
  return m_pFilter->Release();
}

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  CheckPointer(pReceivePin, E_POINTER);
  // The whole negotiation runs under the pin lock. It is refused while connected, and while not
  // stopped unless reconnecting when active is allowed.
  CAutoLock lock(m_pLock);
  if (m_Connected != NULL) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  if (pmt == NULL) return AgreeMediaType(pReceivePin, NULL);
  HRESULT hr = S_OK;
  // The requested type is copied so that AgreeMediaType can test it with IsPartiallySpecified and
  // MatchesPartial.
  CMediaType wanted(*pmt, &hr);
  if (FAILED(hr)) return hr;
  return AgreeMediaType(pReceivePin, &wanted);
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
  // A fully specified type gets exactly one attempt. A null or partial type falls through to
  // enumeration.
  if (pmt != NULL && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);
  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int round = 0; round < 2; ++round) {
    // The receiving pin's types first, unless this pin is to try its own.
    bool ownTypes = (round == 0) == static_cast<bool>(m_bTryMyTypesFirst);
    IEnumMediaTypes* types = NULL;
    HRESULT hr = ownTypes ? EnumMediaTypes(&types) : pReceivePin->EnumMediaTypes(&types);
    // A side that cannot enumerate is skipped. If both sides are skipped, the result is
    // VFW_E_NO_ACCEPTABLE_TYPES.
    if (FAILED(hr) || types == NULL) continue;
    hr = TryMediaTypes(pReceivePin, pmt, types);
    types->Release();
    if (SUCCEEDED(hr)) return NOERROR;
    // Keeps the first informative error. Once failure holds one, it is no longer a plain refusal,
    // so later errors do not replace it.
    if (!IsPlainRefusal(hr) && IsPlainRefusal(failure)) failure = hr;
  }
  return failure;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
  // Resets the enumerator so every candidate is seen, even if it had already been advanced.
  HRESULT hr = pEnum->Reset();
  if (FAILED(hr)) return hr;
  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* candidate = NULL;
    ULONG fetched = 0;
    hr = pEnum->Next(1, &candidate, &fetched);
    // Ends on S_FALSE at the end of the list, on any error, or on an empty fetch.
    if (hr != S_OK || fetched != 1 || candidate == NULL) break;
    HRESULT copyResult = S_OK;
    CMediaType type(*candidate, &copyResult);
    // The candidate is copied and then freed immediately, so it is freed on every path, including
    // the continue below.
    DeleteMediaType(candidate);
    if (FAILED(copyResult)) return copyResult;
    // Candidates must agree with every field that the requested partial type names.
    if (pmt != NULL && !type.MatchesPartial(pmt)) continue;
    hr = AttemptConnection(pReceivePin, &type);
    if (SUCCEEDED(hr)) return hr;
    if (!IsPlainRefusal(hr) && IsPlainRefusal(failure)) failure = hr;
  }
  return failure;
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
  // BreakConnect also undoes whatever CheckConnect acquired, such as the output pin's
  // IMemInputPin.
  HRESULT hr = CheckConnect(pReceivePin);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(pmt);
  // Only exactly NOERROR accepts the type. Another success code, such as S_FALSE, is turned into
  // VFW_E_TYPE_NOT_ACCEPTED.
  if (hr == NOERROR) {
    // m_Connected is set before SetMediaType and CompleteConnect run, so overrides of both can see
    // the peer.
    m_Connected = pReceivePin;
    m_Connected->AddRef();
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr)) {
      hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
      if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pReceivePin);
        if (SUCCEEDED(hr)) return hr;
        // The peer accepted but local completion failed, so the peer is disconnected rather than
        // left connected on one side only.
        pReceivePin->Disconnect();
      }
    }
  } else if (SUCCEEDED(hr)) {
    hr = VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Every failure after the reference was taken releases it. BreakConnect then undoes the effects
  // of CheckConnect.
  if (m_Connected != NULL) {
    m_Connected->Release();
    m_Connected = NULL;
  }
  BreakConnect();
  return hr;
}

STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  CheckPointer(pConnector, E_POINTER);
  CheckPointer(pmt, E_POINTER);
  CAutoLock lock(m_pLock);
  if (m_Connected != NULL) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(pConnector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  CMediaType type(*pmt, &hr);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  // Unlike Connect, the offered type is taken as it is, with no enumeration of alternatives.
  hr = CheckMediaType(&type);
  if (hr != NOERROR) {
    BreakConnect();
    // Success codes other than NOERROR become VFW_E_TYPE_NOT_ACCEPTED, matching AttemptConnection.
    return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
  }
  m_Connected = pConnector;
  m_Connected->AddRef();
  hr = SetMediaType(&type);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(pConnector);
    if (SUCCEEDED(hr)) return NOERROR;
  }
  m_Connected->Release();
  m_Connected = NULL;
  BreakConnect();
  return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  // Disconnecting requires the stopped state, and m_bCanReconnectWhenActive makes no exception
  // here.
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  return DisconnectInternal();
}

HRESULT CBasePin::DisconnectInternal() {
  // Returns S_FALSE when there is nothing to disconnect. If BreakConnect fails, the connection is
  // kept.
  if (m_Connected == NULL) return S_FALSE;
  HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  m_Connected->Release();
  m_Connected = NULL;
  return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
  CheckPointer(pPin, E_POINTER);
  IPin* connected = m_Connected;
  *pPin = connected;
  if (connected == NULL) return VFW_E_NOT_CONNECTED;
  connected->AddRef();
  return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  CheckPointer(pmt, E_POINTER);
  CAutoLock lock(m_pLock);
  // The copy owns its format block, which the caller frees with FreeMediaType. When unconnected,
  // the caller gets the same empty type that InitMediaType produces.
  if (IsConnected()) return CopyMediaType(pmt, &m_mt);
  std::memset(pmt, 0, sizeof(*pmt));
  pmt->lSampleSize = 1;
  pmt->bFixedSizeSamples = TRUE;
  return VFW_E_NOT_CONNECTED;
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
  CheckPointer(pInfo, E_POINTER);
  pInfo->pFilter = m_pFilter;
  // The caller receives a filter reference and must release it.
  if (m_pFilter != NULL) m_pFilter->AddRef();
  pInfo->achName[0] = L'\0';
  if (m_pName != NULL) {
    // Names longer than MAX_PIN_NAME - 1 characters are truncated, and the result is always
    // terminated.
    std::wcsncpy(pInfo->achName, m_pName, MAX_PIN_NAME - 1);
    pInfo->achName[MAX_PIN_NAME - 1] = L'\0';
  }
  pInfo->dir = m_dir;
  return NOERROR;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
  CheckPointer(pPinDir, E_POINTER);
  *pPinDir = m_dir;
  return NOERROR;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) {
  CheckPointer(Id, E_POINTER);
  // Returns a newly allocated copy of the name, or of an empty string when the pin has none.
  return AMGetWideString(m_pName != NULL ? m_pName : L"", Id);
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  CheckPointer(pmt, E_POINTER);
  HRESULT hr = S_OK;
  CMediaType type(*pmt, &hr);
  if (FAILED(hr)) return hr;
  // Every result other than S_OK, errors included, becomes S_FALSE.
  return CheckMediaType(&type) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  CheckPointer(ppEnum, E_POINTER);
  *ppEnum = new (std::nothrow) CEnumMediaTypes(this, NULL);
  return *ppEnum == NULL ? E_OUTOFMEMORY : NOERROR;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin** /*apPin*/, ULONG* /*nPin*/) {
  return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream() {
  return S_OK;
}

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  // Only records the segment. Nothing is forwarded from here.
  m_tStart = tStart;
  m_tStop = tStop;
  m_dRate = dRate;
  return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter* /*pSender*/, Quality /*q*/) {
  return E_NOTIMPL;
}

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc) {
  CAutoLock lock(m_pLock);
  // The sink is stored as a plain pointer, and no reference is taken.
  m_pQSink = piqc;
  return NOERROR;
}

HRESULT CBasePin::Active() {
  return NOERROR;
}

HRESULT CBasePin::Inactive() {
  // Clearing the error flag lets the next run start without a leftover runtime error.
  m_bRunTimeError = FALSE;
  return NOERROR;
}

HRESULT CBasePin::Run(REFERENCE_TIME /*tStart*/) {
  return NOERROR;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
  // m_mt is the copy that ConnectionMediaType later returns.
  return m_mt.Set(*pmt);
}

HRESULT CBasePin::CheckConnect(IPin* pPin) {
  PIN_DIRECTION direction;
  HRESULT hr = pPin->QueryDirection(&direction);
  if (FAILED(hr)) return hr;
  // Two pins with the same direction, such as two outputs, cannot connect.
  return direction == m_dir ? VFW_E_INVALID_DIRECTION : NOERROR;
}

HRESULT CBasePin::BreakConnect() {
  return NOERROR;
}

HRESULT CBasePin::CompleteConnect(IPin* /*pReceivePin*/) {
  return NOERROR;
}

HRESULT CBasePin::GetMediaType(int /*iPosition*/, CMediaType* /*pMediaType*/) {
  // Because this is not S_OK, CEnumMediaTypes::Next stops at once, so the base pin offers no
  // types.
  return E_UNEXPECTED;
}

// ------------------------------------------------------------ CEnumMediaTypes
CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes)
    : m_Position(0), m_pPin(pPin), m_Version(0), m_cRef(1) {
  // A clone continues from the source's position and version. A fresh enumerator starts at 0 with
  // the pin's current version.
  if (pEnumMediaTypes != NULL) {
    m_Position = pEnumMediaTypes->m_Position;
    m_Version = pEnumMediaTypes->m_Version;
  } else {
    m_Version = m_pPin->GetMediaTypeVersion();
  }
  // The pin reference is the filter's reference, so an open enumerator keeps the filter alive.
  m_pPin->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() {
  m_pPin->Release();
}

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown) {
    return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
  }
  *ppv = NULL;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
  LONG count = InterlockedDecrement(&m_cRef);
  // The object is deleted once the count reaches zero, and the count is returned from a local so
  // nothing reads the freed object.
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes,
                                   ULONG* pcFetched) {
  CheckPointer(ppMediaTypes, E_POINTER);
  // pcFetched may be NULL only when a single type is requested.
  if (pcFetched != NULL) {
    *pcFetched = 0;
  } else if (cMediaTypes > 1) {
    return E_INVALIDARG;
  }
  // Once the pin's type list changes version, every call fails until Reset resynchronises.
  if (m_Version != m_pPin->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG fetched = 0;
  while (fetched < cMediaTypes) {
    CMediaType type;
    HRESULT hr = m_pPin->GetMediaType(m_Position, &type);
    if (hr != S_OK) break;  // VFW_S_NO_MORE_ITEMS past the end, or a failure
    AM_MEDIA_TYPE* copy = CreateMediaType(&type);
    // Types already fetched stay in the array, owned by the caller, and their count is reported.
    // The position has advanced past those types only.
    if (copy == NULL) {
      if (pcFetched != NULL) *pcFetched = fetched;
      return E_OUTOFMEMORY;
    }
    ++m_Position;
    ppMediaTypes[fetched++] = copy;
  }
  if (pcFetched != NULL) *pcFetched = fetched;
  // Asking for 3 types when 2 remain stores 2, sets *pcFetched to 2 and returns S_FALSE.
  return fetched == cMediaTypes ? NOERROR : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
  if (cMediaTypes == 0) return S_OK;
  if (m_Version != m_pPin->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  // The last type skipped must exist.
  CMediaType type;
  // From position 2, skipping 3 probes index 4 and moves to 5 if that type exists. Otherwise the
  // position is unchanged and the result is S_FALSE.
  int target = m_Position + static_cast<int>(cMediaTypes);
  if (m_pPin->GetMediaType(target - 1, &type) != S_OK) return S_FALSE;
  m_Position = target;
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
  m_Position = 0;
  // Also takes the pin's current version, which is the only way to clear VFW_E_ENUM_OUT_OF_SYNC.
  m_Version = m_pPin->GetMediaTypeVersion();
  return NOERROR;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
  CheckPointer(ppEnum, E_POINTER);
  if (m_Version != m_pPin->GetMediaTypeVersion()) {
    *ppEnum = NULL;
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  *ppEnum = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
  return *ppEnum == NULL ? E_OUTOFMEMORY : NOERROR;
}

// ------------------------------------------------------------ CBaseOutputPin
CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                               HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT),
      m_pAllocator(NULL),
      m_pInputPin(NULL) {}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  // Peers without IMemInputPin are refused. The reference stored here is what Deliver and
  // DecideAllocator use, and BreakConnect releases it.
  hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
  if (FAILED(hr)) {
    m_pInputPin = NULL;
    return hr;
  }
  return NOERROR;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin* /*pReceivePin*/) {
  // A failure to agree an allocator makes AttemptConnection or ReceiveConnection undo the
  // connection.
  return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::BreakConnect() {
  if (m_pAllocator != NULL) {
    // The allocator is decommitted before the last reference is dropped, so its buffers are
    // released.
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = NULL;
  }
  if (m_pInputPin != NULL) {
    m_pInputPin->Release();
    m_pInputPin = NULL;
  }
  return NOERROR;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
  CheckPointer(pPin, E_POINTER);
  CheckPointer(ppAlloc, E_POINTER);
  *ppAlloc = NULL;
  ALLOCATOR_PROPERTIES properties;
  std::memset(&properties, 0, sizeof(properties));
  // The result is ignored, and the properties stay zero when the peer fills nothing in.
  pPin->GetAllocatorRequirements(&properties);  // the peer may have none
  // An alignment of 0 means "no requirement", which allocators express as 1.
  if (properties.cbAlign == 0) properties.cbAlign = 1;

  // The peer's allocator is tried first: DecideBufferSize sets the buffer sizes, then
  // NotifyAllocator tells the peer which allocator was chosen. Any failure falls back to an
  // allocator from InitAllocator.
  HRESULT hr = pPin->GetAllocator(ppAlloc);
  if (SUCCEEDED(hr) && *ppAlloc != NULL) {
    hr = DecideBufferSize(*ppAlloc, &properties);
    if (SUCCEEDED(hr)) {
      hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
      if (SUCCEEDED(hr)) return NOERROR;
    }
  }
  // Drops the peer's allocator before the fallback overwrites *ppAlloc.
  if (*ppAlloc != NULL) {
    (*ppAlloc)->Release();
    *ppAlloc = NULL;
  }

  hr = InitAllocator(ppAlloc);
  if (SUCCEEDED(hr)) {
    hr = DecideBufferSize(*ppAlloc, &properties);
    if (SUCCEEDED(hr)) {
      hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
      if (SUCCEEDED(hr)) return NOERROR;
    }
  }
  // On final failure *ppAlloc is NULL, and the error from the fallback attempt is returned.
  if (*ppAlloc != NULL) {
    (*ppAlloc)->Release();
    *ppAlloc = NULL;
  }
  return hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
  CheckPointer(ppAlloc, E_POINTER);
  *ppAlloc = NULL;
  return vireo::dshow::CreateComObject(&CMemAllocator::CreateInstance, NULL, IID_IMemAllocator,
                                       reinterpret_cast<void**>(ppAlloc));
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
  CheckPointer(ppSample, E_POINTER);
  *ppSample = NULL;
  // The allocator exists only between CompleteConnect and BreakConnect, so this fails while
  // unconnected.
  if (m_pAllocator == NULL) return E_NOINTERFACE;
  return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
  if (m_pInputPin == NULL) return VFW_E_NOT_CONNECTED;
  // Samples go through IMemInputPin, while the other Deliver calls use the IPin held in
  // m_Connected.
  return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  if (m_Connected == NULL) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  if (m_Connected == NULL) return VFW_E_NOT_CONNECTED;
  return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  if (m_Connected == NULL) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                          double dRate) {
  if (m_Connected == NULL) return VFW_E_NOT_CONNECTED;
  return m_Connected->NewSegment(tStart, tStop, dRate);
}

HRESULT CBaseOutputPin::Active() {
  if (m_pAllocator == NULL) return VFW_E_NO_ALLOCATOR;
  // Committing lets GetDeliveryBuffer hand out buffers. Inactive decommits the allocator again.
  return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  m_bRunTimeError = FALSE;
  if (m_pAllocator == NULL) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

STDMETHODIMP CBaseOutputPin::EndOfStream() {
  // These calls carry stream data inward, so an output pin refuses them.
  return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::BeginFlush() {
  return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::EndFlush() {
  return E_UNEXPECTED;
}

// ------------------------------------------------------------ CBaseInputPin
CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                             HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT),
      m_pAllocator(NULL),
      m_bReadOnly(FALSE),
      m_bFlushing(FALSE) {}

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator != NULL) {
    m_pAllocator->Release();
    m_pAllocator = NULL;
  }
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  CheckPointer(ppAllocator, E_POINTER);
  CAutoLock lock(m_pLock);
  // The allocator is created on the first request and cached, and each caller gets its own
  // reference to the same one.
  if (m_pAllocator == NULL) {
    HRESULT hr =
        vireo::dshow::CreateComObject(&CMemAllocator::CreateInstance, NULL, IID_IMemAllocator,
                                      reinterpret_cast<void**>(&m_pAllocator));
    if (FAILED(hr)) {
      *ppAllocator = NULL;
      return hr;
    }
  }
  *ppAllocator = m_pAllocator;
  m_pAllocator->AddRef();
  return NOERROR;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  CheckPointer(pAllocator, E_POINTER);
  CAutoLock lock(m_pLock);
  IMemAllocator* old = m_pAllocator;
  // The new allocator is referenced before the old one is released, so passing the current
  // allocator again never frees it midway.
  pAllocator->AddRef();
  m_pAllocator = pAllocator;
  if (old != NULL) old->Release();
  m_bReadOnly = bReadOnly;
  return NOERROR;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* /*pProps*/) {
  // With this result, DecideAllocator goes ahead with zeroed requirements.
  return E_NOTIMPL;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
  CheckPointer(pSample, E_POINTER);
  // Returns the streaming check: S_OK when a sample may be handled now.
  return CheckStreaming();
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                            LONG* nSamplesProcessed) {
  CheckPointer(pSamples, E_POINTER);
  CheckPointer(nSamplesProcessed, E_POINTER);
  HRESULT hr = S_OK;
  *nSamplesProcessed = 0;
  // Stops at the first result other than S_OK. With 3 samples where the second returns S_FALSE,
  // *nSamplesProcessed is 1 and S_FALSE is returned.
  while (nSamples-- > 0) {
    hr = Receive(pSamples[*nSamplesProcessed]);
    if (hr != S_OK) break;
    (*nSamplesProcessed)++;
  }
  return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock() {
  // Receive may block when a downstream pin of this filter may.
  int count = m_pFilter->GetPinCount();
  for (int i = 0; i < count; ++i) {
    CBasePin* pin = m_pFilter->GetPin(i);
    // A null pin ends the scan early.
    if (pin == NULL) break;
    PIN_DIRECTION direction;
    if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) continue;
    IPin* connected = pin->GetConnected();
    if (connected == NULL) continue;
    IMemInputPin* input = NULL;
    if (FAILED(connected->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)))) {
      // A peer without IMemInputPin is treated as able to block.
      return S_OK;
    }
    HRESULT hr = input->ReceiveCanBlock();
    input->Release();
    // Any answer other than S_FALSE, errors included, counts as blocking.
    if (hr != S_FALSE) return S_OK;
  }
  // S_FALSE only when no connected output pin can block, which includes a filter with no output
  // pins.
  return S_FALSE;
}

STDMETHODIMP CBaseInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  // The release store pairs with the acquire load in CheckStreaming, which reads the flag without
  // taking the lock.
  __atomic_store_n(&m_bFlushing, TRUE, __ATOMIC_RELEASE);
  return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  __atomic_store_n(&m_bFlushing, FALSE, __ATOMIC_RELEASE);
  // Ending a flush also clears any runtime error, so samples are accepted again.
  __atomic_store_n(&m_bRunTimeError, FALSE, __ATOMIC_RELEASE);
  return S_OK;
}

STDMETHODIMP CBaseInputPin::Notify(IBaseFilter* /*pSender*/, Quality /*q*/) {
  // Quality messages are accepted and ignored.
  return NOERROR;
}

HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator != NULL) {
    // The allocator is dropped on disconnect, and GetAllocator creates a new one on the next
    // request.
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = NULL;
  }
  return NOERROR;
}

HRESULT CBaseInputPin::Inactive() {
  __atomic_store_n(&m_bRunTimeError, FALSE, __ATOMIC_RELEASE);
  // Without an allocator this returns early, and m_bFlushing keeps its value.
  if (m_pAllocator == NULL) return VFW_E_NO_ALLOCATOR;
  __atomic_store_n(&m_bFlushing, FALSE, __ATOMIC_RELEASE);
  return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::CheckStreaming() {
  // Checked in order: the stopped state gives VFW_E_WRONG_STATE, a flush in progress gives
  // S_FALSE, and then an earlier runtime error gives VFW_E_RUNTIME_ERROR.
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (__atomic_load_n(&m_bFlushing, __ATOMIC_ACQUIRE)) return S_FALSE;
  if (__atomic_load_n(&m_bRunTimeError, __ATOMIC_ACQUIRE)) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}
