/*
 * Implements a shared sink filter and its two concrete filters on the DirectShow base classes. The
 * input pin forwards type checks, samples and end-of-stream to its SinkFilter, which passes them
 * to virtual hooks that NullRenderer and SampleGrabber override. stateLock_ guards filter state
 * and the grabber's accepted type. receiveLock_ makes delivery and Stop, Pause and Run wait for
 * one another. The grabber's settingsLock_ guards the callback, buffer and flags that application
 * threads change while samples flow.
 */
#include "sink_filters.h"

#include <evcode.h>
#include <qedit.h>
#include <streams.h>
#include <vfwmsgs.h>

#include <algorithm>
#include <mutex>
#include <new>

namespace vireo::dshow::runtime {
namespace {

// REFERENCE_TIME counts 100-nanosecond units, so a start time of 25000000 becomes 2.5 seconds.
constexpr double kUnitsPerSecond = 1e7;

// GUID_NULL acts as a wildcard: a wanted GUID_NULL matches any offered GUID; otherwise the two
// must be equal.
bool Matches(const GUID& wanted, const GUID& offered) {
  return wanted == GUID_NULL || wanted == offered;
}

}  // namespace

// ------------------------------------------------------------ input pin

SinkInputPin::SinkInputPin(SinkFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(nullptr, filter, lock, phr, L"In"), sink_(filter) {}

// Rejects a null type before the filter's check, which dereferences it.
HRESULT SinkInputPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  return sink_->CheckInputType(pmt);
}

// Every position from 0 up answers VFW_S_NO_MORE_ITEMS, so a connection uses only the upstream
// pin's types.
HRESULT SinkInputPin::GetMediaType(int iPosition, CMediaType*) {
  return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

// Clears an end-of-stream left from the previous run, so the new run's samples are not rejected.
HRESULT SinkInputPin::Active() {
  endOfStream_ = false;
  return CBaseInputPin::Active();
}

// Stop, Pause and Run take this lock first, so a state change waits until this sample has gone
// through OnSample. Any non-S_OK result of the base Receive, S_FALSE included, is returned
// unchanged.
STDMETHODIMP SinkInputPin::Receive(IMediaSample* pSample) {
  CAutoLock lock(&sink_->receiveLock_);
  HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  if (endOfStream_) return VFW_E_SAMPLE_REJECTED_EOS;
  return sink_->OnSample(pSample);
}

// CheckStreaming fails unless the pin is streaming, so no EC_COMPLETE is raised while stopped or
// flushing. A repeat call returns S_OK without a second event.
STDMETHODIMP SinkInputPin::EndOfStream() {
  CAutoLock lock(&sink_->receiveLock_);
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  if (!endOfStream_) {
    endOfStream_ = true;
    sink_->OnEndOfStream();
  }
  return S_OK;
}

// A flush ends the old stream, so the pin accepts samples again afterwards.
STDMETHODIMP SinkInputPin::EndFlush() {
  CAutoLock lock(&sink_->receiveLock_);
  endOfStream_ = false;
  return CBaseInputPin::EndFlush();
}

// ------------------------------------------------------------ sink filter

SinkFilter::SinkFilter(LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(nullptr, outer, &stateLock_, clsid, phr) {
  // With nothrow allocation, a failed pin allocation becomes E_OUTOFMEMORY in phr instead of an
  // exception, and GetPin(0) then returns null.
  pin_.reset(new (std::nothrow) SinkInputPin(this, &stateLock_, phr));
  if (pin_ == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
}

SinkFilter::~SinkFilter() = default;

STDMETHODIMP SinkFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IAMFilterMiscFlags) {
    return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  }
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Holding the receive lock makes Stop wait for a Receive or EndOfStream in progress, so no
// OnSample call overlaps or follows the stop.
STDMETHODIMP SinkFilter::Stop() {
  CAutoLock receive(&receiveLock_);
  return CBaseFilter::Stop();
}

STDMETHODIMP SinkFilter::Pause() {
  CAutoLock receive(&receiveLock_);
  CAutoLock state(&stateLock_);
  // OnStart runs only on the transition out of Stopped, so pausing a running filter keeps its
  // per-run state.
  if (m_State == State_Stopped) OnStart();
  return CBaseFilter::Pause();
}

STDMETHODIMP SinkFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock receive(&receiveLock_);
  CAutoLock state(&stateLock_);
  // Run from Stopped without a Pause first still calls OnStart, because m_State is checked before
  // the base Run changes it.
  if (m_State == State_Stopped) OnStart();
  return CBaseFilter::Run(tStart);
}

// SampleGrabber's one-shot path also ends its stream through this call.
void SinkFilter::OnEndOfStream() {
  NotifyEvent(EC_COMPLETE, S_OK, 0);
}

// ------------------------------------------------------------ null renderer

CUnknown* WINAPI NullRenderer::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  // On allocation failure this returns null and sets E_OUTOFMEMORY when phr is given.
  auto* renderer = new (std::nothrow) NullRenderer(outer, phr);
  if (renderer == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
  return renderer;
}

NullRenderer::NullRenderer(LPUNKNOWN outer, HRESULT* phr)
    : SinkFilter(outer, CLSID_NullRenderer, phr) {}

// ------------------------------------------------------------ sample grabber

CUnknown* WINAPI SampleGrabber::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* grabber = new (std::nothrow) SampleGrabber(outer, phr);
  if (grabber == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
  return grabber;
}

SampleGrabber::SampleGrabber(LPUNKNOWN outer, HRESULT* phr)
    : SinkFilter(outer, CLSID_SampleGrabber, phr) {}

// Drops the one reference SetCallback took on the current callback.
SampleGrabber::~SampleGrabber() {
  if (callback_ != nullptr) callback_->Release();
}

STDMETHODIMP SampleGrabber::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_ISampleGrabber) return GetInterface(static_cast<ISampleGrabber*>(this), ppv);
  return SinkFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP SampleGrabber::SetOneShot(BOOL OneShot) {
  std::lock_guard lock(settingsLock_);
  oneShot_ = OneShot != FALSE;
  return S_OK;
}

// Only the three GUIDs are kept. The new type is applied only by later CheckInputType calls.
STDMETHODIMP SampleGrabber::SetMediaType(const AM_MEDIA_TYPE* pType) {
  if (pType == nullptr) return E_POINTER;
  CAutoLock lock(&stateLock_);
  acceptedMajor_ = pType->majortype;
  acceptedSubtype_ = pType->subtype;
  acceptedFormat_ = pType->formattype;
  return S_OK;
}

// Example: with acceptedMajor_ set to a video major type and the other two GUID_NULL, any subtype
// and format of that major type passes.
HRESULT SampleGrabber::CheckInputType(const CMediaType* type) {
  CAutoLock lock(&stateLock_);
  if (!Matches(acceptedMajor_, type->majortype) || !Matches(acceptedSubtype_, type->subtype) ||
      !Matches(acceptedFormat_, type->formattype)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

STDMETHODIMP SampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* pType) {
  if (pType == nullptr) return E_POINTER;
  CAutoLock lock(&stateLock_);
  if (!pin_->IsConnected()) return VFW_E_NOT_CONNECTED;
  return CopyMediaType(pType, &pin_->CurrentMediaType());
}

STDMETHODIMP SampleGrabber::SetBufferSamples(BOOL BufferThem) {
  std::lock_guard lock(settingsLock_);
  buffering_ = BufferThem != FALSE;
  return S_OK;
}

// With pBuffer null, only the size is reported. Otherwise *pBufferSize is the caller's capacity in
// bytes: a 4096-byte sample with capacity 4000 gives E_OUTOFMEMORY and nothing is written; with
// capacity 8192 it is copied and *pBufferSize becomes 4096.
STDMETHODIMP SampleGrabber::GetCurrentBuffer(LONG* pBufferSize, LONG* pBuffer) {
  if (pBufferSize == nullptr) return E_POINTER;
  std::lock_guard lock(settingsLock_);
  if (!buffering_) return E_INVALIDARG;
  if (!haveBuffer_) return VFW_E_WRONG_STATE;
  const auto size = static_cast<LONG>(buffer_.size());
  if (pBuffer == nullptr) {
    *pBufferSize = size;
    return S_OK;
  }
  if (*pBufferSize < size) return E_OUTOFMEMORY;
  std::copy(buffer_.begin(), buffer_.end(), reinterpret_cast<BYTE*>(pBuffer));
  *pBufferSize = size;
  return S_OK;
}

STDMETHODIMP SampleGrabber::GetCurrentSample(IMediaSample** ppSample) {
  if (ppSample == nullptr) return E_POINTER;
  *ppSample = nullptr;
  return E_NOTIMPL;
}

// Only 0 (SampleCB) and 1 (BufferCB) are accepted, and a null pCallback removes the callback. The
// old callback is released after settingsLock_ is dropped.
STDMETHODIMP SampleGrabber::SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) {
  if (WhichMethodToCallback != 0 && WhichMethodToCallback != 1) return E_INVALIDARG;
  if (pCallback != nullptr) pCallback->AddRef();
  ISampleGrabberCB* old = nullptr;
  {
    std::lock_guard lock(settingsLock_);
    old = callback_;
    callback_ = pCallback;
    callbackMethod_ = WhichMethodToCallback;
  }
  if (old != nullptr) old->Release();
  return S_OK;
}

// Runs on each stop-to-pause transition, so every run can take one more one-shot sample.
void SampleGrabber::OnStart() {
  oneShotTaken_ = false;
}

HRESULT SampleGrabber::OnSample(IMediaSample* sample) {
  // After the one-shot sample, further samples get S_FALSE without being read.
  if (oneShotTaken_) return S_FALSE;
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  LONG length = sample->GetActualDataLength();
  // A negative length is clamped to 0, so the copy and BufferCB see an empty range.
  if (length < 0) length = 0;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME end = 0;
  double time = SUCCEEDED(sample->GetTime(&start, &end)) ? start / kUnitsPerSecond : 0.0;

  // The settings are copied and the callback AddRef'd under settingsLock_, then it is called
  // outside the lock. SetCallback can then swap it meanwhile, and the extra reference keeps the
  // old one alive until this call returns.
  ISampleGrabberCB* callback = nullptr;
  LONG method = 0;
  bool oneShot = false;
  {
    std::lock_guard lock(settingsLock_);
    if (buffering_) {
      buffer_.assign(data, data + length);
      haveBuffer_ = true;
    }
    callback = callback_;
    if (callback != nullptr) callback->AddRef();
    method = callbackMethod_;
    oneShot = oneShot_;
  }
  if (callback != nullptr) {
    // The callback's result does not affect the stream.
    if (method == 0) {
      callback->SampleCB(time, sample);
    } else {
      callback->BufferCB(time, data, length);
    }
    callback->Release();
  }
  // In one-shot mode the first sample reports EC_COMPLETE, and S_FALSE tells the upstream pin to
  // stop delivering.
  if (oneShot) {
    oneShotTaken_ = true;
    OnEndOfStream();
    return S_FALSE;
  }
  return S_OK;
}

}  // namespace vireo::dshow::runtime
