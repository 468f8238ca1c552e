// Small filters built on the base classes for the base-class suites: a push
// source with one streaming pin whose behaviour each test sets, a sink with
// one input pin that records what arrives, and a graph stand-in that
// collects events. Header-only, so the test module can use the source too.
#pragma once

#include <streams.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace vireo::dstest {

// These are the class IDs of the two test filters. OnThreadCreate asks CoCreateInstance for
// CLSID_TestSink.
DEFINE_GUID(CLSID_TestSource, 0x7A3E5C10, 0x44B2, 0x4C61, 0x8D, 0x0F, 0x21, 0x9E, 0x5B, 0x33, 0x70,
            0x01);
DEFINE_GUID(CLSID_TestSink, 0x7A3E5C11, 0x44B2, 0x4C61, 0x8D, 0x0F, 0x21, 0x9E, 0x5B, 0x33, 0x70,
            0x02);

// Waits (with a generous bound, as a guard against a hang) until `done`.
template <typename Predicate>
bool WaitFor(std::mutex& mutex, std::condition_variable& changed, Predicate done) {
  std::unique_lock<std::mutex> lock(mutex);
  // Returns false on timeout, which the callers' ASSERTs turn into a failure instead of a hang.
  // The predicate is checked under the lock before any wait, so a condition that already holds
  // returns at once.
  return changed.wait_for(lock, std::chrono::seconds(60), done);
}

// The three types the test source offers: RGB24, 2 rows, 2 × (position + 1)
// pixels wide.
inline HRESULT BuildTestType(int position, CMediaType* type) {
  // Negative positions are invalid, and positions 3 and up end the enumeration. Position 2, for
  // example, gives width 6.
  if (position < 0) return E_INVALIDARG;
  if (position > 2) return VFW_S_NO_MORE_ITEMS;
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (info == NULL) return E_OUTOFMEMORY;
  *info = VIDEOINFOHEADER{};
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = 2 * (position + 1);
  info->bmiHeader.biHeight = 2;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 24;
  info->bmiHeader.biCompression = BI_RGB;
  // DIBSIZE pads each row to four bytes. Width 2 at 24 bits is 6 bytes, padded to 8, times 2 rows
  // gives 16. Width 4 gives 12 × 2 = 24.
  info->bmiHeader.biSizeImage = DIBSIZE(info->bmiHeader);
  type->SetType(&MEDIATYPE_Video);
  type->SetSubtype(&MEDIASUBTYPE_RGB24);
  type->SetFormatType(&FORMAT_VideoInfo);
  type->SetTemporalCompression(FALSE);
  // The sample size equals one frame, and DecideBufferSize asks for buffers of that size.
  type->SetSampleSize(info->bmiHeader.biSizeImage);
  return S_OK;
}

inline LONG WidthOf(const AM_MEDIA_TYPE& type) {
  // Returns -1 for a type whose format is too short for a VIDEOINFOHEADER. Both pins'
  // CheckMediaType reject -1.
  if (type.cbFormat < sizeof(VIDEOINFOHEADER) || type.pbFormat == NULL) return -1;
  return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader.biWidth;
}

// ------------------------------------------------------------ graph stand-in
struct GraphEvent {
  LONG code;
  LONG_PTR param1;
  LONG_PTR param2;
};

// Enough of a filter graph for JoinFilterGraph: it hands out its event sink
// and records the events.
class TestGraph final : public IFilterGraph, public IMediaEventSink {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // IUnknown answers with the IFilterGraph base, so both IUnknown and IFilterGraph queries yield
    // the same identity pointer.
    if (riid == IID_IUnknown || riid == IID_IFilterGraph) {
      *ppv = static_cast<IFilterGraph*>(this);
    } else if (riid == IID_IMediaEventSink) {
      *ppv = static_cast<IMediaEventSink*>(this);
    } else {
      *ppv = NULL;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // Lives on the test's stack.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  // The counts are fixed and Release never deletes, so the object's lifetime is only its owner's
  // scope.
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // These methods all return E_NOTIMPL, so only joining a graph and sending events work against
  // this object.
  STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }

  // Events are appended under the mutex, then waiters such as WaitFor on `changed` are woken.
  STDMETHODIMP Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back({code, param1, param2});
    changed.notify_all();
    return S_OK;
  }

  // Returns a copy taken under the lock, so callers can inspect it while the streaming thread
  // still notifies.
  std::vector<GraphEvent> Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<GraphEvent> events;
};

// ------------------------------------------------------------ source
class CTestSource;

// The streaming pin. Samples carry their frame number in the first byte and
// times [n × 100, (n + 1) × 100).
class CTestStream : public CSourceStream {
 public:
  CTestStream(HRESULT* phr, CSource* filter)
      : CSourceStream(NAME("test stream"), phr, filter, L"Out") {}

  // Test controls.
  std::atomic<HRESULT> threadCreateResult{S_OK};
  // With fillLimit 2, this is the result of the third and each later FillBuffer.
  std::atomic<HRESULT> fillResultAfterLimit{
      S_OK};                        // what FillBuffer gives once `fillLimit` frames went out
  std::atomic<LONG> fillLimit{-1};  // -1: no limit
  std::atomic<int> threadCreates{0};
  std::atomic<int> threadDestroys{0};
  std::atomic<int> startPlays{0};
  // Holds CoCreateInstance's result as seen on the streaming thread.
  std::atomic<HRESULT> comCheckOnThread{S_OK};
  // A copy of the request before DecideBufferSize changes it.
  ALLOCATOR_PROPERTIES requestSeen{};

  // CallWorker's DWORD reply is cast back to the HRESULT the worker answered with.
  HRESULT SendCommand(DWORD command) { return static_cast<HRESULT>(CallWorker(command)); }
  bool HasThread() const { return ThreadExists() != FALSE; }

  HRESULT GetMediaType(int position, CMediaType* type) override {
    return BuildTestType(position, type);
  }

  HRESULT CheckMediaType(const CMediaType* type) override {
    CheckPointer(type, E_POINTER);
    if (*type->Type() != MEDIATYPE_Video || *type->Subtype() != MEDIASUBTYPE_RGB24)
      return E_INVALIDARG;
    LONG width = WidthOf(*type);
    // Only the three widths BuildTestType offers are accepted.
    return (width == 2 || width == 4 || width == 6) ? S_OK : E_INVALIDARG;
  }

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    CheckPointer(allocator, E_POINTER);
    CheckPointer(request, E_POINTER);
    requestSeen = *request;
    // A request for zero buffers becomes 2. Each buffer holds one frame of the connected type, for
    // example 24 bytes at width 4.
    if (request->cBuffers == 0) request->cBuffers = 2;
    request->cbBuffer =
        static_cast<LONG>(reinterpret_cast<VIDEOINFOHEADER*>(m_mt.Format())->bmiHeader.biSizeImage);
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // The allocator may grant less than was asked. A buffer smaller than one frame fails the
    // connection.
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
  }

 protected:
  // Runs on the new streaming thread before any frame. Resetting frame_ restarts numbering at 0
  // for each thread, and the returned value lets a test make Pause fail.
  HRESULT OnThreadCreate() override {
    ++threadCreates;
    frame_ = 0;
    void* object = NULL;
    comCheckOnThread =
        CoCreateInstance(CLSID_TestSink, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, &object);
    return threadCreateResult;
  }
  HRESULT OnThreadDestroy() override {
    ++threadDestroys;
    return S_OK;
  }
  HRESULT OnThreadStartPlay() override {
    ++startPlays;
    return S_OK;
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    LONG limit = fillLimit;
    // With limit 2, frames 0 and 1 are filled. The third call returns fillResultAfterLimit and
    // leaves the sample untouched.
    if (limit >= 0 && frame_ >= limit) return fillResultAfterLimit;
    BYTE* data = NULL;
    sample->GetPointer(&data);
    // The frame number is truncated to a byte, and ExpectContiguousSamples compares against the
    // same truncation.
    data[0] = static_cast<BYTE>(frame_);
    REFERENCE_TIME start = frame_ * 100;
    REFERENCE_TIME end = start + 100;
    sample->SetTime(&start, &end);
    sample->SetSyncPoint(TRUE);
    ++frame_;
    return S_OK;
  }

 private:
  LONG frame_ = 0;  // streaming thread only
};

class CTestSource : public CSource {
 public:
  CTestSource(LPUNKNOWN outer, HRESULT* phr)
      : CSource(NAME("test source"), outer, CLSID_TestSource) {
    // Allocation failure is reported only through *phr. The constructor still completes, so the
    // creator must check phr.
    stream_ = new (std::nothrow) CTestStream(phr, this);
    if (stream_ == NULL) *phr = E_OUTOFMEMORY;
  }
  // The source owns its one pin and deletes it.
  ~CTestSource() override { delete stream_; }

  // Returns null with E_OUTOFMEMORY when allocation fails. Otherwise the constructor's result is
  // left in *phr.
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    auto* source = new (std::nothrow) CTestSource(outer, phr);
    if (source == NULL) *phr = E_OUTOFMEMORY;
    return source;
  }

  CTestStream* Stream() { return stream_; }

 private:
  CTestStream* stream_;
};

// ------------------------------------------------------------ sink
struct ReceivedSample {
  BYTE firstByte;
  REFERENCE_TIME start;
  REFERENCE_TIME end;
  HRESULT timeResult;
  bool syncPoint;
};

class CTestInputPin : public CBaseInputPin {
 public:
  CTestInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
      : CBaseInputPin(NAME("test input"), filter, lock, phr, L"In") {}

  // Test controls (set before streaming).
  LONG acceptedWidth = 0;  // 0: any of the source's
  // When false, GetAllocatorRequirements answers E_NOTIMPL.
  bool hasRequirements = true;
  ALLOCATOR_PROPERTIES requirements{};  // cbAlign 0: "no alignment requirement"
  HRESULT receiveResultAfterFirst = S_OK;
  bool holdSamples = false;

  HRESULT CheckMediaType(const CMediaType* type) override {
    // Rejection is S_FALSE here, unlike the source pin's E_INVALIDARG.
    if (*type->Type() != MEDIATYPE_Video) return S_FALSE;
    LONG width = WidthOf(*type);
    if (width <= 0) return S_FALSE;
    return (acceptedWidth == 0 || width == acceptedWidth) ? S_OK : S_FALSE;
  }

  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override {
    if (!hasRequirements) return E_NOTIMPL;
    *props = requirements;
    return S_OK;
  }

  STDMETHODIMP Receive(IMediaSample* sample) override {
    // Anything other than S_OK from the base check is passed back unchanged, and the sample is not
    // recorded.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    ReceivedSample record{};
    BYTE* data = NULL;
    sample->GetPointer(&data);
    record.firstByte = data[0];
    record.timeResult = sample->GetTime(&record.start, &record.end);
    record.syncPoint = sample->IsSyncPoint() == S_OK;
    std::lock_guard<std::mutex> lock(mutex);
    // The extra reference keeps the buffer from returning to the allocator, so the source runs out
    // of buffers. ReleaseHeld drops these references.
    if (holdSamples) {
      sample->AddRef();
      held.push_back(sample);
    }
    received.push_back(record);
    changed.notify_all();
    // The first sample always gets S_OK. With S_FALSE set, sample 1 gets S_OK and sample 2 gets
    // S_FALSE.
    return received.size() > 1 ? receiveResultAfterFirst : S_OK;
  }

  STDMETHODIMP EndOfStream() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++endOfStreams;
    changed.notify_all();
    return S_OK;
  }

  // Swaps under the lock but releases outside it, so no sample Release runs while holding the
  // mutex that Receive also takes.
  void ReleaseHeld() {
    std::vector<IMediaSample*> samples;
    {
      std::lock_guard<std::mutex> lock(mutex);
      samples.swap(held);
    }
    for (IMediaSample* sample : samples) sample->Release();
  }

  size_t ReceivedCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return received.size();
  }
  bool WaitForSamples(size_t count) {
    return WaitFor(mutex, changed, [&] { return received.size() >= count; });
  }
  bool WaitForEndOfStream() {
    return WaitFor(mutex, changed, [&] { return endOfStreams > 0; });
  }
  // A raw pointer with no AddRef, valid only while the pin keeps its allocator.
  IMemAllocator* Allocator() { return m_pAllocator; }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<ReceivedSample> received;
  std::vector<IMediaSample*> held;
  int endOfStreams = 0;
};

class CTestSink : public CBaseFilter {
 public:
  explicit CTestSink(HRESULT* phr)
      : CBaseFilter(NAME("test sink"), NULL, &lock_, CLSID_TestSink), pin_(this, &lock_, phr) {}
  int GetPinCount() override { return 1; }
  // Any index other than 0 yields null.
  CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : NULL; }
  CTestInputPin* Pin() { return &pin_; }

 private:
  CCritSec lock_;
  CTestInputPin pin_;
};

}  // namespace vireo::dstest
