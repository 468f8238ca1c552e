// Helpers shared by the DirectShow runtime suites: COM on the test thread,
// interface pointers, a counting sample-grabber callback, and graph building
// as a client does it.
#pragma once

#include <dshow.h>
#include <gtest/gtest.h>
#include <qedit.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vireo/com/com_ptr.h"

namespace vireo::dshow::testing {

// Long enough never to expire in a working run; only keeps a broken one
// from hanging the suite.
constexpr DWORD kHangGuardMs = 30000;

template <class T>
using Ptr = vireo::com::ComPtr<T>;

template <class T>
Ptr<T> Query(IUnknown* from, REFIID iid) {
  Ptr<T> result;
  if (from != nullptr) from->QueryInterface(iid, result.PutVoid());
  return result;
}

template <class T>
Ptr<T> Create(REFCLSID clsid, REFIID iid) {
  Ptr<T> result;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, result.PutVoid());
  EXPECT_EQ(hr, S_OK);
  return result;
}

inline bool SameObject(IUnknown* a, IUnknown* b) {
  Ptr<IUnknown> first = Query<IUnknown>(a, IID_IUnknown);
  Ptr<IUnknown> second = Query<IUnknown>(b, IID_IUnknown);
  return first && first.Get() == second.Get();
}

// The filter's first pin of the given direction.
inline Ptr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
  Ptr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Put()))) return {};
  Ptr<IPin> pin;
  while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) return pin;
  }
  return {};
}

inline bool IsConnected(IPin* pin) {
  Ptr<IPin> peer;
  return pin->ConnectedTo(peer.Put()) == S_OK && peer;
}

inline FILTER_STATE StateOf(IBaseFilter* filter) {
  FILTER_STATE state = State_Running;
  filter->GetState(0, &state);
  return state;
}

inline std::wstring NameOf(IBaseFilter* filter) {
  FILTER_INFO info = {};
  if (FAILED(filter->QueryFilterInfo(&info))) return L"?";
  if (info.pGraph != nullptr) info.pGraph->Release();
  return info.achName;
}

inline Ptr<IFilterGraph> GraphOf(IBaseFilter* filter) {
  FILTER_INFO info = {};
  if (FAILED(filter->QueryFilterInfo(&info))) return {};
  return Ptr<IFilterGraph>::Adopt(info.pGraph);
}

// COM for the test's thread.
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

// A sample-grabber callback that records what arrives, on whichever thread
// delivers it.
class RecordingCallback final : public ISampleGrabberCB {
 public:
  struct Call {
    bool buffer;     // BufferCB rather than SampleCB
    double time;     // seconds
    LONG length;     // bytes
    BYTE firstByte;  // the test source fills a frame with its number
  };

  static Ptr<RecordingCallback> Make() {
    return Ptr<RecordingCallback>::Adopt(new RecordingCallback);
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
      *ppv = static_cast<ISampleGrabberCB*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  ULONG References() const { return references_.load(); }

  STDMETHODIMP SampleCB(double SampleTime, IMediaSample* pSample) override {
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    Record(
        {false, SampleTime, pSample->GetActualDataLength(), data != nullptr ? data[0] : BYTE{0}});
    return S_OK;
  }
  STDMETHODIMP BufferCB(double SampleTime, BYTE* pBuffer, LONG BufferLen) override {
    Record({true, SampleTime, BufferLen, BufferLen > 0 ? pBuffer[0] : BYTE{0}});
    return S_OK;
  }

  // Waits until `count` calls have been made (false if they never come).
  bool WaitForCalls(size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(kHangGuardMs),
                             [&] { return calls_.size() >= count; });
  }
  std::vector<Call> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  RecordingCallback() = default;
  void Record(const Call& call) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
    }
    arrived_.notify_all();
  }

  std::atomic<ULONG> references_{1};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Call> calls_;
};

}  // namespace vireo::dshow::testing
