// Media samples and the memory allocator.
#include <objbase.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "amfilter.h"

// ------------------------------------------------------------ CMediaSample
CMediaSample::CMediaSample(LPCTSTR /*pName*/, CBaseAllocator* pAllocator, HRESULT* phr,
                           LPBYTE pBuffer, LONG length)
    : m_dwFlags(0),
      m_pBuffer(pBuffer),
      m_lActual(length),
      m_cbBuffer(length),
      m_pAllocator(pAllocator),
      m_Start(0),
      m_End(0),
      m_MediaStart(0),
      m_MediaEnd(0),
      m_pMediaType(NULL),
      m_cRef(0) {
  // A negative length is still stored; only *phr reports VFW_E_BUFFER_OVERFLOW, so the creator
  // must check it before using the sample.
  if (length < 0 && phr != NULL) *phr = VFW_E_BUFFER_OVERFLOW;
}

CMediaSample::~CMediaSample() {
  // The sample owns the media type copy made by SetMediaType, so the copy is freed here as well as
  // on the last Release.
  if (m_pMediaType != NULL) DeleteMediaType(m_pMediaType);
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IMediaSample || riid == IID_IUnknown) {
    // IMediaSample and IUnknown are both answered with the same IMediaSample pointer, so the two
    // compare equal as identities.
    return GetInterface(static_cast<IMediaSample*>(this), ppv);
  }
  *ppv = NULL;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() {
  // m_cRef counts only the references of the sample's user; GetBuffer sets it to 1 when the sample
  // leaves the free list.
  return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

// The last reference returns the sample to its allocator, cleared for its
// next use. That may destroy the allocator and with it this sample, so
// nothing here touches the sample afterwards.
STDMETHODIMP_(ULONG) CMediaSample::Release() {
  LONG count = InterlockedDecrement(&m_cRef);
  if (count == 0) {
    if (m_pMediaType != NULL) {
      DeleteMediaType(m_pMediaType);
      m_pMediaType = NULL;
    }
    m_dwFlags = 0;
    // The flags are cleared and the data length is reset to the full capacity, so the next
    // GetBuffer caller starts from a blank sample.
    m_lActual = m_cbBuffer;
    m_pAllocator->ReleaseBuffer(this);
    return 0;
  }
  return static_cast<ULONG>(count);
}

HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
  // A new buffer also sets the data length to the whole buffer; the sample never frees the memory
  // it points at.
  if (cBytes < 0) return VFW_E_BUFFER_OVERFLOW;
  m_pBuffer = ptr;
  m_cbBuffer = cBytes;
  m_lActual = cBytes;
  return NOERROR;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) {
  CheckPointer(ppBuffer, E_POINTER);
  *ppBuffer = m_pBuffer;
  return NOERROR;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() {
  return m_cbBuffer;
}

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  CheckPointer(pTimeStart, E_POINTER);
  CheckPointer(pTimeEnd, E_POINTER);
  if ((m_dwFlags & Sample_TimeValid) == 0) return VFW_E_SAMPLE_TIME_NOT_SET;
  *pTimeStart = m_Start;
  if ((m_dwFlags & Sample_StopValid) != 0) {
    *pTimeEnd = m_End;
    return NOERROR;
  }
  *pTimeEnd = m_Start + 1;
  return VFW_S_NO_STOP_TIME;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  // A null start clears both times together; a null end with a valid start keeps the start and
  // clears only the stop time.
  if (pTimeStart == NULL) {
    m_dwFlags &= ~(Sample_TimeValid | Sample_StopValid);
    return NOERROR;
  }
  m_Start = *pTimeStart;
  m_dwFlags |= Sample_TimeValid;
  if (pTimeEnd != NULL) {
    m_End = *pTimeEnd;
    m_dwFlags |= Sample_StopValid;
  } else {
    m_dwFlags &= ~Sample_StopValid;
  }
  return NOERROR;
}

STDMETHODIMP CMediaSample::IsSyncPoint() {
  return (m_dwFlags & Sample_SyncPoint) != 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
  if (bIsSyncPoint) {
    m_dwFlags |= Sample_SyncPoint;
  } else {
    m_dwFlags &= ~Sample_SyncPoint;
  }
  return NOERROR;
}

STDMETHODIMP CMediaSample::IsPreroll() {
  return (m_dwFlags & Sample_Preroll) != 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll) {
  if (bIsPreroll) {
    m_dwFlags |= Sample_Preroll;
  } else {
    m_dwFlags &= ~Sample_Preroll;
  }
  return NOERROR;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() {
  return m_lActual;
}

STDMETHODIMP CMediaSample::SetActualDataLength(LONG lActual) {
  // The bound is inclusive: a length equal to the buffer size is accepted, and one byte more is
  // rejected.
  if (lActual < 0 || lActual > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = lActual;
  return NOERROR;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
  CheckPointer(ppMediaType, E_POINTER);
  // The stored type is reported only while the type-changed flag is set; the caller receives its
  // own copy and frees it with DeleteMediaType.
  if ((m_dwFlags & Sample_TypeChanged) == 0 || m_pMediaType == NULL) {
    *ppMediaType = NULL;
    return S_FALSE;
  }
  *ppMediaType = CreateMediaType(m_pMediaType);
  return *ppMediaType == NULL ? E_OUTOFMEMORY : NOERROR;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
  // Any earlier type is dropped first, so a failed copy leaves the sample with no type and the
  // flag cleared, not with the old type.
  if (m_pMediaType != NULL) {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = NULL;
  }
  if (pMediaType == NULL) {
    m_dwFlags &= ~Sample_TypeChanged;
    return NOERROR;
  }
  m_pMediaType = CreateMediaType(pMediaType);
  if (m_pMediaType == NULL) {
    m_dwFlags &= ~Sample_TypeChanged;
    return E_OUTOFMEMORY;
  }
  m_dwFlags |= Sample_TypeChanged;
  return NOERROR;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() {
  return (m_dwFlags & Sample_Discontinuity) != 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
  if (bDiscontinuity) {
    m_dwFlags |= Sample_Discontinuity;
  } else {
    m_dwFlags &= ~Sample_Discontinuity;
  }
  return NOERROR;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  CheckPointer(pTimeStart, E_POINTER);
  CheckPointer(pTimeEnd, E_POINTER);
  if ((m_dwFlags & Sample_MediaTimeValid) == 0) return VFW_E_MEDIA_TIME_NOT_SET;
  *pTimeStart = m_MediaStart;
  *pTimeEnd = m_MediaStart + m_MediaEnd;
  return NOERROR;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  // A null start clears the media times; once a start is given, the end is required and may not
  // come before it.
  if (pTimeStart == NULL) {
    m_dwFlags &= ~Sample_MediaTimeValid;
    return NOERROR;
  }
  CheckPointer(pTimeEnd, E_POINTER);
  if (*pTimeEnd < *pTimeStart) return E_INVALIDARG;
  m_MediaStart = *pTimeStart;
  m_MediaEnd = static_cast<LONG>(*pTimeEnd - *pTimeStart);
  m_dwFlags |= Sample_MediaTimeValid;
  return NOERROR;
}

// ------------------------------------------------------------ CBaseAllocator
CBaseAllocator::CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* /*phr*/, BOOL /*bEvent*/,
                               BOOL /*fEnableReleaseCallback*/)
    : CUnknown(pName, pUnk),
      m_lAllocated(0),
      m_lCount(0),
      m_lSize(0),
      m_lAlignment(0),
      m_lPrefix(0),
      m_bChanged(FALSE),
      m_bCommitted(FALSE),
      m_bDecommitInProgress(FALSE) {}

CBaseAllocator::~CBaseAllocator() = default;

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                           ALLOCATOR_PROPERTIES* pActual) {
  CheckPointer(pRequest, E_POINTER);
  CheckPointer(pActual, E_POINTER);
  std::lock_guard<std::mutex> lock(m_allocatorLock);
  // Properties are fixed while the allocator is committed and while any sample is out, because the
  // outstanding samples were sized by the old properties.
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  if (m_lAllocated != static_cast<LONG>(m_lFree.size())) return VFW_E_BUFFERS_OUTSTANDING;
  *pActual = *pRequest;
  m_lCount = pRequest->cBuffers;
  m_lSize = pRequest->cbBuffer;
  m_lAlignment = pRequest->cbAlign;
  m_lPrefix = pRequest->cbPrefix;
  m_bChanged = TRUE;
  return NOERROR;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
  CheckPointer(pProps, E_POINTER);
  std::lock_guard<std::mutex> lock(m_allocatorLock);
  pProps->cBuffers = m_lCount;
  pProps->cbBuffer = m_lSize;
  pProps->cbAlign = m_lAlignment;
  pProps->cbPrefix = m_lPrefix;
  return NOERROR;
}

STDMETHODIMP CBaseAllocator::Commit() {
  std::lock_guard<std::mutex> lock(m_allocatorLock);
  if (m_bCommitted) return NOERROR;
  // Buffers that were still out during a decommit are reused as they are, without calling Alloc.
  if (m_bDecommitInProgress) {
    // Buffers were still out: the existing ones serve again.
    m_bDecommitInProgress = FALSE;
    m_bCommitted = TRUE;
    return NOERROR;
  }
  // Alloc decides whether buffers must be rebuilt; an S_FALSE from the base check means the
  // existing buffers are kept.
  HRESULT hr = Alloc();
  if (FAILED(hr)) return hr;
  m_bCommitted = TRUE;
  return NOERROR;
}

STDMETHODIMP CBaseAllocator::Decommit() {
  std::lock_guard<std::mutex> lock(m_allocatorLock);
  if (!m_bCommitted) return NOERROR;
  m_bCommitted = FALSE;
  // Free runs at once only when every sample is back on the free list; otherwise ReleaseBuffer
  // calls it when the last sample returns.
  if (static_cast<LONG>(m_lFree.size()) == m_lAllocated) {
    Free();
  } else {
    m_bDecommitInProgress = TRUE;
  }
  m_bufferFree.notify_all();  // waiting GetBuffer calls now fail
  return NOERROR;
}

HRESULT CBaseAllocator::Alloc() {
  // Count, size and alignment must all be positive before a commit can succeed.
  if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0) return VFW_E_SIZENOTSET;
  // S_FALSE tells a derived Alloc that buffers exist and the properties have not changed since
  // they were made, so they can be reused.
  if (!m_bChanged && m_lAllocated > 0) return S_FALSE;
  return NOERROR;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* /*pStartTime*/,
                                       REFERENCE_TIME* /*pEndTime*/, DWORD dwFlags) {
  CheckPointer(ppBuffer, E_POINTER);
  *ppBuffer = NULL;
  CMediaSample* sample = NULL;
  {
    std::unique_lock<std::mutex> lock(m_allocatorLock);
    for (;;) {
      // The commit state is rechecked after every wake, so a Decommit during the wait makes this
      // return VFW_E_NOT_COMMITTED.
      if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
      if (!m_lFree.empty()) break;
      // With AM_GBF_NOWAIT an empty free list fails at once instead of blocking.
      if ((dwFlags & AM_GBF_NOWAIT) != 0) return VFW_E_TIMEOUT;
      m_bufferFree.wait(lock);
    }
    // Samples are taken from the back, so the most recently returned sample is handed out first.
    sample = m_lFree.back();
    m_lFree.pop_back();
    // This is the caller's single reference; when the sample's Release drops it to zero, the
    // sample comes back through ReleaseBuffer.
    __atomic_store_n(&sample->m_cRef, 1, __ATOMIC_RELAXED);
  }
  AddRef();  // the sample's reference on its allocator
  *ppBuffer = sample;
  return NOERROR;
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
  CheckPointer(pBuffer, E_POINTER);
  auto* sample = static_cast<CMediaSample*>(pBuffer);
  {
    std::lock_guard<std::mutex> lock(m_allocatorLock);
    m_lFree.push_back(sample);  // capacity for every sample was reserved by Alloc
    // One waiting GetBuffer is woken for each returned sample.
    m_bufferFree.notify_one();
    // A deferred decommit completes here once the last outstanding sample comes back.
    if (m_bDecommitInProgress && static_cast<LONG>(m_lFree.size()) == m_lAllocated) {
      m_bDecommitInProgress = FALSE;
      Free();
    }
  }
  // The lock scope has already ended, because dropping the sample's reference on the allocator can
  // delete the allocator together with its mutex.
  Release();  // may destroy the allocator
  return NOERROR;
}

// ------------------------------------------------------------ CMemAllocator
CMemAllocator::CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName, pUnk, phr, TRUE, FALSE),
      m_pBuffer(NULL),
      m_bufferBytes(0),
      m_bufferAlignment(0) {}

CMemAllocator::~CMemAllocator() {
  // Decommit runs first and then ReallyFree under the lock, because Free in this class keeps the
  // memory and only ReallyFree releases it.
  Decommit();
  std::lock_guard<std::mutex> lock(m_allocatorLock);
  ReallyFree();
}

CUnknown* CALLBACK CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  HRESULT hr = S_OK;
  CUnknown* allocator = new (std::nothrow) CMemAllocator(NAME("CMemAllocator"), pUnk, &hr);
  if (allocator == NULL) {
    if (phr != NULL) *phr = E_OUTOFMEMORY;
    return NULL;
  }
  // The object is returned even when its constructor reported a failure; that failure is passed
  // through *phr.
  if (FAILED(hr) && phr != NULL) *phr = hr;
  return allocator;
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                          ALLOCATOR_PROPERTIES* pActual) {
  CheckPointer(pRequest, E_POINTER);
  CheckPointer(pActual, E_POINTER);
  std::lock_guard<std::mutex> lock(m_allocatorLock);
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  if (m_lAllocated != static_cast<LONG>(m_lFree.size())) return VFW_E_BUFFERS_OUTSTANDING;
  LONG align = pRequest->cbAlign;
  // The alignment must be a positive power of two: 16 passes (16 & 15 is 0), while 24 fails (24 &
  // 23 is 16).
  if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
  if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) {
    return E_INVALIDARG;
  }
  // Each buffer with its prefix is rounded up to the alignment; the extra
  // space is granted to the caller as buffer.
  std::int64_t stride = static_cast<std::int64_t>(pRequest->cbBuffer) + pRequest->cbPrefix;
  // Example: cbBuffer 1000 with no prefix and alignment 64 leaves remainder 40, so the stride
  // rounds up to 1024 and the caller is granted 1024 bytes. With prefix 8 and alignment 16, 1008
  // is already a multiple and cbBuffer stays 1000. The 64-bit sum keeps values near LONG's maximum
  // from wrapping before the check.
  std::int64_t remainder = stride % align;
  if (remainder != 0) stride += align - remainder;
  // Strides that do not fit in a LONG are refused, because sizes are stored as LONG.
  if (stride > 0x7FFFFFFF) return E_OUTOFMEMORY;
  pActual->cbBuffer = m_lSize = static_cast<LONG>(stride - pRequest->cbPrefix);
  pActual->cBuffers = m_lCount = pRequest->cBuffers;
  pActual->cbAlign = m_lAlignment = align;
  pActual->cbPrefix = m_lPrefix = pRequest->cbPrefix;
  m_bChanged = TRUE;
  return NOERROR;
}

HRESULT CMemAllocator::Alloc() {
  HRESULT hr = CBaseAllocator::Alloc();
  if (FAILED(hr)) return hr;
  // The properties are unchanged and buffers already exist, so the present block and samples serve
  // again.
  if (hr == S_FALSE) return NOERROR;  // the present buffers fit
  // The old samples and block are released before new ones are built; ReallyFree deletes only
  // samples that are on the free list.
  ReallyFree();

  std::int64_t stride = static_cast<std::int64_t>(m_lSize) + m_lPrefix;
  std::int64_t total = stride * m_lCount;
  // The total must be positive and at most half the size_t range; for example, 4 buffers of 1024
  // bytes with no prefix give 4096.
  if (total <= 0 || static_cast<std::uint64_t>(total) > SIZE_MAX / 2) return E_OUTOFMEMORY;
  SIZE_T alignment = static_cast<SIZE_T>(m_lAlignment);
  // Alignments below the fundamental alignment are raised to it, so the block is always at least
  // as aligned as ordinary new.
  if (alignment < alignof(std::max_align_t)) alignment = alignof(std::max_align_t);
  auto* block = static_cast<LPBYTE>(
      ::operator new[](static_cast<SIZE_T>(total), std::align_val_t(alignment), std::nothrow));
  if (block == NULL) return E_OUTOFMEMORY;
  m_pBuffer = block;
  m_bufferBytes = static_cast<SIZE_T>(total);
  m_bufferAlignment = alignment;

  try {
    // Reserving the full count here lets ReleaseBuffer push samples back without allocating.
    m_lFree.reserve(static_cast<std::size_t>(m_lCount));
  } catch (const std::bad_alloc&) {
    ReallyFree();
    return E_OUTOFMEMORY;
  }
  for (LONG i = 0; i < m_lCount; ++i) {
    HRESULT sampleResult = S_OK;
    auto* sample =
        new (std::nothrow) CMediaSample(NAME("Default memory media sample"), this, &sampleResult,
                                        block + stride * i + m_lPrefix, m_lSize);
    // Every sample points into the one block at offset stride * i plus the prefix: with stride
    // 1024 and no prefix, the samples begin at 0, 1024, 2048 and 3072. On failure, ReallyFree
    // deletes every sample built so far.
    if (sample == NULL) {
      ReallyFree();
      return E_OUTOFMEMORY;
    }
    m_lFree.push_back(sample);
    ++m_lAllocated;
  }
  // The flag is cleared so that a later Commit with unchanged properties reuses these buffers.
  m_bChanged = FALSE;
  return NOERROR;
}

// Empty, so a decommit leaves the samples and block in place; they are released only by
// ReallyFree, from Alloc when the properties change or from the destructor.
void CMemAllocator::Free() {}

void CMemAllocator::ReallyFree() {
  // Only samples on the free list are deleted and the allocated count is reset; the block is freed
  // with the same alignment it was allocated with.
  for (CMediaSample* sample : m_lFree) delete sample;
  m_lFree.clear();
  m_lAllocated = 0;
  if (m_pBuffer != NULL) {
    ::operator delete[](m_pBuffer, std::align_val_t(m_bufferAlignment), std::nothrow);
    m_pBuffer = NULL;
    m_bufferBytes = 0;
  }
}

HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator) {
  CheckPointer(ppAllocator, E_POINTER);
  // The allocator is created through COM by class ID, not by constructing CMemAllocator directly,
  // so it comes from whatever server is registered for CLSID_MemoryAllocator.
  return CoCreateInstance(CLSID_MemoryAllocator, NULL, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                          reinterpret_cast<void**>(ppAllocator));
}
