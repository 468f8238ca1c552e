// CSource and CSourceStream: a push source and its streaming thread.
#include "source.h"

#include <evcode.h>
#include <objbase.h>
#include <vfwmsgs.h>

#include <cwchar>
#include <new>

// ------------------------------------------------------------ CSource
CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* /*phr*/)
    : CSource(pName, lpunk, clsid) {}

// The filter hands its own m_cStateLock to CBaseFilter, so pins built with pStateLock() share the
// filter's state lock.
CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid)
    : CBaseFilter(pName, lpunk, &m_cStateLock, clsid), m_iPins(0), m_paStreams(NULL) {}

CSource::~CSource() {
  // Each pin removes itself from the array as it is deleted.
  while (m_iPins != 0) delete m_paStreams[m_iPins - 1];
  // Either the last RemovePin has already freed the array and set it to NULL, or no pin was ever
  // added. In both cases delete[] of NULL does nothing.
  delete[] m_paStreams;
}

int CSource::GetPinCount() {
  CAutoLock lock(&m_cStateLock);
  return m_iPins;
}

CBasePin* CSource::GetPin(int n) {
  CAutoLock lock(&m_cStateLock);
  // Adds no reference to the pin it returns.
  if (n < 0 || n >= m_iPins) return NULL;
  return m_paStreams[n];
}

HRESULT CSource::AddPin(CSourceStream* pStream) {
  CAutoLock lock(&m_cStateLock);
  // The array grows by exactly one slot per pin, copying the old pointers. If allocation fails,
  // the old array and count stay as they were.
  auto** streams = new (std::nothrow) CSourceStream*[m_iPins + 1];
  if (streams == NULL) return E_OUTOFMEMORY;
  for (int i = 0; i < m_iPins; ++i) streams[i] = m_paStreams[i];
  streams[m_iPins] = pStream;
  delete[] m_paStreams;
  m_paStreams = streams;
  ++m_iPins;
  // Every change to the pin set bumps the pin version.
  IncrementPinVersion();
  return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pStream) {
  CAutoLock lock(&m_cStateLock);
  for (int i = 0; i < m_iPins; ++i) {
    if (m_paStreams[i] != pStream) continue;
    // Later pins move down one slot: removing B from A, B, C leaves A, C and a count of 2. The
    // array is not shrunk until it empties.
    for (int j = i + 1; j < m_iPins; ++j) m_paStreams[j - 1] = m_paStreams[j];
    --m_iPins;
    if (m_iPins == 0) {
      delete[] m_paStreams;
      m_paStreams = NULL;
    }
    IncrementPinVersion();
    return S_OK;
  }
  // S_FALSE means the pin was not in the array.
  return S_FALSE;
}

STDMETHODIMP CSource::FindPin(LPCWSTR Id, IPin** ppPin) {
  return CBaseFilter::FindPin(Id, ppPin);
}

int CSource::FindPinNumber(IPin* iPin) {
  CAutoLock lock(&m_cStateLock);
  for (int i = 0; i < m_iPins; ++i) {
    // Comparing as IPin* converts the stream to the same IPin subobject the caller holds.
    if (static_cast<IPin*>(m_paStreams[i]) == iPin) return i;
  }
  return -1;
}

// ------------------------------------------------------------ CSourceStream
CSourceStream::CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName)
    : CAMThread(phr),
      CBaseOutputPin(pObjectName, pms, pms->pStateLock(), phr, pName),
      m_pFilter(pms) {
  // The pin registers itself with the filter. A failure is reported only through phr, and only
  // when phr is non-null.
  HRESULT hr = m_pFilter->AddPin(this);
  if (FAILED(hr) && phr != NULL) *phr = hr;
}

CSourceStream::~CSourceStream() {
  m_pFilter->RemovePin(this);
}

HRESULT CSourceStream::Active() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (m_pFilter->IsActive()) return S_FALSE;  // already running
  // An unconnected pin reports success and starts no thread.
  if (!IsConnected()) return NOERROR;
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  // If the worker thread cannot be started, the allocator commit made by CBaseOutputPin::Active is
  // undone.
  if (!Create()) {
    CBaseOutputPin::Inactive();
    return E_FAIL;
  }
  hr = Init();
  if (FAILED(hr)) {
    // The thread has answered with the failure and ended: join it and give
    // the buffers back, so that the next Pause starts from scratch.
    Close();
    CBaseOutputPin::Inactive();
    return hr;
  }
  // The pause request is what moves the worker into DoBufferProcessingLoop.
  return Pause();
}

HRESULT CSourceStream::Inactive() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (!IsConnected()) return NOERROR;
  // Decommitting first fails a GetDeliveryBuffer the thread may be blocked
  // in, so the thread gets to look at the commands that follow.
  HRESULT hr = CBaseOutputPin::Inactive();
  if (FAILED(hr)) return hr;
  // No thread exists if Active returned early. Otherwise Stop ends the streaming loop, Exit ends
  // ThreadProc, and Close joins the thread and frees its handle.
  if (ThreadExists()) {
    hr = Stop();
    if (FAILED(hr)) return hr;
    hr = Exit();
    if (FAILED(hr)) return hr;
    Close();
  }
  return NOERROR;
}

DWORD CSourceStream::ThreadProc() {
  Command command;
  do {
    command = GetRequest();
    // Until CMD_INIT arrives, every request is refused with E_UNEXPECTED, so the thread never
    // streams before OnThreadCreate has run.
    if (command != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
  } while (command != CMD_INIT);

  HRESULT hr = OnThreadCreate();
  if (FAILED(hr)) {
    // OnThreadDestroy runs even after a failed OnThreadCreate, before the failure is replied and
    // the thread returns 1.
    OnThreadDestroy();
    Reply(static_cast<DWORD>(hr));
    return 1;
  }
  Reply(NOERROR);

  do {
    command = GetRequest();
    switch (command) {
      case CMD_EXIT:
      case CMD_STOP:
        Reply(NOERROR);
        break;
      case CMD_RUN:
      case CMD_PAUSE:
        Reply(NOERROR);
        // When the loop returns because of CMD_STOP, that request is still unanswered and its
        // event is still set. The next GetRequest therefore returns CMD_STOP at once, and it is
        // answered above. After end of stream or an error, the thread simply waits for the next
        // command.
        DoBufferProcessingLoop();
        break;
      default:
        Reply(static_cast<DWORD>(E_UNEXPECTED));
        break;
    }
  } while (command != CMD_EXIT);

  hr = OnThreadDestroy();
  return FAILED(hr) ? 1 : 0;
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
  Command command = CMD_INIT;
  // Runs once for each entry into streaming, before the first buffer.
  OnThreadStartPlay();
  do {
    while (!CheckRequest(&command)) {
      IMediaSample* sample = NULL;
      HRESULT hr = GetDeliveryBuffer(&sample, NULL, NULL, 0);
      if (FAILED(hr)) {
        // A failed buffer request, as happens once the allocator is decommitted, is retried after
        // 1 ms until a pending command ends the inner loop.
        Sleep(1);
        continue;
      }
      hr = FillBuffer(sample);
      if (hr == S_OK) {
        hr = Deliver(sample);
        sample->Release();
        if (hr != S_OK) return S_OK;  // downstream refused: stop pushing
      } else if (hr == S_FALSE) {
        sample->Release();
        // S_FALSE from FillBuffer means the data is finished: end of stream goes downstream and
        // pushing stops.
        DeliverEndOfStream();
        return S_OK;
      } else {
        sample->Release();
        DeliverEndOfStream();
        // Any other result also ends the stream, and reports EC_ERRORABORT with the error code to
        // the graph.
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
    }
    // Run and pause requests made while streaming are answered here, and streaming goes on. Any
    // other command except CMD_STOP, CMD_EXIT included, is refused, and streaming also goes on.
    if (command == CMD_RUN || command == CMD_PAUSE) {
      Reply(NOERROR);
    } else if (command != CMD_STOP) {
      Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
  } while (command != CMD_STOP);
  return S_FALSE;  // CMD_STOP is answered by ThreadProc
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* pMediaType) {
  CheckPointer(pMediaType, E_POINTER);
  CAutoLock lock(m_pFilter->pStateLock());
  CMediaType own;
  HRESULT hr = GetMediaType(&own);
  // A failure to produce the pin's own type is reported as a plain rejection.
  if (FAILED(hr)) return E_FAIL;
  // Accepts only the exact type the pin offers.
  return own == *pMediaType ? NOERROR : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType* pMediaType) {
  CheckPointer(pMediaType, E_POINTER);
  CAutoLock lock(m_pFilter->pStateLock());
  if (iPosition < 0) return E_INVALIDARG;
  // Only position 0 exists. A negative position is an error, and any higher one ends the
  // enumeration.
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  return GetMediaType(pMediaType);
}

STDMETHODIMP CSourceStream::QueryId(LPWSTR* Id) {
  CheckPointer(Id, E_POINTER);
  // A pin with no name reports an empty id.
  return AMGetWideString(m_pName != NULL ? m_pName : L"", Id);
}
