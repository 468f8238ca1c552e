// vireo-wincapture: a small DirectShow client for Windows that checks the
// capture filter on a DirectShow it did not come with. It finds "Torka K7Q
// 3.1M Camera" in the video input category, runs filter → sample grabber →
// null renderer at each size for a few seconds, and reports per size the
// frames, their size, the frame rate and the time stamps; then checks that
// an exposure change through IVireo darkens the picture, and that pulling
// the camera off the bus ends the stream with EC_ERRORABORT.
//
//   vireo-wincapture [seconds per size]      exit code 0 when every check held
#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "dshow/ivireo.h"
#include "sim_control_ioctl.h"

namespace {

// The sample grabber's and the null renderer's class identifiers, which this
// toolchain's headers leave out.
const CLSID kSampleGrabber = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
// Like kSampleGrabber, created with CoCreateInstance in CaptureGraph::Build. Its input pin takes
// what the grabber passes on, so the graph can run without drawing anything.
const CLSID kNullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

// FindCamera compares each video input device's FriendlyName against this with wcscmp, so the
// match must be exact, including case.
constexpr wchar_t kFriendlyName[] = L"Torka K7Q 3.1M Camera";
// The device SendToCamera opens to send IOCTL_SIM_UNPLUG and IOCTL_SIM_REPLUG.
constexpr char kDevicePath[] = "\\\\.\\qx71v-0";

// Holds one COM interface pointer and releases it when destroyed or reset. Copying is deleted so
// that no two owners release the same pointer.
template <typename T>
class Com {
 public:
  Com() = default;
  ~Com() { Reset(); }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  // Releases what is held before handing out the slot. Calling Out() again in a loop, as
  // FindCamera does with its moniker, therefore drops the previous object instead of leaking it.
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  T* operator->() const { return p_; }
  T* Get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// Incremented by every failed Check; main turns it into the exit code, 0 only when it stays at
// zero.
int g_failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++g_failures;
}

// Counts the frames the grabber hands over and keeps what a check needs.
class FrameCounter final : public ISampleGrabberCB {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
      *out = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed because the counter is a local of main that outlives every graph using
  // it. No Release may ever free it.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  // Runs on the graph's streaming thread while main reads the results, so every field is guarded
  // by mutex_.
  STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
    std::lock_guard lock(mutex_);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // The first frame's arrival time anchors ArrivalRate; every frame moves last_.
    if (frames_ == 0) first_ = now.QuadPart;
    last_ = now.QuadPart;
    ++frames_;
    bytes_ = sample->GetActualDataLength();
    REFERENCE_TIME start = 0, end = 0;
    // REFERENCE_TIME is in 100 ns units. A stamp is irregular when the distance from the previous
    // start differs from the sample's own duration. For example, start 666666 after 333333 with
    // duration 333333 is regular, but a dropped frame makes the step 666666 and sets
    // irregularStamps_.
    if (sample->GetTime(&start, &end) == S_OK) {
      if (frames_ > 1) {
        const REFERENCE_TIME step = start - lastStart_;
        if (step != end - start) irregularStamps_ = true;
        period_ = end - start;
      }
      lastStart_ = start;
    } else {
      missingStamps_ = true;
    }
    BYTE* data = nullptr;
    // Averages every 97th byte as a cheap brightness. (bytes_ + 96) / 97 is the number of bytes
    // visited: for 640 x 480 x 3 = 921600 bytes, that is 9502 samples.
    if (sample->GetPointer(&data) == S_OK && bytes_ > 0) {
      double sum = 0;
      for (long i = 0; i < bytes_; i += 97) sum += data[i];
      mean_ = sum / ((bytes_ + 96) / 97);
    }
    return S_OK;
  }
  STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

  // Frames per second between the first and the last frame.
  double ArrivalRate() {
    std::lock_guard lock(mutex_);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // With fewer than two frames, or no elapsed time, there is no interval to divide by, so the
    // rate is 0.
    if (frames_ < 2 || last_ == first_) return 0;
    // Intervals over elapsed counter ticks: 91 frames spread over 3 s give 90 / 3 = 30 fps.
    return (frames_ - 1) * static_cast<double>(frequency.QuadPart) / (last_ - first_);
  }

  // Called after each graph is built and before it runs, so per-size counts start fresh. mean_ is
  // left as it is.
  void Reset() {
    std::lock_guard lock(mutex_);
    frames_ = 0;
    bytes_ = 0;
    period_ = 0;
    irregularStamps_ = missingStamps_ = false;
  }
  long Frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  long Bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  REFERENCE_TIME Period() {
    std::lock_guard lock(mutex_);
    return period_;
  }
  bool StampsRegular() {
    std::lock_guard lock(mutex_);
    return !irregularStamps_ && !missingStamps_;
  }
  double Mean() {
    std::lock_guard lock(mutex_);
    return mean_;
  }

 private:
  std::mutex mutex_;
  long frames_ = 0;
  LONGLONG first_ = 0;
  LONGLONG last_ = 0;
  long bytes_ = 0;
  REFERENCE_TIME lastStart_ = 0;
  REFERENCE_TIME period_ = 0;
  bool irregularStamps_ = false;
  bool missingStamps_ = false;
  double mean_ = 0;
};

// Walks the video input category and binds the first device whose friendly name matches. The bound
// filter's reference goes to *filter, which the caller owns. Returns false when enumeration fails
// or no device matches.
bool FindCamera(IBaseFilter** filter) {
  Com<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICreateDevEnum, devices.OutVoid()))) {
    return false;
  }
  Com<IEnumMoniker> monikers;
  if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Out(), 0) != S_OK) {
    return false;
  }
  Com<IMoniker> moniker;
  while (monikers->Next(1, moniker.Out(), nullptr) == S_OK) {
    Com<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid()))) continue;
    VARIANT name;
    VariantInit(&name);
    // Every named device is printed, matching or not, so the log shows what the category holds.
    if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR) {
      std::printf("device: %ls\n", name.bstrVal);
      const bool match = wcscmp(name.bstrVal, kFriendlyName) == 0;
      VariantClear(&name);
      if (match) {
        return SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                               reinterpret_cast<void**>(filter)));
      }
    }
  }
  return false;
}

// Returns the first pin of the given direction with a reference the caller must release, or
// nullptr when there is none. Pins of the other direction are released as they are passed.
IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  Com<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Out()))) return nullptr;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) return pin;
    pin->Release();
  }
  return nullptr;
}

// One graph: camera → sample grabber → null renderer at the given size.
class CaptureGraph {
 public:
  // Builds one graph for one size. The camera filter is shared by successive graphs, and each
  // CaptureGraph is destroyed before the next is built.
  bool Build(IBaseFilter* camera, int width, int height, FrameCounter* counter) {
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph_.OutVoid())) ||
        FAILED(CoCreateInstance(kSampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IBaseFilter, grabberFilter_.OutVoid())) ||
        FAILED(CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                renderer_.OutVoid()))) {
      std::printf("cannot create the graph's filters\n");
      return false;
    }
    graph_->AddFilter(camera, L"Camera");
    graph_->AddFilter(grabberFilter_.Get(), L"Grabber");
    graph_->AddFilter(renderer_.Get(), L"Renderer");
    grabberFilter_->QueryInterface(IID_ISampleGrabber, grabber_.OutVoid());
    AM_MEDIA_TYPE type = {};
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    // Only the major type and subtype are set, so the grabber accepts RGB24 video of any size.
    // This is why the byte check expects width x height x 3.
    grabber_->SetMediaType(&type);
    // Mode 0 makes the grabber call SampleCB with the IMediaSample rather than BufferCB.
    grabber_->SetCallback(counter, 0);

    out_ = FirstPin(camera, PINDIR_OUTPUT);
    if (out_ == nullptr) return false;
    Com<IAMStreamConfig> config;
    // The format must be chosen on the camera's output pin before it is connected, which is why
    // this comes before Connect.
    if (FAILED(out_->QueryInterface(IID_IAMStreamConfig, config.OutVoid()))) return false;
    int count = 0, capsSize = 0;
    config->GetNumberOfCapabilities(&count, &capsSize);
    bool set = false;
    for (int i = 0; i < count && !set; ++i) {
      AM_MEDIA_TYPE* format = nullptr;
      VIDEO_STREAM_CONFIG_CAPS caps;
      if (config->GetStreamCaps(i, &format, reinterpret_cast<BYTE*>(&caps)) != S_OK) continue;
      auto* info = reinterpret_cast<VIDEOINFOHEADER*>(format->pbFormat);
      // The height is compared by absolute value because a negative biHeight only marks a top-down
      // bitmap.
      if (info->bmiHeader.biWidth == width && std::abs(info->bmiHeader.biHeight) == height) {
        set = SUCCEEDED(config->SetFormat(format));
      }
      // Each GetStreamCaps result is allocated for the caller, so it is freed whether or not it
      // matched.
      CoTaskMemFree(format->pbFormat);
      CoTaskMemFree(format);
    }
    if (!set) {
      std::printf("the camera offers no %d x %d format\n", width, height);
      return false;
    }
    IPin* grabberIn = FirstPin(grabberFilter_.Get(), PINDIR_INPUT);
    IPin* grabberOut = FirstPin(grabberFilter_.Get(), PINDIR_OUTPUT);
    IPin* rendererIn = FirstPin(renderer_.Get(), PINDIR_INPUT);
    // The second connection is tried only when the first one worked. hr carries whichever call
    // failed.
    HRESULT hr = graph_->Connect(out_, grabberIn);
    if (SUCCEEDED(hr)) hr = graph_->Connect(grabberOut, rendererIn);
    grabberIn->Release();
    grabberOut->Release();
    rendererIn->Release();
    if (FAILED(hr)) {
      std::printf("connecting the graph failed: 0x%08lx\n", static_cast<unsigned long>(hr));
      return false;
    }
    graph_->QueryInterface(IID_IMediaControl, control_.OutVoid());
    graph_->QueryInterface(IID_IMediaEventEx, events_.OutVoid());
    return true;
  }

  bool Run() { return SUCCEEDED(control_->Run()); }
  void Stop() { control_->Stop(); }

  // Waits up to ms for an event; returns its code or 0.
  long WaitEvent(DWORD ms) {
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (events_->GetEvent(&code, &p1, &p2, ms) != S_OK) return 0;
    events_->FreeEventParams(code, p1, p2);
    return code;
  }

  // Stops the graph before the members release the filters. out_ is a raw pin from FirstPin and is
  // released here by hand.
  ~CaptureGraph() {
    if (control_) control_->Stop();
    if (out_ != nullptr) out_->Release();
  }

 private:
  Com<IGraphBuilder> graph_;
  Com<IBaseFilter> grabberFilter_;
  Com<ISampleGrabber> grabber_;
  Com<IBaseFilter> renderer_;
  Com<IMediaControl> control_;
  Com<IMediaEventEx> events_;
  IPin* out_ = nullptr;
};

// Opens the device exclusively (share mode 0), sends a control code with no input or output buffer
// and closes it. Returns false when either the open or the call fails.
bool SendToCamera(DWORD code) {
  HANDLE device = CreateFileA(kDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(device, code, nullptr, 0, nullptr, 0, &returned, nullptr);
  CloseHandle(device);
  return ok != FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  // atof returns 0 for text it cannot read, which makes each size's run last Sleep(0).
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  // Unbuffered, so each line appears at once, even if a later step stops the process.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    // The inner scope lets every Com holder release before CoUninitialize.
    Com<IBaseFilter> camera;
    if (!FindCamera(camera.Out())) {
      std::printf("FAILED: no \"%ls\" in the video input category\n", kFriendlyName);
      CoUninitialize();
      return 2;
    }
    Com<IVireo> vireo;
    Check(SUCCEEDED(camera->QueryInterface(IID_IVireo, vireo.OutVoid())), "IVireo on the filter");

    struct Size {
      int width, height;
    };
    const Size sizes[] = {{2048, 1536}, {1024, 768}, {640, 480}};
    // One counter is shared by every graph. Reset clears it between sizes.
    FrameCounter counter;
    for (const Size& size : sizes) {
      CaptureGraph graph;
      char what[160];
      std::snprintf(what, sizeof what, "graph at %d x %d", size.width, size.height);
      if (!graph.Build(camera.Get(), size.width, size.height, &counter)) {
        Check(false, what);
        continue;
      }
      counter.Reset();
      Check(graph.Run(), what);
      // Frames keep arriving on the streaming thread during this sleep. Stop ends them before the
      // counts are read.
      Sleep(static_cast<DWORD>(seconds * 1000));
      graph.Stop();
      const long frames = counter.Frames();
      // Period is in 100 ns units: 333333 becomes 33.33 ms, which gives a sensor rate of 30 fps.
      const double periodMs = counter.Period() / 10000.0;
      const double sensorRate = periodMs > 0 ? 1000 / periodMs : 0;
      const double rate = counter.ArrivalRate();
      std::printf("%d x %d: %ld frames in %.1f s, arriving at %.2f fps (stamps %.2f ms apart: "
                  "%.2f fps)\n",
                  size.width, size.height, frames, seconds, rate, periodMs, sensorRate);
      std::snprintf(what, sizeof what, "%d x %d: samples of %d bytes", size.width, size.height,
                    size.width * size.height * 3);
      Check(frames > 0 && counter.Bytes() == size.width * size.height * 3, what);
      std::snprintf(what, sizeof what, "%d x %d: stamps contiguous, one frame period each",
                    size.width, size.height);
      Check(frames > 1 && counter.StampsRegular(), what);
      // Real time: never faster than the sensor. Slower only by frames the
      // camera's 64 KiB buffer loses while the host is late to queue the
      // next read; under Wine each read's completion crosses two processes,
      // which costs full-size frames most.
      const double least = size.width == 2048 ? 0.25 : 0.5;
      std::snprintf(what, sizeof what, "%d x %d: frames arrive at the sensor's rate (%.2f of %.2f)",
                    size.width, size.height, rate, sensorRate);
      // Allows the arrival rate to be at most 5 % above the rate the stamps imply and at least the
      // fraction `least` of it. For example, at a sensor rate of 30 fps, 640 x 480 passes between
      // 15 and 31.5 fps.
      Check(frames > 1 && rate >= sensorRate * least && rate <= sensorRate * 1.05, what);
    }

    // Exposure through IVireo: a fixed short exposure darkens the picture.
    {
      CaptureGraph graph;
      if (graph.Build(camera.Get(), 640, 480, &counter) && graph.Run()) {
        Sleep(1500);
        const double before = counter.Mean();
        BOOL ae = FALSE;
        BYTE target = 0;
        WORD exposure = 0, gain = 0;
        vireo->GetExposure(&ae, &target, &exposure, &gain);
        // Switches automatic exposure off and sets a quarter of the current exposure. The + 1
        // keeps the value above zero when the exposure is below 4.
        vireo->SetExposure(FALSE, target, static_cast<WORD>(exposure / 4 + 1), gain);
        Sleep(1500);
        const double after = counter.Mean();
        // Puts back the automatic setting and exposure that were read, so later checks run as
        // before.
        vireo->SetExposure(ae, target, exposure, gain);
        std::printf("mean level %.1f, with a quarter of the exposure %.1f\n", before, after);
        // The picture must lose over 40 % of its mean level. For example, a level of 120 must fall
        // below 72.
        Check(after < before * 0.6, "IVireo exposure change takes effect");
        graph.Stop();
      } else {
        Check(false, "graph for the exposure check");
      }
    }

    // Unplugging ends the stream with an error event.
    {
      CaptureGraph graph;
      if (graph.Build(camera.Get(), 640, 480, &counter) && graph.Run()) {
        Sleep(1000);
        Check(SendToCamera(IOCTL_SIM_UNPLUG), "camera pulled off the bus");
        long code = 0;
        // Polls in steps of 100 ms, up to 50 times (about 5 s), until EC_ERRORABORT arrives. Other
        // events are skipped.
        for (int i = 0; i < 50 && code != EC_ERRORABORT; ++i) code = graph.WaitEvent(100);
        Check(code == EC_ERRORABORT, "unplugging ends the stream with EC_ERRORABORT");
        graph.Stop();
        // Plugs the camera back in after the check, whatever its outcome.
        SendToCamera(IOCTL_SIM_REPLUG);
      } else {
        Check(false, "graph for the unplug check");
      }
    }
  }
  CoUninitialize();
  std::printf("%d check%s failed\n", g_failures, g_failures == 1 ? "" : "s");
  // Exit code 1 when any check failed; 2 has already been returned when the camera was not found.
  return g_failures == 0 ? 0 : 1;
}
