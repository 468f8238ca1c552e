// Sink filters a client connects at the end of a graph: the null renderer
// (CLSID_NullRenderer), which discards every sample, and the sample grabber
// (CLSID_SampleGrabber), which hands each sample to the application.
//
// Both have one input pin, "In", and no output pin; both are renderers
// (AM_FILTER_MISC_FLAGS_IS_RENDERER) and report EC_COMPLETE to the graph
// when their input receives end-of-stream. Samples are taken while the
// filter is paused or running (nothing waits for the clock). A state change
// waits for a sample being received to be done with, so once the graph's
// Stop has returned no callback is running or will run.
#pragma once

#include <qedit.h>
#include <streams.h>

#include <memory>
#include <mutex>
#include <vector>

namespace vireo::dshow::runtime {

class SinkFilter;

class SinkInputPin : public CBaseInputPin {
 public:
  SinkInputPin(SinkFilter* filter, CCritSec* lock, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  // A sink proposes no type of its own: the upstream pin's are tried.
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT Active() override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP EndFlush() override;

 private:
  SinkFilter* const sink_;
  bool endOfStream_ = false;  // under the sink's receive lock
};

class SinkFilter : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  SinkFilter(LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr);
  ~SinkFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin_.get() : nullptr; }

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // IAMFilterMiscFlags
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

 protected:
  friend class SinkInputPin;

  // On the connecting thread, with the state lock held.
  virtual HRESULT CheckInputType(const CMediaType* type) = 0;
  // On the delivering thread, with the receive lock held; the result is
  // Receive's.
  virtual HRESULT OnSample(IMediaSample* sample) { return S_OK; }
  // When the filter pauses from stopped, with both locks held.
  virtual void OnStart() {}
  // On the delivering thread, with the receive lock held.
  virtual void OnEndOfStream();

  CCritSec stateLock_;
  CCritSec receiveLock_;  // held while a sample or end-of-stream is taken
  std::unique_ptr<SinkInputPin> pin_;
};

class NullRenderer : public SinkFilter {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  NullRenderer(LPUNKNOWN outer, HRESULT* phr);

 protected:
  HRESULT CheckInputType(const CMediaType* type) override { return S_OK; }
};

// ISampleGrabber:
// - SetMediaType names the type the input accepts: each of the major type,
//   subtype and format type that is not GUID_NULL must match (the format
//   block is not compared). It applies to the next connection.
// - The callback (SampleCB or BufferCB) runs on the delivering thread for
//   every sample, with the sample's start time in seconds (0 without one).
//   Replacing it while samples flow is safe; the old one may still be
//   running its last call.
// - With buffering on, each sample's data is copied for GetCurrentBuffer,
//   which also works after the graph stopped.
// - One-shot: the first sample after the filter pauses from stopped is
//   taken, then the grabber reports end of its stream (EC_COMPLETE) and
//   refuses further samples (Receive answers S_FALSE).
// - GetCurrentSample is not offered (E_NOTIMPL).
class SampleGrabber : public SinkFilter, public ISampleGrabber {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  SampleGrabber(LPUNKNOWN outer, HRESULT* phr);
  ~SampleGrabber() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ISampleGrabber
  STDMETHODIMP SetOneShot(BOOL OneShot) override;
  STDMETHODIMP SetMediaType(const AM_MEDIA_TYPE* pType) override;
  STDMETHODIMP GetConnectedMediaType(AM_MEDIA_TYPE* pType) override;
  STDMETHODIMP SetBufferSamples(BOOL BufferThem) override;
  STDMETHODIMP GetCurrentBuffer(LONG* pBufferSize, LONG* pBuffer) override;
  STDMETHODIMP GetCurrentSample(IMediaSample** ppSample) override;
  STDMETHODIMP SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) override;

 protected:
  HRESULT CheckInputType(const CMediaType* type) override;
  HRESULT OnSample(IMediaSample* sample) override;
  void OnStart() override;

 private:
  GUID acceptedMajor_ = GUID_NULL;  // these three under the state lock
  GUID acceptedSubtype_ = GUID_NULL;
  GUID acceptedFormat_ = GUID_NULL;

  std::mutex settingsLock_;
  ISampleGrabberCB* callback_ = nullptr;  // one reference
  LONG callbackMethod_ = 0;
  bool buffering_ = false;
  bool oneShot_ = false;
  std::vector<BYTE> buffer_;
  bool haveBuffer_ = false;

  bool oneShotTaken_ = false;  // under the receive lock
};

}  // namespace vireo::dshow::runtime
