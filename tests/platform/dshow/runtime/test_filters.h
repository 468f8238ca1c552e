// Small filters on the base classes for the runtime suites: a push source
// with one output pin "Out" offering video types of given subtypes and
// sizes, whose frames, end and failures a test chooses; and a sink whose
// input pin proposes one type of its own.
#pragma once

#include <streams.h>

#include <atomic>
#include <vector>

namespace vireo::dshow::testing {

struct OfferedType {
  GUID subtype;
  LONG width;
  LONG height;
};

struct SourceConfig {
  std::vector<OfferedType> types = {{MEDIASUBTYPE_RGB24, 32, 24}};
  // Types the pin accepts without offering them.
  std::vector<OfferedType> alsoAccepted;
  // After this many frames FillBuffer ends the stream (S_FALSE) — once
  // `endGate` (when given) is signalled; until then it goes on delivering.
  int framesBeforeEnd = -1;
  HANDLE endGate = nullptr;
  // FillBuffer fails with `failure` at this frame (EC_ERRORABORT).
  int failAtFrame = -1;
  HRESULT failure = E_FAIL;
  // What OnThreadCreate answers (a failure fails the filter's pause).
  HRESULT threadCreateResult = S_OK;
  // GetState answers VFW_S_CANT_CUE while paused, as a live source does.
  bool live = false;
};

// The media type of `offered` (VIDEOINFOHEADER, bottom-up, 24 or 32 bits).
void BuildVideoType(const OfferedType& offered, CMediaType* type);

class TestSource : public CSource {
 public:
  // A new source with one reference, owned by the caller.
  static TestSource* Create(const SourceConfig& config);

  IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }
  IPin* OutPin();

  // The start time of the last Run.
  REFERENCE_TIME LastRunStart() const { return lastRunStart_.load(); }
  int FramesDelivered() const;
  // Signalled each time the streaming loop returns (end of stream, failure,
  // a refused sample or a stop).
  HANDLE LoopEnded() const;

  STDMETHODIMP Run(REFERENCE_TIME tStart) override;
  STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;

 private:
  TestSource(HRESULT* phr, bool live);

  const bool live_;
  std::atomic<REFERENCE_TIME> lastRunStart_{-1};
  class Stream* stream_ = nullptr;
};

// A sink whose input pin "In" proposes `proposed` and accepts nothing else.
class TestSink : public CBaseFilter {
 public:
  // A new sink with one reference, owned by the caller.
  static TestSink* Create(const OfferedType& proposed);
  ~TestSink() override;

  IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }
  IPin* InPin();

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

 private:
  explicit TestSink(HRESULT* phr);

  CCritSec lock_;
  class SinkPin* pin_ = nullptr;
};

}  // namespace vireo::dshow::testing
