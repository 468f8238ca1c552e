// What the capture filter's suites share: the module registered as a client
// registers it (LoadLibrary + DllRegisterServer), the simulated camera back
// at power-on, the settings keys cleared, and helpers that create the filter
// and build a graph with a sample grabber the way an application does.
#pragma once

#include <dshow.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <qedit.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dshow/ivireo.h"
#include "vireo/com/com_ptr.h"
#include "vireo/testing/platform_testing.h"
#include "vireo/testing/sim_camera.h"

namespace vireo::dshow_test {

// Inline constexpr, so every test file that includes this header shares one definition of this
// wide-string name.
inline constexpr WCHAR kFriendlyName[] = L"Torka K7Q 3.1M Camera";

// Owns one COM reference.
template <typename T>
using Ref = vireo::com::ComPtr<T>;

// Returns an empty Ref when object is null or the query fails. The HRESULT is dropped, so callers
// check the result with ASSERT_TRUE, not with a status code.
template <typename T>
Ref<T> Query(IUnknown* object, REFIID iid) {
  Ref<T> result;
  if (object != nullptr) object->QueryInterface(iid, result.PutVoid());
  return result;
}

// A media type the test owns (format block freed with it).
struct OwnedType {
  // After MakeRgb24, mt.pbFormat points at info in the same object, so the pair must stay
  // together. Copying is deleted because a copy's pbFormat would still point into the original.
  AM_MEDIA_TYPE mt{};
  VIDEOINFOHEADER info{};
  OwnedType() = default;
  OwnedType(const OwnedType&) = delete;
  OwnedType& operator=(const OwnedType&) = delete;
  AM_MEDIA_TYPE* Get() { return &mt; }
};

// An RGB24 video type of W x H (negative H: top-down); the format block
// points into the object.
inline void MakeRgb24(OwnedType& type, LONG width, LONG height) {
  // Both structs are zeroed first, so fields not set below (pUnk, rcSource, frame timing) start at
  // zero and a reused object carries nothing over.
  std::memset(&type.mt, 0, sizeof(type.mt));
  std::memset(&type.info, 0, sizeof(type.info));
  type.info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  type.info.bmiHeader.biWidth = width;
  type.info.bmiHeader.biHeight = height;
  type.info.bmiHeader.biPlanes = 1;
  type.info.bmiHeader.biBitCount = 24;
  type.info.bmiHeader.biCompression = BI_RGB;
  // The size uses the row count without its sign, so 640 x -480 and 640 x 480 both give 640 * 480
  // * 3 = 921600 bytes.
  const LONG rows = height < 0 ? -height : height;
  type.info.bmiHeader.biSizeImage = static_cast<DWORD>(width * rows * 3);
  type.mt.majortype = MEDIATYPE_Video;
  type.mt.subtype = MEDIASUBTYPE_RGB24;
  type.mt.formattype = FORMAT_VideoInfo;
  type.mt.bFixedSizeSamples = TRUE;
  // The sample size equals the image size because the type declares fixed-size samples.
  type.mt.lSampleSize = type.info.bmiHeader.biSizeImage;
  type.mt.cbFormat = sizeof(VIDEOINFOHEADER);
  // pbFormat points into the object, not into task memory, so this type must never be passed to
  // FreeTaskType or CoTaskMemFree.
  type.mt.pbFormat = reinterpret_cast<BYTE*>(&type.info);
}

// Frees a type the filter allocated in task memory, such as those from GetFormat, GetStreamCaps
// and the enumerator's Next. It frees the format block, releases pUnk if set, then frees the
// struct itself. Null does nothing. A type filled by ConnectionMediaType lives in caller memory,
// so only its pbFormat is freed.
inline void FreeTaskType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  CoTaskMemFree(type->pbFormat);
  if (type->pUnk != nullptr) type->pUnk->Release();
  CoTaskMemFree(type);
}

// Casts without checking formattype or cbFormat, so use it only on types known to carry a
// VIDEOINFOHEADER format block.
inline const BITMAPINFOHEADER& Header(const AM_MEDIA_TYPE& type) {
  return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
}

// Every key and value under a registry key, as "path|value|type|bytes"
// lines, for before/after comparisons.
inline void DumpKey(HKEY root, const std::string& path, std::map<std::string, std::string>& out) {
  // A path that cannot be opened adds nothing to out. An empty path passes a null subkey, which
  // opens root itself.
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.empty() ? nullptr : path.c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return;
  }
  // The key's own entry ends in a backslash, and value entries use '|', so the two kinds of entry
  // never share a map key.
  out[path + "\\"] = "key";
  for (DWORD i = 0;; ++i) {
    // Each loop ends at the first non-success result. ERROR_NO_MORE_ITEMS after the last value is
    // the normal end.
    char name[512];
    DWORD nameSize = sizeof(name);
    BYTE data[4096];
    DWORD dataSize = sizeof(data);
    DWORD type = 0;
    if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) {
      break;
    }
    // nameSize comes back without the terminator and dataSize holds the bytes written, so both
    // strings are exact. A REG_DWORD, for example, becomes "4:" followed by its four raw bytes.
    out[path + "|" + std::string(name, nameSize)] =
        std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data), dataSize);
  }
  // Subkey names are collected and the handle is closed before recursing, so at most one handle of
  // this walk is open at a time.
  std::vector<std::string> children;
  for (DWORD i = 0;; ++i) {
    char name[512];
    DWORD nameSize = sizeof(name);
    if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    children.emplace_back(name, nameSize);
  }
  RegCloseKey(key);
  for (const std::string& child : children) {
    // Children of the root get no leading backslash: "CLSID", not "\CLSID".
    DumpKey(root, path.empty() ? child : path + "\\" + child, out);
  }
}

// HKEY_CLASSES_ROOT merges machine-wide and per-user classes, so a dump shows registrations made
// in either place.
inline std::map<std::string, std::string> DumpClassesRoot() {
  std::map<std::string, std::string> out;
  DumpKey(HKEY_CLASSES_ROOT, "", out);
  return out;
}

// Calls one of the module's registration exports, as regsvr does.
inline HRESULT CallModuleExport(const char* name) {
  // VIREO_AX_PATH is a build-time path to the module. The result is E_FAIL when the module will
  // not load and E_NOINTERFACE when the export is missing.
  HMODULE module = LoadLibraryA(VIREO_AX_PATH);
  if (module == nullptr) return E_FAIL;
  // Registration exports take no arguments and use STDAPICALLTYPE, so they are called through this
  // exact signature.
  typedef HRESULT(STDAPICALLTYPE * Proc)();
  Proc proc = reinterpret_cast<Proc>(GetProcAddress(module, name));
  const HRESULT hr = proc != nullptr ? proc() : E_NOINTERFACE;
  // LoadLibrary counts references, so this FreeLibrary unloads the module only if nothing else
  // holds it.
  FreeLibrary(module);
  return hr;
}

// Samples as the sample grabber hands them over, on the streaming thread.
class SampleLog final : public ISampleGrabberCB {
 public:
  // The defaults (-1 times, E_FAIL) stay in place only if SampleCB does not overwrite them.
  // timeResult records whether GetTime reported times.
  struct Sample {
    REFERENCE_TIME start = -1;
    REFERENCE_TIME end = -1;
    HRESULT timeResult = E_FAIL;
    LONG size = 0;
    LONG actual = 0;
    bool syncPoint = false;
  };

  // The object has a single interface, so IUnknown and ISampleGrabberCB get the same pointer.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
      *ppv = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Reference counting is a stub because the log is a fixture member that must outlive the
  // grabber's references. The returned counts are fixed values, not real counts.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // Not called here, because SetCallback selects SampleCB with mode 0.
  STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }
  // Runs on the streaming thread. Only metadata is copied, so nothing refers to the sample after
  // the callback returns.
  STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
    Sample s;
    s.timeResult = sample->GetTime(&s.start, &s.end);
    s.size = sample->GetSize();
    s.actual = sample->GetActualDataLength();
    s.syncPoint = sample->IsSyncPoint() == S_OK;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      samples_.push_back(s);
    }
    // Notifies after the lock is released, so a woken waiter can take the mutex at once.
    changed_.notify_all();
    return S_OK;
  }

  // Waits until `count` samples have arrived in all (bounded by `limit`).
  bool WaitFor(size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) {
    // The predicate form rechecks after spurious wakeups and returns false if the count is not
    // reached within the limit. The count is cumulative since the last Clear.
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return samples_.size() >= count; });
  }
  // Returns a copy, so the caller can inspect it while the streaming thread keeps appending.
  std::vector<Sample> Samples() {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    samples_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Sample> samples_;
};

// Once per suite, COM is initialized as multithreaded and the module is registered. Before each
// test, the settings are cleared and the simulated camera is reset. After each test, the graph is
// stopped and released and the camera is reset again.
class FilterTest : public ::testing::Test {
 public:
  // A single process-wide instance serves every test, so SetUp and TearDown both reset it.
  static vireo::sim::SimCamera& Sim() { return vireo::sim::SimCamera::Default(); }

  static void SetUpTestSuite() {
    // Only S_OK passes, so a thread that is already initialized (S_FALSE) fails the suite set-up.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(CallModuleExport("DllRegisterServer"), S_OK);
  }
  static void TearDownTestSuite() {
    // The unregistration result is ignored. CoFreeUnusedLibraries then lets COM unload the module
    // before COM shuts down.
    CallModuleExport("DllUnregisterServer");
    CoFreeUnusedLibraries();
    CoUninitialize();
  }

 protected:
  void SetUp() override {
    // Settings are cleared before a derived SetUp creates the filter, so the filter finds no
    // values stored by an earlier test. Fast pacing and no noise make frame timing and pixels
    // repeatable.
    ClearSettings();
    Sim().Reset();
    Sim().SetPacing(vireo::sim::Pacing::kAsFastAsPossible);
    Sim().SetNoise(false);
  }
  void TearDown() override {
    // control_ is set only by BuildGraph, hence the check. Streaming is stopped before any
    // reference drops, and the graph goes last among these because it still holds both filters.
    if (control_) control_->Stop();
    grabber_.Reset();
    grabberFilter_.Reset();
    control_.Reset();
    events_.Reset();
    graph_.Reset();
    Sim().Reset();
    // Setting the override back to 0 keeps one test's processor count from leaking into the next.
    vireo::testing::SetProcessorCountOverride(0);
  }

  // The four settings groups of the current user.
  static void ClearSettings() {
    // Both results are ignored, so deleting keys that do not exist, as in a fresh profile, is
    // harmless. The main key also holds the active group number (ParaTeam) that the tests read.
    for (const char* key :
         {"Software\\Arvenza \\Vireo\\dshow", "Software\\Arvenza \\Vireo\\dshowB",
          "Software\\Arvenza \\Vireo\\dshowC", "Software\\Arvenza \\Vireo\\dshowD"}) {
      RegDeleteTreeA(HKEY_CURRENT_USER, key);
      RegDeleteKeyA(HKEY_CURRENT_USER, key);
    }
  }

  // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. Callers
  // check the returned Ref themselves.
  static Ref<IBaseFilter> CreateFilter() {
    Ref<IBaseFilter> filter;
    EXPECT_EQ(CoCreateInstance(CLSID_Vireo, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               filter.PutVoid()),
              S_OK);
    return filter;
  }

  static Ref<IPin> OutputPin(IBaseFilter* filter) {
    Ref<IPin> pin;
    EXPECT_EQ(filter->FindPin(L"Out", pin.Put()), S_OK);
    return pin;
  }

  // A graph holding the filter and a sample grabber (not yet connected).
  void BuildGraph(IBaseFilter* filter) {
    // A failing ASSERT returns from BuildGraph only, and the calling test goes on with whichever
    // members were set.
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph_.PutVoid()),
              S_OK);
    ASSERT_EQ(graph_->AddFilter(filter, L"Capture"), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               grabberFilter_.PutVoid()),
              S_OK);
    // ISampleGrabber is a separate interface on the grabber filter and is the one that takes the
    // callback.
    grabber_ = Query<ISampleGrabber>(grabberFilter_.Get(), IID_ISampleGrabber);
    ASSERT_TRUE(grabber_);
    // Mode 0 makes the grabber call SampleCB with the IMediaSample. log_ is passed as a raw
    // pointer since its AddRef is a stub.
    ASSERT_EQ(grabber_->SetCallback(&log_, 0), S_OK);
    ASSERT_EQ(graph_->AddFilter(grabberFilter_.Get(), L"Grabber"), S_OK);
    // Both control and events come from the graph, not from either filter.
    control_ = Query<IMediaControl>(graph_.Get(), IID_IMediaControl);
    events_ = Query<IMediaEvent>(graph_.Get(), IID_IMediaEvent);
    ASSERT_TRUE(control_);
    ASSERT_TRUE(events_);
  }

  Ref<IPin> GrabberInput() {
    Ref<IPin> pin;
    EXPECT_EQ(grabberFilter_->FindPin(L"In", pin.Put()), S_OK);
    return pin;
  }

  // Connects with negotiation, as IGraphBuilder::Connect does.
  HRESULT Connect(IPin* output) {
    // Unlike ConnectDirect, IGraphBuilder::Connect tries the pins' media types and may insert
    // intermediate filters.
    Ref<IPin> input = GrabberInput();
    return graph_->Connect(output, input.Get());
  }

  // The next event of one of `codes`, skipping others; false after `limit`.
  bool WaitForEvent(LONG code, LONG_PTR* param1, std::chrono::seconds limit) {
    // GetEvent waits at most 100 ms per call, so the deadline is rechecked at least that often,
    // and a timeout just loops. Every fetched event is freed, and events that do not match are
    // consumed and lost.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      LONG got = 0;
      LONG_PTR p1 = 0;
      LONG_PTR p2 = 0;
      if (events_->GetEvent(&got, &p1, &p2, 100) != S_OK) continue;
      events_->FreeEventParams(got, p1, p2);
      if (got == code) {
        if (param1 != nullptr) *param1 = p1;
        return true;
      }
    }
    return false;
  }

  // These stay empty in tests that never call BuildGraph, which TearDown allows.
  Ref<IGraphBuilder> graph_;
  Ref<IBaseFilter> grabberFilter_;
  Ref<ISampleGrabber> grabber_;
  Ref<IMediaControl> control_;
  Ref<IMediaEvent> events_;
  // gtest creates a new fixture object for each test, so every test starts with an empty log.
  SampleLog log_;
};

}  // namespace vireo::dshow_test
