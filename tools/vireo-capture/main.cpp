// vireo-capture: a DirectShow capture client. Lists the video input devices
// with their formats, creates one by its moniker, applies camera settings
// through IVireo, chooses the size through IAMStreamConfig, connects the
// capture pin to a sample grabber, runs the graph for a number of frames or
// seconds and writes the frames as PNG, BMP or raw files, or as raw BGR24 or
// YUV4MPEG2 video to standard output. Reports progress, the frame rate, the
// exposure and gain the camera uses, and what could not be written.
#include <dshow.h>
#include <objbase.h>
#include <qedit.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camera_setup.h"
#include "dshow/ivireo.h"
#include "frame_writer.h"
#include "live_preview.h"
#include "options.h"
#include "tool_messages.h"
#include "tools/vireo-capture/property_script.h"
#include "vireo/com/com_ptr.h"
#include "vireo/testing/platform_testing.h"
#include "vireo/testing/sim_camera.h"

namespace vireo::capture {
namespace {

using Clock = std::chrono::steady_clock;
using vireo::com::ComPtr;
namespace fs = std::filesystem;

// Exit codes.
constexpr int kExitUsage = 2;
// Exit codes above 2 tell setup, start, stream and write failures apart; a stop by a signal exits
// with 128 plus the signal number instead.
constexpr int kExitNoDevice = 3;
constexpr int kExitCannotStart = 4;
constexpr int kExitStreamFailed = 5;
constexpr int kExitSetupFailed = 6;
constexpr int kExitWriteFailed = 7;

// How long the first frame may take before the capture gives up.
constexpr auto kFirstFrameLimit = std::chrono::seconds(15);

// The signal that asked the capture to stop (0: none).
std::atomic<int> g_signal{0};

// The first SIGINT or SIGTERM is only recorded, and RunGraph's polling loop then ends the capture;
// exchange returns the earlier value, so a second signal of either kind exits at once without
// cleanup, for example with 130 for SIGINT.
extern "C" void OnSignal(int signal) {
  // A second request quits at once.
  if (g_signal.exchange(signal) != 0) _exit(128 + signal);
}

// Plural(1, "frame") gives "1 frame"; 0 or 2 gives "0 frames" or "2 frames".
std::string Plural(long count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Encodes each UTF-16 unit on its own as one, two or three UTF-8 bytes; for example U+00E9 gives
// 0xC0|(0xE9>>6) = 0xC3 and then 0x80|(0xE9&0x3F) = 0xA9. Null text yields an empty string.
std::string Narrow(const WCHAR* text) {
  std::string result;
  for (; text != nullptr && *text != 0; ++text) {
    const wchar_t c = *text;
    if (c < 0x80) {
      result += static_cast<char>(c);
    } else if (c < 0x800) {
      result += static_cast<char>(0xC0 | (c >> 6));
      result += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      result += static_cast<char>(0xE0 | ((c >> 12) & 0x0F));
      result += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return result;
}

// Bytes of 0x80 and above, such as UTF-8 sequences, pass through unchanged.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// ------------------------------------------------------------ devices

struct Device {
  // Empty when the property bag cannot be bound or the name is not a string.
  std::string name;
  std::string clsid;
  // Kept so that the filter can be created later through BindToObject.
  ComPtr<IMoniker> moniker;
};

// Returns empty text when the property is missing or is not a BSTR; VariantClear frees the string
// the bag allocated.
std::string ReadBagString(IPropertyBag* bag, const WCHAR* name) {
  VARIANT value;
  VariantInit(&value);
  std::string text;
  if (SUCCEEDED(bag->Read(name, &value, NULL)) && value.vt == VT_BSTR) {
    text = Narrow(value.bstrVal);
  }
  VariantClear(&value);
  return text;
}

// Appends one Device per video input moniker; a device whose property bag cannot be bound is still
// listed, with an empty name and CLSID.
HRESULT ListDevices(std::vector<Device>& devices) {
  ComPtr<ICreateDevEnum> enumerator;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, NULL, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, enumerator.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IEnumMoniker> monikers;
  hr = enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0);
  if (FAILED(hr)) return hr;
  // S_FALSE with no enumerator means the category has no devices, which gives an empty list rather
  // than an error.
  if (hr != S_OK || !monikers) return S_OK;  // the category is empty
  for (;;) {
    Device device;
    ULONG fetched = 0;
    if (monikers->Next(1, device.moniker.Put(), &fetched) != S_OK || fetched != 1) break;
    ComPtr<IPropertyBag> bag;
    if (SUCCEEDED(device.moniker->BindToStorage(NULL, NULL, IID_IPropertyBag, bag.PutVoid()))) {
      device.name = ReadBagString(bag.Get(), L"FriendlyName");
      device.clsid = ReadBagString(bag.Get(), L"CLSID");
    }
    devices.push_back(std::move(device));
  }
  return S_OK;
}

// What a media type handed out by a pin or filter owns: the format block
// and a reference, both released here; a task-allocated type also goes.
void FreeFormatBlock(AM_MEDIA_TYPE& type) {
  // The fields are reset, so a second call releases nothing twice.
  if (type.pbFormat != nullptr) CoTaskMemFree(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  if (type.pUnk != nullptr) type.pUnk->Release();
  type.pUnk = nullptr;
}
// For types that GetStreamCaps allocates, where the structure itself is task memory as well as its
// format block.
void FreeTaskMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  FreeFormatBlock(*type);
  CoTaskMemFree(type);
}

// The output pin whose category is capture.
ComPtr<IPin> FindCapturePin(IBaseFilter* filter) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Put()))) return {};
  for (;;) {
    ComPtr<IPin> pin;
    ULONG fetched = 0;
    if (pins->Next(1, pin.Put(), &fetched) != S_OK || fetched != 1) break;
    PIN_DIRECTION direction = PINDIR_INPUT;
    // Only output pins can carry the capture category.
    if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) continue;
    ComPtr<IKsPropertySet> properties;
    // A pin without IKsPropertySet cannot report a category and is skipped.
    if (FAILED(pin->QueryInterface(IID_IKsPropertySet, properties.PutVoid()))) continue;
    GUID category = GUID_NULL;
    DWORD returned = 0;
    if (SUCCEEDED(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, NULL, 0, &category,
                                  sizeof(category), &returned)) &&
        category == PIN_CATEGORY_CAPTURE) {
      // The first output pin with the capture category wins; an empty pointer means that the
      // filter has none.
      return pin;
    }
  }
  return {};
}

// One capability of the capture pin as --list prints it; the height is always stored positive.
struct Format {
  int width = 0;
  int height = 0;
  int bits = 0;
  std::string pixels;
};

// Keeps only the capabilities whose format block holds at least a VIDEOINFOHEADER, so an index in
// this list can differ from the capability index.
std::vector<Format> PinFormats(IPin* pin) {
  std::vector<Format> formats;
  ComPtr<IAMStreamConfig> config;
  if (FAILED(pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid()))) return formats;
  int count = 0, capsSize = 0;
  // caps below is a single VIDEO_STREAM_CONFIG_CAPS, so any other structure size would overrun it
  // and ends the listing.
  if (FAILED(config->GetNumberOfCapabilities(&count, &capsSize)) ||
      capsSize != sizeof(VIDEO_STREAM_CONFIG_CAPS)) {
    return formats;
  }
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    if (config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)) != S_OK ||
        type == nullptr) {
      continue;
    }
    if (type->pbFormat != nullptr && type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
      const BITMAPINFOHEADER& header =
          reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader;
      Format format;
      format.width = header.biWidth;
      // A negative biHeight marks top-down rows, so only its magnitude is the size.
      format.height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
      format.bits = header.biBitCount;
      format.pixels = type->subtype == MEDIASUBTYPE_RGB24 ? "RGB24 (bgr24)" : "other";
      formats.push_back(format);
    }
    FreeTaskMediaType(type);
  }
  return formats;
}

// Returns kExitNoDevice for an empty list and otherwise 0, even when some of the devices cannot be
// created.
int ListDevicesWithFormats(const std::vector<Device>& devices) {
  if (devices.empty()) {
    std::printf(
        "No video input devices are registered (register the capture filter with "
        "'regsvr Vireo.ax').\n");
    return kExitNoDevice;
  }
  std::printf("Video input devices:\n");
  for (size_t i = 0; i < devices.size(); ++i) {
    const Device& device = devices[i];
    std::printf("  %zu: %s  %s\n", i, device.name.c_str(), device.clsid.c_str());
    ComPtr<IBaseFilter> filter;
    const HRESULT hr = device.moniker->BindToObject(NULL, NULL, IID_IBaseFilter, filter.PutVoid());
    if (FAILED(hr)) {
      std::printf("     cannot be created: %s\n", tools::HresultMessage(hr).c_str());
      continue;
    }
    ComPtr<IVireo> vireo;
    // Without IVireo the sensor frame rates are left out of the listing.
    filter->QueryInterface(IID_IVireo, vireo.PutVoid());
    ComPtr<IPin> pin = FindCapturePin(filter.Get());
    const std::vector<Format> formats = pin ? PinFormats(pin.Get()) : std::vector<Format>{};
    if (formats.empty()) std::printf("     no formats offered\n");
    for (size_t k = 0; k < formats.size(); ++k) {
      const Format& f = formats[k];
      std::printf("     -s %zu  %4dx%-4d  %s", k, f.width, f.height, f.pixels.c_str());
      if (vireo) {
        std::printf("  %.2f fps, %.2f fps at high speed",
                    SensorFramesPerSecond(f.width, f.height, false),
                    SensorFramesPerSecond(f.width, f.height, true));
      }
      std::printf("\n");
    }
  }
  return 0;
}

// Chooses the size through IAMStreamConfig: the capability of that size.
bool SelectSize(IPin* pin, int width, int height, std::string* error) {
  // The first capability whose width matches and whose height matches in either sign decides the
  // result, whether SetFormat succeeds or fails.
  ComPtr<IAMStreamConfig> config;
  if (FAILED(pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid()))) {
    *error = "the capture pin offers no size choice (no IAMStreamConfig)";
    return false;
  }
  int count = 0, capsSize = 0;
  // On failure count stays 0, so the loop is skipped and the missing size is reported.
  config->GetNumberOfCapabilities(&count, &capsSize);
  for (int i = 0; i < count && capsSize == sizeof(VIDEO_STREAM_CONFIG_CAPS); ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    if (config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)) != S_OK || !type) continue;
    bool match = false;
    if (type->pbFormat != nullptr && type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
      const BITMAPINFOHEADER& h =
          reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader;
      match = h.biWidth == width && (h.biHeight == height || h.biHeight == -height);
    }
    HRESULT hr = S_OK;
    // SetFormat reads the type, so it runs before the type is freed.
    if (match) hr = config->SetFormat(type);
    FreeTaskMediaType(type);
    if (match) {
      if (FAILED(hr)) *error = "the size could not be set: " + tools::HresultMessage(hr);
      return SUCCEEDED(hr);
    }
  }
  *error = "the device offers no " + std::to_string(width) + "x" + std::to_string(height) +
           " (see --list)";
  return false;
}

// ------------------------------------------------------------ sample callback

// Runs on the filter's streaming thread for every delivered sample.
class FrameCounter final : public ISampleGrabberCB {
 public:
  // writer_ is null when nothing is saved; options_ must outlive the counter.
  FrameCounter(const Options& options, FrameWriter* writer) : options_(options), writer_(writer) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
      *ppv = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on Capture's stack, longer than the graph.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  // Frames are also drawn into `preview` (may be null) as they are taken.
  void SetPreview(LivePreview* preview, const FrameGeometry& geometry) {
    preview_ = preview;
    previewGeometry_ = geometry;
  }

  // The sample is read before the lock is taken, so the lock covers only the bookkeeping.
  STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
    const Clock::time_point now = Clock::now();
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    const bool stamped = SUCCEEDED(sample->GetTime(&start, &end));
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG length = sample->GetActualDataLength();

    std::lock_guard<std::mutex> lock(mutex_);
    // Samples that come once enough were taken, or while stopping, are not.
    if (closed_ || (options_.frames > 0 && frames_ >= options_.frames)) return S_OK;
    const long number = ++frames_;
    if (number == 1) {
      first_ = now;
      // Contiguous means the first stamp starts at 0 and each start equals the previous end; at 30
      // fps, with 333333 units of 100 ns per frame, the second sample must start at 333333.
      if (!stamped || start != 0) stampsContiguous_ = false;
    } else if (!stamped || start != lastEnd_) {
      stampsContiguous_ = false;
    }
    if (stamped && end > start) lastPeriod_ = end - start;
    last_ = now;
    lastEnd_ = end;
    // With every set to 3, frames 1, 4, 7 and so on are offered to the writer.
    if (writer_ != nullptr && data != nullptr && (number - 1) % options_.every == 0) {
      // A negative length is clamped to 0.
      writer_->Offer(number, data, static_cast<size_t>(std::max<LONG>(length, 0)));
    }
    if (preview_ != nullptr && data != nullptr &&
        static_cast<size_t>(std::max<LONG>(length, 0)) >= previewGeometry_.Bytes()) {
      preview_->Show(data, previewGeometry_.width, previewGeometry_.height,
                     previewGeometry_.bottomUp);
    }
    return S_OK;
  }
  // Not called, since Capture installs the callback with mode 0, which selects SampleCB.
  STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }

  // No more frames are taken (the capture is ending).
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }

  struct Figures {
    long frames = 0;
    double seconds = 0;  // first to last sample
    std::optional<Clock::time_point> first;
    REFERENCE_TIME streamEnd = 0;
    REFERENCE_TIME period = 0;  // of the last sample
    bool stampsContiguous = true;
  };
  // A snapshot taken under the lock; seconds stays 0 until two frames exist, so FramesPerSecond
  // then gives 0.
  Figures Read() {
    std::lock_guard<std::mutex> lock(mutex_);
    Figures figures;
    figures.frames = frames_;
    if (frames_ > 0) figures.first = first_;
    if (frames_ > 1) figures.seconds = std::chrono::duration<double>(last_ - first_).count();
    figures.streamEnd = lastEnd_;
    figures.period = lastPeriod_;
    figures.stampsContiguous = stampsContiguous_;
    return figures;
  }

 private:
  const Options& options_;
  FrameWriter* const writer_;
  LivePreview* preview_ = nullptr;
  FrameGeometry previewGeometry_;
  std::mutex mutex_;
  bool closed_ = false;
  long frames_ = 0;
  Clock::time_point first_;
  Clock::time_point last_;
  REFERENCE_TIME lastEnd_ = 0;
  REFERENCE_TIME lastPeriod_ = 0;
  bool stampsContiguous_ = true;
};

// The exposure time in ms is rows times rowTime (µs) divided by 1000; for example, 1000 rows at 30
// µs gives 30.0 ms.
std::string DescribeCamera(const CameraState& s) {
  char text[160];
  std::snprintf(text, sizeof(text), "exposure %u rows (%.1f ms, %s), gain %u",
                static_cast<unsigned>(s.exposureRows),
                static_cast<double>(s.exposureRows) * static_cast<double>(s.rowTime) / 1000.0,
                s.autoExposure ? "auto" : "manual", static_cast<unsigned>(s.gain));
  return text;
}

double FramesPerSecond(const FrameCounter::Figures& f) {
  // Counts the frames - 1 intervals between the first and the last sample: 31 frames over 1.0 s
  // give 30 fps.
  return f.seconds > 0 ? static_cast<double>(f.frames - 1) / f.seconds : 0;
}

// ------------------------------------------------------------ the capture

// What the summary reports.
struct Outcome {
  // The process exit code, 0 on success.
  int status = 0;
  std::string state = "done";  // done, interrupted, terminated, write failed, stream failed
  // Printed to stderr when not empty and added to the JSON summary.
  std::string error;
};

// Why a registered filter could not be created, for the causes a user can act on.
const char* CreationFailureText(HRESULT hr) {
  // The text is appended after HresultMessage; for other codes nothing is added.
  if (hr == HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)) {
    return ": its module is damaged or not built for this machine; reinstall and register it "
           "again";
  }
  if (hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)) {
    return ": its module (or a library it needs) is missing; register it again";
  }
  return "";
}

class Capture {
 public:
  // Progress goes to stderr when stdout carries video or JSON; the summary leaves stdout only when
  // stdout carries video.
  Capture(const Options& options, const PropertyOptions& properties)
      : options_(options),
        properties_(properties),
        progress_(options.toStdout || options.json ? stderr : stdout),
        summaryOut_(options.toStdout ? stderr : stdout) {}

  int Run();

 private:
  // Returns status, so callers can end with return Fail(...).
  int Fail(int status, const std::string& message) {
    std::fprintf(stderr, "vireo-capture: %s\n", message.c_str());
    return status;
  }
  int RunGraph();
  void PrintSummary(const Outcome& outcome);

  const Options& options_;
  const PropertyOptions& properties_;
  std::FILE* const progress_;
  std::FILE* const summaryOut_;

  // device_ points into this vector, so the vector must not change once a device has been chosen.
  std::vector<Device> devices_;
  Device* device_ = nullptr;
  ComPtr<IBaseFilter> source_;
  ComPtr<IVireo> vireo_;
  // Present whenever the device has IVireo; Run uses it after the graph to restore or keep the
  // settings.
  std::optional<CameraSetup> setup_;
  // Passed to Restore, so a size chosen by this run can be undone as well.
  bool sizeChosen_ = false;
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IBaseFilter> grabberFilter_;
  ComPtr<ISampleGrabber> grabber_;
  // Taken from the connected media type; the writer, the counter and the preview all use it.
  FrameGeometry geometry_;
  std::string folder_;
  std::optional<FrameWriter> writer_;
  std::optional<FrameCounter> counter_;
  // Its destructor closes the window and joins its thread.
  LivePreview preview_;
  CameraState camera_;
  double cpuSeconds_ = 0;
};

// The order is: check the registry, list the devices, choose and create one, run the graph, and
// then restore or save the camera settings whatever RunGraph returned.
int Capture::Run() {
  // A registry that cannot be read is named before anything uses it.
  const std::string registry = tools::CheckRegistryReadable();
  if (!registry.empty()) return Fail(kExitSetupFailed, registry);
  // Nothing registered yet: say so without creating the registry.
  if (!tools::RegistryDatabaseExists()) {
    if (options_.list) {
      std::printf(
          "No video input devices are registered (no platform registry at %s yet;\n"
          "register the capture filter with 'regsvr Vireo.ax').\n",
          tools::RegistryDatabasePath().c_str());
      return kExitNoDevice;
    }
    return Fail(kExitNoDevice, "no video input device is registered (no platform registry at " +
                                   tools::RegistryDatabasePath() +
                                   " yet); register the capture filter first: regsvr Vireo.ax");
  }
  if (vireo::testing::RegistryIsReadOnly()) {
    std::fprintf(stderr,
                 "vireo-capture: the registry is read-only for this user (its store in %s cannot "
                 "be written): settings are read but changes will not be kept\n",
                 vireo::testing::PlatformRoot().c_str());
  }
  // Raw video written to a terminal would only scramble it, so this is refused before any device
  // is touched.
  if (options_.toStdout && options_.save && isatty(STDOUT_FILENO)) {
    return Fail(kExitUsage,
                "standard output is a terminal; pipe the video into a player, e.g.\n"
                "  vireo-capture -o - --format y4m | ffplay -");
  }

  HRESULT hr = ListDevices(devices_);
  if (FAILED(hr)) {
    return Fail(kExitSetupFailed,
                "the video input devices cannot be listed: " + tools::HresultMessage(hr));
  }
  if (options_.list) return ListDevicesWithFormats(devices_);
  if (devices_.empty()) {
    return Fail(kExitNoDevice,
                "no video input device is registered (register the capture filter first, e.g. "
                "'regsvr Vireo.ax')");
  }
  // Without --device the first listed device is used.
  device_ = &devices_[0];
  if (!options_.device.empty()) {
    device_ = nullptr;
    char* end = nullptr;
    // Text that parses whole as an index in range picks by position, so "1" picks the second
    // device; any other text is matched against the friendly names, and the first match wins.
    const long index = std::strtol(options_.device.c_str(), &end, 10);
    if (*end == '\0' && index >= 0 && static_cast<size_t>(index) < devices_.size()) {
      device_ = &devices_[static_cast<size_t>(index)];
    }
    for (Device& candidate : devices_) {
      if (device_ == nullptr && candidate.name == options_.device) device_ = &candidate;
    }
    if (device_ == nullptr) {
      return Fail(kExitNoDevice, "no video input device '" + options_.device + "' (see --list)");
    }
  }
  hr = device_->moniker->BindToObject(NULL, NULL, IID_IBaseFilter, source_.PutVoid());
  if (FAILED(hr)) {
    return Fail(kExitNoDevice, "the device '" + device_->name + "' could not be created: " +
                                   tools::HresultMessage(hr) + CreationFailureText(hr));
  }
  // A failure leaves vireo_ null, which is fine unless camera settings were given.
  source_->QueryInterface(IID_IVireo, vireo_.PutVoid());
  if (!vireo_ && options_.camera.Any()) {
    return Fail(kExitSetupFailed, "'" + device_->name +
                                      "' has no camera control interface (IVireo); camera "
                                      "settings cannot be given");
  }
  const int status = RunGraph();
  // Put back what this run changed unless asked to keep it; the filter saves
  // its settings when it is released.
  if (grabber_) grabber_->SetCallback(nullptr, 0);
  if (graph_ && grabberFilter_) graph_->RemoveFilter(grabberFilter_.Get());
  if (setup_) {
    if (options_.store) {
      vireo_->SaveSettings();
    } else {
      setup_->Restore(sizeChosen_);
    }
  } else if (vireo_ && options_.store) {
    vireo_->SaveSettings();
  }
  return status;
}

int Capture::RunGraph() {
  std::string error;
  if (vireo_) {
    // The camera settings are applied before the graph is built, and a failure stops the run
    // before any graph exists.
    setup_.emplace(vireo_.Get(), options_.camera);
    if (!setup_->Apply(&error)) return Fail(kExitSetupFailed, error);
  }
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph_.PutVoid());
  if (FAILED(hr)) return Fail(kExitSetupFailed, "no filter graph: " + tools::HresultMessage(hr));
  if (FAILED(hr = graph_->AddFilter(source_.Get(), L"Capture"))) {
    return Fail(kExitSetupFailed, "the device cannot join the graph: " + tools::HresultMessage(hr));
  }
  ComPtr<IPin> capturePin = FindCapturePin(source_.Get());
  if (!capturePin) return Fail(kExitSetupFailed, "'" + device_->name + "' has no capture pin");
  if (!options_.size.empty()) {
    int width = 0, height = 0;
    // A single character chooses a preset: 0 gives 2048x1536, 1 gives 1024x768, and any other
    // character 640x480.
    if (options_.size.size() == 1) {
      const int index = options_.size[0] - '0';
      width = index == 0 ? 2048 : index == 1 ? 1024 : 640;
      height = index == 0 ? 1536 : index == 1 ? 768 : 480;
    } else {
      // Text that does not parse leaves 0x0, which SelectSize reports as a size the device does
      // not offer.
      std::sscanf(options_.size.c_str(), "%dx%d", &width, &height);
    }
    // The size is set before Connect, because IAMStreamConfig::SetFormat applies to the connection
    // the pin makes next.
    if (!SelectSize(capturePin.Get(), width, height, &error)) {
      return Fail(kExitSetupFailed, error);
    }
    sizeChosen_ = true;
  }

  hr = CoCreateInstance(CLSID_SampleGrabber, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        grabberFilter_.PutVoid());
  if (SUCCEEDED(hr)) hr = grabberFilter_->QueryInterface(IID_ISampleGrabber, grabber_.PutVoid());
  if (FAILED(hr)) return Fail(kExitSetupFailed, "no sample grabber: " + tools::HresultMessage(hr));
  // Only the major type and subtype are given; Connect may add converting filters so that the
  // grabber receives RGB24.
  AM_MEDIA_TYPE wanted;
  std::memset(&wanted, 0, sizeof(wanted));
  wanted.majortype = MEDIATYPE_Video;
  wanted.subtype = MEDIASUBTYPE_RGB24;
  grabber_->SetMediaType(&wanted);
  graph_->AddFilter(grabberFilter_.Get(), L"Grabber");
  ComPtr<IPin> grabberPin;
  // Without a pin, hr still holds the last success, so the message may carry a success text.
  grabberFilter_->FindPin(L"In", grabberPin.Put());
  if (!grabberPin || FAILED(hr = graph_->Connect(capturePin.Get(), grabberPin.Get()))) {
    return Fail(kExitSetupFailed,
                "the capture pin could not be connected: " + tools::HresultMessage(hr));
  }
  AM_MEDIA_TYPE connected;
  std::memset(&connected, 0, sizeof(connected));
  // connected lives on the stack, so FreeFormatBlock frees only its contents.
  if (SUCCEEDED(grabber_->GetConnectedMediaType(&connected)) && connected.pbFormat != nullptr &&
      connected.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const BITMAPINFOHEADER& header =
        reinterpret_cast<const VIDEOINFOHEADER*>(connected.pbFormat)->bmiHeader;
    geometry_.width = header.biWidth;
    geometry_.height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    // A positive biHeight means bottom-up rows, which the writer and the preview need to know.
    geometry_.bottomUp = header.biHeight > 0;
  }
  FreeFormatBlock(connected);
  if (geometry_.width <= 0 || geometry_.height <= 0) {
    return Fail(kExitSetupFailed, "the connection has no video format");
  }

  const ImageFormat format = options_.Format();
  // speed 1 selects the high-speed frame rate in SensorFramesPerSecond.
  const bool highSpeed = vireo_ && ReadCameraState(vireo_.Get()).speed == 1;
  const double sensorFps =
      vireo_ ? SensorFramesPerSecond(geometry_.width, geometry_.height, highSpeed) : 0;
  if (options_.save) {
    FrameWriter::Settings settings;
    settings.format = format;
    if (options_.toStdout) {
      settings.stream = stdout;
      settings.queueCapacity = 4;
      // The period is in 100 ns units: at 30 fps it is 1e7 / 30 = 333333.
      if (sensorFps > 0) settings.framePeriod100ns = static_cast<std::int64_t>(1e7 / sensorFps);
    } else {
      std::error_code failure;
      fs::create_directories(options_.output, failure);
      if (failure) {
        return Fail(kExitWriteFailed,
                    "cannot create the folder " + options_.output + ": " + failure.message());
      }
      folder_ = options_.output;
      settings.folder = folder_;
      // File numbers start where FirstFreeFrameNumber says, based on what is already in the
      // folder.
      settings.firstNumber = FirstFreeFrameNumber(folder_);
      const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
      // Example: with 8 processors this gives clamp(4, 2, 6) = 4 threads and a queue of 10; with 2
      // processors, 2 threads and a queue of 6.
      settings.threads = options_.writers > 0 ? options_.writers : std::clamp(processors / 2, 2, 6);
      settings.queueCapacity = static_cast<size_t>(2 * settings.threads + 2);
    }
    writer_.emplace(settings, geometry_);
  }
  // Built after the writer, because it keeps a pointer to it.
  counter_.emplace(options_, writer_ ? &*writer_ : nullptr);
  if (options_.show || !options_.screenshot.empty()) {
    if (!preview_.Open(geometry_.width, geometry_.height,
                       "Vireo live preview - " + device_->name)) {
      return Fail(kExitSetupFailed, "the preview window could not be opened");
    }
    // Set before SetCallback, so the streaming thread never sees the preview change.
    counter_->SetPreview(&preview_, geometry_);
  }

  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  graph_->QueryInterface(IID_IMediaControl, control.PutVoid());
  graph_->QueryInterface(IID_IMediaEvent, events.PutVoid());
  if (!control || !events) return Fail(kExitSetupFailed, "the graph offers no control");

  std::fprintf(progress_, "Capturing from %s at %dx%d", device_->name.c_str(), geometry_.width,
               geometry_.height);
  if (options_.frames > 0)
    std::fprintf(progress_, ", %s", Plural(options_.frames, "frame").c_str());
  if (options_.seconds > 0)
    std::fprintf(progress_, ", %g s from the first frame", options_.seconds);
  if (writer_) {
    if (options_.toStdout) {
      std::fprintf(progress_, ", %s video to standard output", FormatName(format));
    } else {
      std::fprintf(progress_, ", %s files into %s on %s", FormatName(format), folder_.c_str(),
                   Plural(writer_->Threads(), "writer thread").c_str());
    }
  }
  std::fprintf(progress_, " (Ctrl-C stops)\n");
  if (writer_ && options_.toStdout && format == ImageFormat::kRaw) {
    std::fprintf(stderr,
                 "To watch it: ... | ffplay -f rawvideo -pixel_format bgr24 -video_size %dx%d",
                 geometry_.width, geometry_.height);
    if (sensorFps > 0) std::fprintf(stderr, " -framerate %.2f", sensorFps);
    std::fprintf(stderr, " -\n");
  }
  std::fflush(progress_);

  // Mode 0 selects SampleCB; it is installed just before Run, so every counted sample belongs to
  // this run.
  grabber_->SetCallback(&*counter_, 0);
  // std::clock counts the process's CPU time over all threads, so the simulated camera's rendering
  // and the writers are included.
  const std::clock_t cpuStart = std::clock();
  const Clock::time_point started = Clock::now();
  hr = control->Run();
  if (FAILED(hr)) {
    // Cleared before Stop, so a partly started graph calls back nothing.
    grabber_->SetCallback(nullptr, 0);
    control->Stop();
    return Fail(kExitCannotStart, "the camera could not be started (" + tools::HresultMessage(hr) +
                                      "); is it attached?");
  }

  Outcome outcome;
  // The property pages on the running capture, before the frames are counted
  // out: the frames that follow show what the steps changed.
  if (properties_.enabled &&
      RunPropertyScript(source_.Get(), capturePin.Get(), properties_, progress_) != 0) {
    outcome.status = kExitUsage;
    outcome.state = "property step failed";
  }
  Clock::time_point nextReport = Clock::now() + std::chrono::seconds(1);
  for (;;) {
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // The 50 ms wait paces the loop; only the event code and param1 are used.
    if (events->GetEvent(&code, &param1, &param2, 50) == S_OK) {
      events->FreeEventParams(code, param1, param2);
      if (code == EC_ERRORABORT) {
        outcome = {kExitStreamFailed, "stream failed",
                   "the stream stopped with an error (" +
                       tools::HresultMessage(static_cast<HRESULT>(param1)) +
                       "); was the camera unplugged?"};
        break;
      }
      if (code == EC_COMPLETE) {
        std::fprintf(progress_, "The stream ended.\n");
        break;
      }
    }
    // The first Ctrl-C or SIGTERM ends the loop here, and the cleanup below still runs.
    if (const int signal = g_signal.load(); signal != 0) {
      outcome = {128 + signal, signal == SIGTERM ? "terminated" : "interrupted", ""};
      break;
    }
    const FrameCounter::Figures figures = counter_->Read();
    if (writer_) {
      const FrameWriter::Stats stats = writer_->Read();
      // A failed write ends the capture at once.
      if (stats.failed) {
        outcome = {kExitWriteFailed, "write failed", stats.error};
        break;
      }
    }
    const Clock::time_point now = Clock::now();
    // The frame limit counts frames delivered, not frames written.
    if (options_.frames > 0 && figures.frames >= options_.frames) break;
    if (preview_.Closed()) {
      std::fprintf(progress_, "The preview window was closed.\n");
      break;
    }
    // Until a first frame comes only the 15 s limit applies; --seconds and the reports count from
    // the first frame.
    if (!figures.first) {
      if (now - started > kFirstFrameLimit) {
        outcome = {kExitStreamFailed, "stream failed", "no frame arrived in 15 s"};
        break;
      }
      continue;
    }
    if (options_.seconds > 0 &&
        std::chrono::duration<double>(now - *figures.first).count() >= options_.seconds) {
      break;
    }
    if (now >= nextReport) {
      // nextReport moves by whole seconds, so the reports stay on a one-second grid even when the
      // loop runs late.
      nextReport += std::chrono::seconds(1);
      std::fprintf(progress_, "  %5.1f s  frame %5ld  %5.2f fps  %s",
                   std::chrono::duration<double>(now - *figures.first).count(), figures.frames,
                   FramesPerSecond(figures),
                   vireo_ ? DescribeCamera(ReadCameraState(vireo_.Get())).c_str() : "");
      if (writer_) {
        const FrameWriter::Stats stats = writer_->Read();
        std::fprintf(progress_, "  written %ld, backlog %d, dropped %ld", stats.written,
                     stats.backlog, stats.dropped);
      }
      std::fprintf(progress_, "\n");
      std::fflush(progress_);
    }
  }
  // The camera state is read while the graph still runs; the summary reports it.
  if (vireo_) camera_ = ReadCameraState(vireo_.Get());
  // Closed before Stop, so samples that arrive while stopping no longer count.
  counter_->Close();
  // The screenshot is taken before Stop, while the window still shows the last frame; a failure
  // replaces only a successful outcome.
  if (!options_.screenshot.empty()) {
    if (preview_.SaveScreenshot(options_.screenshot)) {
      std::fprintf(progress_, "Screenshot of the preview: %s\n", options_.screenshot.c_str());
    } else if (outcome.status == 0) {
      outcome = {kExitWriteFailed, "write failed",
                 "the screenshot " + options_.screenshot + " could not be saved"};
    }
  }
  control->Stop();
  // cpuSeconds_ covers the time from Run up to Stop.
  cpuSeconds_ = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  grabber_->SetCallback(nullptr, 0);
  if (writer_) {
    writer_->Finish();
    const FrameWriter::Stats stats = writer_->Read();
    // A write failure found while finishing replaces any earlier outcome except an earlier write
    // failure.
    if (stats.failed && outcome.status != kExitWriteFailed) {
      outcome = {kExitWriteFailed, "write failed", stats.error};
    }
  }
  // A run that ends cleanly with no frame, for example on EC_COMPLETE before any sample, counts as
  // a stream failure.
  if (outcome.status == 0 && counter_->Read().frames == 0) {
    outcome = {kExitStreamFailed, "stream failed", "no frame arrived"};
  }
  if (!outcome.error.empty()) std::fprintf(stderr, "vireo-capture: %s\n", outcome.error.c_str());
  PrintSummary(outcome);
  return outcome.status;
}

// Prints a text summary to progress_ and then, with --json, a single JSON line to summaryOut_.
void Capture::PrintSummary(const Outcome& outcome) {
  const FrameCounter::Figures figures = counter_->Read();
  const double fps = FramesPerSecond(figures);
  const double sensorFps =
      vireo_ ? SensorFramesPerSecond(geometry_.width, geometry_.height, camera_.speed == 1) : 0;
  FrameWriter::Stats stats;
  if (writer_) stats = writer_->Read();
  if (outcome.state == "interrupted" || outcome.state == "terminated") {
    std::fprintf(progress_, "%s.\n", outcome.state == "interrupted" ? "Interrupted" : "Terminated");
  }
  std::fprintf(progress_, "Captured %s of %dx%d", Plural(figures.frames, "frame").c_str(),
               geometry_.width, geometry_.height);
  if (figures.frames > 1) {
    std::fprintf(progress_, " in %.2f s: %.2f frames per second", figures.seconds, fps);
    if (sensorFps > 0) std::fprintf(progress_, " (the sensor's rate: %.2f)", sensorFps);
  }
  std::fprintf(progress_, "\n");
  if (figures.frames > 0) {
    std::fprintf(
        progress_, "Sample time stamps: %.1f ms per frame, %s\n",
        static_cast<double>(figures.streamEnd) / 10000.0 / static_cast<double>(figures.frames),
        figures.stampsContiguous ? "contiguous from 0" : "NOT contiguous");
    if (vireo_) {
      std::fprintf(progress_, "Camera: %s, row time %u us\n", DescribeCamera(camera_).c_str(),
                   static_cast<unsigned>(camera_.rowTime));
    }
    std::fprintf(progress_, "CPU per frame: %.1f ms for the whole process (%s)\n",
                 cpuSeconds_ * 1000.0 / static_cast<double>(figures.frames),
                 writer_ ? "the simulated camera's rendering and the writing included"
                         : "the simulated camera's rendering included, nothing written");
  }
  if (writer_) {
    if (options_.toStdout) {
      std::fprintf(progress_, "Wrote %s to standard output",
                   Plural(stats.written, "frame").c_str());
    } else {
      std::fprintf(progress_, "Wrote %s to %s", Plural(stats.written, "frame").c_str(),
                   folder_.c_str());
      if (!stats.firstFile.empty()) {
        std::fprintf(progress_, " (%s … %s)", fs::path(stats.firstFile).filename().c_str(),
                     fs::path(stats.lastFile).filename().c_str());
      }
    }
    std::fprintf(progress_, "; %s not written (the writers fell behind), largest backlog %s\n",
                 Plural(stats.dropped, "frame").c_str(),
                 Plural(stats.largestBacklog, "frame").c_str());
  }
  std::fflush(progress_);

  if (!options_.json) return;
  std::string json = "{";
  // A comma goes before every key except the first, since json still holds only "{" at first.
  auto add = [&](const char* key, const std::string& value) {
    if (json.size() > 1) json += ", ";
    json += JsonString(key) + ": " + value;
  };
  char number[64];
  auto num = [&](double value, const char* format) {
    std::snprintf(number, sizeof(number), format, value);
    return std::string(number);
  };
  add("status", JsonString(outcome.state));
  add("exit_code", std::to_string(outcome.status));
  if (!outcome.error.empty()) add("error", JsonString(outcome.error));
  add("device", JsonString(device_->name));
  add("width", std::to_string(geometry_.width));
  add("height", std::to_string(geometry_.height));
  add("frames", std::to_string(figures.frames));
  add("seconds", num(figures.seconds, "%.3f"));
  add("fps", num(fps, "%.3f"));
  if (sensorFps > 0) add("sensor_fps", num(sensorFps, "%.3f"));
  if (vireo_) {
    // Booleans are written as bare true/false, not as strings.
    add("auto_exposure", camera_.autoExposure ? "true" : "false");
    add("exposure_rows", std::to_string(camera_.exposureRows));
    add("exposure_ms",
        num(camera_.exposureRows * static_cast<double>(camera_.rowTime) / 1000.0, "%.3f"));
    add("gain", std::to_string(camera_.gain));
  }
  // null when nothing was written.
  add("format", writer_ ? JsonString(FormatName(options_.Format())) : "null");
  add("output", writer_ ? JsonString(options_.toStdout ? "-" : folder_) : "null");
  add("written", std::to_string(stats.written));
  add("dropped", std::to_string(stats.dropped));
  add("largest_backlog", std::to_string(stats.largestBacklog));
  if (writer_ && !options_.toStdout) {
    add("first_file", stats.firstFile.empty() ? "null" : JsonString(stats.firstFile));
    add("last_file", stats.lastFile.empty() ? "null" : JsonString(stats.lastFile));
  }
  json += "}\n";
  std::fputs(json.c_str(), summaryOut_);
  std::fflush(summaryOut_);
}

// The simulated camera behind the driver: its controls for the options that
// choose its pacing, plugging and scene. A real camera has none.
bool SetUpSimulatedCamera(const Options& options) {
  // Settings made on the shared default camera reach the driver that the capture uses later.
  vireo::sim::SimCamera& camera = vireo::sim::SimCamera::Default();
  if (options.fast) camera.SetPacing(vireo::sim::Pacing::kAsFastAsPossible);
  if (options.unplugged) camera.Unplug();
  // "chart" or an empty scene keeps the current scene; any other text is read as an image path.
  if (options.scene == "landscape") {
    camera.SetBuiltInScene(vireo::sim::BuiltInScene::kLandscape);
  } else if (!options.scene.empty() && options.scene != "chart") {
    if (!camera.SetSceneImage(options.scene)) {
      std::fprintf(stderr,
                   "vireo-capture: --scene %s is neither chart, landscape nor a readable "
                   "PPM/PGM image\n",
                   options.scene.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace vireo::capture

int main(int argc, char** argv) {
  using namespace vireo::capture;
  PropertyOptions properties;
  // Property options are taken before ParseArguments sees the arguments.
  if (!TakePropertyOptions(argc, argv, properties)) return kExitUsage;
  Options options;
  const ParseResult parsed = ParseArguments(argc, argv, &options);
  if (!parsed.ok) {
    std::fprintf(stderr, "vireo-capture: %s (see --help)\n", parsed.error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    PrintUsage(stdout);
    PrintPropertyUsage(stdout);
    return 0;
  }
  // A dry run stops after parsing and touches no device.
  if (options.dryRun) return 0;

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // A reader that goes away (ffplay closed, '| head') shows as a write
  // error, which ends the capture with a message.
  std::signal(SIGPIPE, SIG_IGN);
  // So does a file that grows past the process's file size limit.
  std::signal(SIGXFSZ, SIG_IGN);

  // The simulated camera is set up before COM and before any device is created.
  if (!SetUpSimulatedCamera(options)) return kExitUsage;
  // A screenshot needs a display that draws, with a screen or without.
  bool screenshots = !options.screenshot.empty();
  // Property steps can ask for screenshots too, so they also need the display.
  for (const PropertyAction& action : properties.actions) {
    screenshots |= action.kind == PropertyAction::Kind::kScreenshot;
  }
  if (screenshots && !PrepareScreenshots()) {
    std::fprintf(stderr, "vireo-capture: --screenshot needs the Qt display (libvireo_user_qt.so)\n");
    return kExitSetupFailed;
  }
  // A multithreaded apartment, since the filter graph calls back on its own streaming thread.
  if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED))) {
    std::fprintf(stderr, "vireo-capture: COM could not be initialised\n");
    return kExitSetupFailed;
  }
  int status = 0;
  {
    // The scope releases the Capture's COM pointers and preview window before CoUninitialize.
    Capture capture(options, properties);
    status = capture.Run();
  }
  CoUninitialize();
  return status;
}
