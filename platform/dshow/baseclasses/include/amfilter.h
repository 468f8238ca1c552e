// Filters, pins, enumerators, media samples and allocators of the base
// classes.
#pragma once

#include <objbase.h>
#include <strmif.h>
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "combase.h"
#include "dllsetup.h"
#include "mtype.h"
#include "wxutil.h"

class CBasePin;
class CBaseAllocator;

// ------------------------------------------------------------ filter
// A filter whose pins the derived class provides (GetPinCount/GetPin).
// Pause and Run from Stopped activate every connected pin (Active); the
// first failure fails the transition and the filter stays stopped. Stop
// deactivates them (Inactive) and reports the first failure.
//
// m_State is written under the state lock; pins of other filters read it from
// their streaming threads (IsStopped), so the base classes access it
// atomically.
class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
  friend class CBasePin;

 public:
  // pLock: the filter's state lock, which the derived class owns.
  CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
  CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  // IBaseFilter, IMediaFilter, IPersist and IAMovieSetup.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPersist
  STDMETHODIMP GetClassID(CLSID* pClsID) override;

  // IMediaFilter
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;
  STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

  // IBaseFilter
  STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
  // The pin whose name is Id; VFW_E_NOT_FOUND (and NULL) otherwise.
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
  // Keeps the graph and its event sink without holding references (the
  // graph holds the filter); NULL leaves the graph.
  STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

  // IAMovieSetup: registers the setup data (GetSetupData) with the filter
  // mapper; S_FALSE when there is none.
  STDMETHODIMP Register() override;
  STDMETHODIMP Unregister() override;
  virtual LPAMOVIESETUP_FILTER GetSetupData() { return NULL; }

  BOOL IsActive();
  BOOL IsStopped() { return __atomic_load_n(&m_State, __ATOMIC_ACQUIRE) == State_Stopped; }

  virtual int GetPinCount() = 0;
  // Pin n (no reference added), or NULL.
  virtual CBasePin* GetPin(int n) = 0;

  // Sends an event to the graph's event sink; for EC_COMPLETE the second
  // parameter becomes this filter's IBaseFilter. E_NOTIMPL without a graph.
  HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);
  IFilterGraph* GetFilterGraph() { return m_pGraph; }

  virtual LONG GetPinVersion() { return m_PinVersion; }
  void IncrementPinVersion() { InterlockedIncrement(&m_PinVersion); }

 protected:
  FILTER_STATE m_State;
  IReferenceClock* m_pClock;
  REFERENCE_TIME m_tStart;
  CLSID m_clsid;
  CCritSec* m_pLock;
  WCHAR* m_pName;
  IFilterGraph* m_pGraph;
  IMediaEventSink* m_pSink;
  LONG m_PinVersion;
};

// ------------------------------------------------------------ pin
// A pin of a CBaseFilter. Its reference count is the filter's: AddRef and
// Release go to the filter, so a pin lives as long as its filter.
//
// Connect negotiates a type: the given one when it is fully specified, else
// the receiving pin's types and then this pin's own (GetMediaType positions;
// m_bTryMyTypesFirst swaps the order). Each candidate goes CheckConnect →
// CheckMediaType → SetMediaType → peer ReceiveConnection → CompleteConnect;
// any failure drops the candidate (BreakConnect) and the next is tried.
class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
           PIN_DIRECTION dir);
  ~CBasePin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

  // IPin
  STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** pPin) override;
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
  STDMETHODIMP QueryId(LPWSTR* Id) override;
  // S_OK when CheckMediaType accepts the type, else S_FALSE.
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override = 0;
  STDMETHODIMP EndFlush() override = 0;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // IQualityControl
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
  STDMETHODIMP SetSink(IQualityControl* piqc) override;

  // Called by the filter on state changes (connected pins only).
  virtual HRESULT Active();
  virtual HRESULT Inactive();
  virtual HRESULT Run(REFERENCE_TIME tStart);

  // Type negotiation.
  virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
  // Stores the type as the connection's (m_mt).
  virtual HRESULT SetMediaType(const CMediaType* pmt);
  // Refuses a peer of the same direction (VFW_E_INVALID_DIRECTION).
  virtual HRESULT CheckConnect(IPin* pPin);
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(IPin* pReceivePin);
  // Type at iPosition: S_OK, VFW_S_NO_MORE_ITEMS past the end, E_INVALIDARG
  // below 0. The base has none (E_UNEXPECTED).
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
  virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
  void IncrementTypeVersion() { InterlockedIncrement(&m_TypeVersion); }

  BOOL IsConnected() const { return m_Connected != NULL; }
  BOOL IsStopped() const {
    return __atomic_load_n(&m_pFilter->m_State, __ATOMIC_ACQUIRE) == State_Stopped;
  }
  IPin* GetConnected() { return m_Connected; }
  CMediaType& CurrentMediaType() { return m_mt; }
  LPWSTR Name() { return m_pName; }
  BOOL CanReconnectWhenActive() const { return m_bCanReconnectWhenActive; }
  void SetReconnectWhenActive(BOOL bCanReconnect) { m_bCanReconnectWhenActive = bCanReconnect; }

 protected:
  virtual HRESULT DisconnectInternal();
  virtual HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
  virtual HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
  virtual HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);

  WCHAR* m_pName;
  IPin* m_Connected;
  PIN_DIRECTION m_dir;
  CCritSec* m_pLock;
  BOOL m_bRunTimeError;
  BOOL m_bCanReconnectWhenActive;
  BOOL m_bTryMyTypesFirst;
  CBaseFilter* m_pFilter;
  IQualityControl* m_pQSink;
  LONG m_TypeVersion;
  CMediaType m_mt;
  REFERENCE_TIME m_tStart;
  REFERENCE_TIME m_tStop;
  double m_dRate;
};

// Enumerates a filter's pins; VFW_E_ENUM_OUT_OF_SYNC after the filter's pin
// set changed (Reset resynchronises).
class CEnumPins : public IEnumPins {
 public:
  CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins);
  virtual ~CEnumPins();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
  STDMETHODIMP Skip(ULONG cPins) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumPins** ppEnum) override;

 private:
  int m_Position;
  int m_PinCount;
  CBaseFilter* m_pFilter;
  LONG m_Version;
  volatile LONG m_cRef;
};

// Enumerates a pin's media types (GetMediaType by position) as task-allocated
// copies; VFW_E_ENUM_OUT_OF_SYNC after the pin's type version changed.
class CEnumMediaTypes : public IEnumMediaTypes {
 public:
  CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes);
  virtual ~CEnumMediaTypes();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
  STDMETHODIMP Skip(ULONG cMediaTypes) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

 private:
  int m_Position;
  CBasePin* m_pPin;
  LONG m_Version;
  volatile LONG m_cRef;
};

// ------------------------------------------------------------ output pin
// An output pin delivering samples to a peer's IMemInputPin through an
// allocator chosen at connection (DecideAllocator).
class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                 LPCWSTR pName);

  // Takes the peer's IMemInputPin.
  HRESULT CheckConnect(IPin* pPin) override;
  // Decides the allocator.
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  // Decommits and releases the allocator and the peer's input interface.
  HRESULT BreakConnect() override;

  // Asks the peer for its requirements (cbAlign 0 becomes 1), then offers its
  // allocator, else this pin's own memory allocator (InitAllocator), sizing
  // each with DecideBufferSize and telling the peer with NotifyAllocator.
  virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);
  virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc,
                                   ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;
  // A new memory allocator of the base classes (CMemAllocator).
  virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);

  // An empty sample from the allocator (blocks until one is free; fails with
  // VFW_E_NOT_COMMITTED once the allocator is decommitted).
  virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                    REFERENCE_TIME* pEndTime, DWORD dwFlags);
  // The peer's Receive result.
  virtual HRESULT Deliver(IMediaSample* pSample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  // Commit / decommit the allocator (VFW_E_NO_ALLOCATOR without one).
  HRESULT Active() override;
  HRESULT Inactive() override;

  // An output pin receives no stream control: E_UNEXPECTED.
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

 protected:
  IMemAllocator* m_pAllocator;
  IMemInputPin* m_pInputPin;
};

// ------------------------------------------------------------ input pin
// An input pin receiving samples through IMemInputPin. Derived sinks override
// Receive and call the base first (it checks the streaming state).
class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                LPCWSTR pName);
  ~CBaseInputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMemInputPin
  // The pin's allocator, a new CMemAllocator the first time.
  STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  // No requirements: E_NOTIMPL.
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
  // S_OK while streaming; see CheckStreaming.
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                               LONG* nSamplesProcessed) override;
  STDMETHODIMP ReceiveCanBlock() override;

  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

  HRESULT BreakConnect() override;
  // Decommits the allocator.
  HRESULT Inactive() override;

  // VFW_E_WRONG_STATE when stopped, S_FALSE while flushing,
  // VFW_E_RUNTIME_ERROR after a run-time error, else S_OK.
  virtual HRESULT CheckStreaming();

  BOOL IsReadOnly() const { return m_bReadOnly; }
  BOOL IsFlushing() const { return m_bFlushing; }

 protected:
  IMemAllocator* m_pAllocator;
  BOOL m_bReadOnly;
  BOOL m_bFlushing;
};

// ------------------------------------------------------------ samples
// A buffer handed out by an allocator. The last Release returns it to the
// allocator (it is not deleted). A new sample has no times, no flags, and
// its actual data length equal to its buffer size.
class CMediaSample : public IMediaSample {
  friend class CBaseAllocator;

 public:
  CMediaSample(LPCTSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer = NULL,
               LONG length = 0);
  virtual ~CMediaSample();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  HRESULT SetPointer(BYTE* ptr, LONG cBytes);

  STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
  STDMETHODIMP_(LONG) GetSize() override;
  // VFW_E_SAMPLE_TIME_NOT_SET when no time was set; VFW_S_NO_STOP_TIME (end =
  // start + 1) when only a start time was.
  STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  STDMETHODIMP IsSyncPoint() override;
  STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
  STDMETHODIMP IsPreroll() override;
  STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
  STDMETHODIMP_(LONG) GetActualDataLength() override;
  STDMETHODIMP SetActualDataLength(LONG lActual) override;
  // S_FALSE and NULL when the type has not changed.
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
  STDMETHODIMP IsDiscontinuity() override;
  STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
  STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
  STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

 protected:
  enum {
    Sample_SyncPoint = 0x01,
    Sample_Preroll = 0x02,
    Sample_Discontinuity = 0x04,
    Sample_TypeChanged = 0x08,
    Sample_TimeValid = 0x10,
    Sample_MediaTimeValid = 0x20,
    Sample_StopValid = 0x100,
  };

  DWORD m_dwFlags;
  LPBYTE m_pBuffer;
  LONG m_lActual;
  LONG m_cbBuffer;
  CBaseAllocator* m_pAllocator;
  REFERENCE_TIME m_Start;
  REFERENCE_TIME m_End;
  LONGLONG m_MediaStart;
  LONG m_MediaEnd;  // offset from m_MediaStart
  AM_MEDIA_TYPE* m_pMediaType;
  volatile LONG m_cRef;
};

// ------------------------------------------------------------ allocators
// An allocator of a fixed set of equal buffers. Commit makes the buffers
// available; GetBuffer blocks until one is free (or fails at once with
// AM_GBF_NOWAIT) and fails with VFW_E_NOT_COMMITTED when the allocator is, or
// becomes, decommitted. Decommit wakes every waiter; buffers still out come
// back as their samples are released, and the memory is released (Free) once
// all are back. Each sample out holds a reference on the allocator.
class CBaseAllocator : public CUnknown, public IMemAllocator {
  friend class CMediaSample;

 public:
  CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL bEvent = TRUE,
                 BOOL fEnableReleaseCallback = FALSE);
  ~CBaseAllocator() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Records the request as is (VFW_E_ALREADY_COMMITTED while committed,
  // VFW_E_BUFFERS_OUTSTANDING while samples are out); derived allocators may
  // grant more.
  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                             ALLOCATOR_PROPERTIES* pActual) override;
  STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
  // VFW_E_SIZENOTSET before SetProperties.
  STDMETHODIMP Commit() override;
  STDMETHODIMP Decommit() override;
  STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                         REFERENCE_TIME* pEndTime, DWORD dwFlags) override;
  STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

 protected:
  // Makes the buffers (Commit): the derived class fills m_lFree with
  // m_lCount samples of m_lSize bytes and sets m_lAllocated.
  virtual HRESULT Alloc();
  // Called once decommitted with every buffer back.
  virtual void Free() = 0;

  // Samples not handed out; all of them are accessed under the allocator's
  // lock.
  std::vector<CMediaSample*> m_lFree;
  LONG m_lAllocated;  // samples in existence
  LONG m_lCount;
  LONG m_lSize;
  LONG m_lAlignment;
  LONG m_lPrefix;
  BOOL m_bChanged;  // properties changed since the last Alloc
  BOOL m_bCommitted;
  BOOL m_bDecommitInProgress;

  std::mutex m_allocatorLock;

 private:
  std::condition_variable m_bufferFree;
};

// The memory allocator: one block holding every buffer, each aligned to
// cbAlign after its prefix. SetProperties needs cbAlign a power of two
// (VFW_E_BADALIGN) and may grant a larger cbBuffer (rounded up to the
// alignment).
class CMemAllocator : public CBaseAllocator {
 public:
  CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CMemAllocator() override;

  static CUnknown* CALLBACK CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                             ALLOCATOR_PROPERTIES* pActual) override;

 protected:
  HRESULT Alloc() override;
  // Keeps the memory for the next Commit.
  void Free() override;
  // Releases the memory and the samples.
  void ReallyFree();

  LPBYTE m_pBuffer;

 private:
  SIZE_T m_bufferBytes;
  SIZE_T m_bufferAlignment;
};

// A new memory allocator through the COM runtime (CLSID_MemoryAllocator).
HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator);
