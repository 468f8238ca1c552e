/*
 * Implements the test source and sink on the DirectShow base classes. TestSource::Create builds a
 * CSource and its one Stream pin from a SourceConfig. The pin's streaming thread calls FillBuffer,
 * which fills and time-stamps numbered frames 1 ms apart and then ends, fails or keeps going as
 * the config says. The pin signals LoopEnded each time that loop returns. The source's offered
 * types and the sink's single proposed type both come from BuildVideoType, and each side's
 * CheckMediaType compares whole media types built the same way. Create on either filter returns it
 * with one reference for the caller.
 */
#include "test_filters.h"

#include <streams.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace vireo::dshow::testing {
namespace {

DEFINE_GUID(CLSID_TestSink, 0x5A1E0B1E, 0x7C2F, 0x4E55, 0x9D, 0x11, 0x3B, 0x64, 0x02, 0xC7, 0x8E,
            0x21);
DEFINE_GUID(CLSID_TestSource, 0x5A1E0B1D, 0x7C2F, 0x4E55, 0x9D, 0x11, 0x3B, 0x64, 0x02, 0xC7, 0x8E,
            0x21);

// Each frame lasts 1 ms of stream time.
constexpr REFERENCE_TIME kFrameTime = 10000;

}  // namespace

void BuildVideoType(const OfferedType& offered, CMediaType* type) {
  type->InitMediaType();
  type->SetType(&MEDIATYPE_Video);
  type->SetSubtype(&offered.subtype);
  type->SetFormatType(&FORMAT_VideoInfo);
  // Any subtype other than RGB32 is given 24 bits per pixel.
  WORD bits = offered.subtype == MEDIASUBTYPE_RGB32 ? 32 : 24;
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  std::memset(info, 0, sizeof(*info));
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = offered.width;
  info->bmiHeader.biHeight = offered.height;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = bits;
  info->bmiHeader.biCompression = BI_RGB;
  // DIBSIZE rounds each row up to 4 bytes: 32x24 at 24 bits is 96 * 24 = 2304, and at 32 bits it
  // is 128 * 24 = 3072.
  info->bmiHeader.biSizeImage = DIBSIZE(info->bmiHeader);
  type->SetSampleSize(info->bmiHeader.biSizeImage);
  type->SetTemporalCompression(FALSE);
}

// The source's output pin. frame_ is touched only on the streaming thread, while delivered_ and
// loopEnded_ are read from the test thread.
class Stream : public CSourceStream {
 public:
  // CAMEvent(FALSE) is auto-reset, so each wait on LoopEnded consumes one signal; a test waiting
  // once per run relies on this.
  Stream(HRESULT* phr, CSource* source, const SourceConfig& config)
      : CSourceStream(nullptr, phr, source, L"Out"), config_(config), loopEnded_(FALSE) {}

  int FramesDelivered() const { return delivered_.load(); }
  HANDLE LoopEnded() const { return loopEnded_; }

 protected:
  // Offers config_.types in order and answers VFW_S_NO_MORE_ITEMS past the end, so an empty list
  // offers nothing.
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position >= static_cast<int>(config_.types.size())) return VFW_S_NO_MORE_ITEMS;
    BuildVideoType(config_.types[static_cast<size_t>(position)], type);
    return S_OK;
  }

  // Accepts only an exact match with an offered or alsoAccepted type, compared against a freshly
  // built type so the format blocks must agree too.
  HRESULT CheckMediaType(const CMediaType* type) override {
    for (const auto* list : {&config_.types, &config_.alsoAccepted}) {
      for (const OfferedType& offered : *list) {
        CMediaType candidate;
        BuildVideoType(offered, &candidate);
        if (*type == candidate) return S_OK;
      }
    }
    return E_INVALIDARG;
  }

  // Asks for at least two buffers, each the connected type's sample size (2304 for the default
  // type), and returns E_FAIL if the allocator grants less per buffer.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = std::max<LONG>(request->cBuffers, 2);
    request->cbBuffer = static_cast<LONG>(m_mt.GetSampleSize());
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
  }

  // Runs when the streaming thread starts on pause, so every stop-and-run cycle numbers frames
  // from 0 again. The configured result lets a test make that start fail.
  HRESULT OnThreadCreate() override {
    frame_ = 0;
    return config_.threadCreateResult;
  }

  // A failure at frame_ wins over the end check. The end check returns S_FALSE only after
  // framesBeforeEnd frames and, with an endGate, only once that event is already signalled (zero
  // wait). Until then frames keep coming. For example, framesBeforeEnd 4 delivers frames 0 to 3
  // and ends on the fifth call.
  HRESULT FillBuffer(IMediaSample* sample) override {
    if (frame_ == config_.failAtFrame) return config_.failure;
    if (config_.framesBeforeEnd >= 0 && frame_ >= config_.framesBeforeEnd &&
        (config_.endGate == nullptr || WaitForSingleObject(config_.endGate, 0) == WAIT_OBJECT_0)) {
      return S_FALSE;
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Every byte of frame n is n & 0xFF, so frame 2 is all 2s; the whole allocated buffer is
    // filled.
    std::memset(data, frame_ & 0xFF, static_cast<size_t>(sample->GetSize()));
    // Frame n spans n * 10000 to (n + 1) * 10000 in 100 ns units, which is n ms to n+1 ms.
    REFERENCE_TIME start = frame_ * kFrameTime;
    REFERENCE_TIME end = start + kFrameTime;
    sample->SetTime(&start, &end);
    sample->SetSyncPoint(TRUE);
    ++frame_;
    delivered_.store(frame_);
    // Some pacing, so that an endless stream does not take a whole core.
    Sleep(1);
    return S_OK;
  }

  // Signals loopEnded_ after the base loop returns, whatever ended it.
  HRESULT DoBufferProcessingLoop() override {
    HRESULT hr = CSourceStream::DoBufferProcessingLoop();
    loopEnded_.Set();
    return hr;
  }

 private:
  const SourceConfig config_;
  int frame_ = 0;  // streaming thread only
  std::atomic<int> delivered_{0};
  CAMEvent loopEnded_;
};

TestSource::TestSource(HRESULT* phr, bool live)
    : CSource(nullptr, nullptr, CLSID_TestSource, phr), live_(live) {}

// The Stream constructor registers the pin with the CSource, which then owns it. The explicit
// AddRef is the one reference handed to the caller.
TestSource* TestSource::Create(const SourceConfig& config) {
  HRESULT hr = S_OK;
  auto* source = new TestSource(&hr, config.live);
  source->stream_ = new Stream(&hr, source, config);
  source->NonDelegatingAddRef();
  return source;
}

IPin* TestSource::OutPin() {
  return stream_;
}

int TestSource::FramesDelivered() const {
  return stream_->FramesDelivered();
}

HANDLE TestSource::LoopEnded() const {
  return stream_->LoopEnded();
}

// A live source turns S_OK while paused into VFW_S_CANT_CUE, telling the graph not to wait for
// data in pause.
STDMETHODIMP TestSource::GetState(DWORD dwMSecs, FILTER_STATE* State) {
  HRESULT hr = CSource::GetState(dwMSecs, State);
  return live_ && hr == S_OK && *State == State_Paused ? VFW_S_CANT_CUE : hr;
}

STDMETHODIMP TestSource::Run(REFERENCE_TIME tStart) {
  lastRunStart_.store(tStart);
  return CSource::Run(tStart);
}

// An input pin that proposes exactly one type and accepts nothing else.
class SinkPin : public CBaseInputPin {
 public:
  SinkPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, const OfferedType& proposed)
      : CBaseInputPin(nullptr, filter, lock, phr, L"In") {
    BuildVideoType(proposed, &proposed_);
  }

  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = proposed_;
    return S_OK;
  }

  HRESULT CheckMediaType(const CMediaType* type) override {
    return *type == proposed_ ? S_OK : E_INVALIDARG;
  }

 private:
  CMediaType proposed_;
};

TestSink::TestSink(HRESULT* phr) : CBaseFilter(nullptr, nullptr, &lock_, CLSID_TestSink, phr) {}

// CBaseFilter does not own pins, so the sink deletes the one it created.
TestSink::~TestSink() {
  delete pin_;
}

TestSink* TestSink::Create(const OfferedType& proposed) {
  HRESULT hr = S_OK;
  auto* sink = new TestSink(&hr);
  sink->pin_ = new SinkPin(sink, &sink->lock_, &hr, proposed);
  sink->NonDelegatingAddRef();
  return sink;
}

IPin* TestSink::InPin() {
  return pin_;
}

// With GetPinCount fixed at 1, only index 0 names a pin.
CBasePin* TestSink::GetPin(int n) {
  return n == 0 ? pin_ : nullptr;
}

}  // namespace vireo::dshow::testing
