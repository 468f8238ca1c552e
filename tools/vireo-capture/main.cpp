// vireo-capture: a DirectShow capture client. Lists the video input devices,
// creates one by its moniker, chooses the size through IAMStreamConfig,
// connects the capture pin to a sample grabber, runs the graph for a number
// of frames or seconds and writes the frames as PNG or BMP files, or as raw
// BGR24 to standard output. Reports progress, the frame rate, and the
// exposure and gain the camera uses (read through IVireo).
#include <dshow.h>
#include <objbase.h>
#include <png.h>
#include <qedit.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dshow/ivireo.h"
#include "tools/vireo-capture/property_script.h"
#include "vireo/com/com_ptr.h"
#include "vireo/testing/sim_camera.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Exit codes.
constexpr int kExitUsage = 2;
constexpr int kExitNoDevice = 3;
constexpr int kExitCannotStart = 4;
constexpr int kExitStreamFailed = 5;
constexpr int kExitSetupFailed = 6;

// Frames waiting to be written; a writer that falls further behind skips
// frames rather than holding up the stream.
constexpr size_t kMaxQueuedFrames = 6;

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) {
  g_interrupted.store(true);
}

enum class ImageFormat { kPng, kBmp, kRaw };

struct Options {
  bool list = false;
  std::string device;  // index or friendly name; empty = the first
  std::string size;    // 0 | 1 | 2 | WxH; empty = the size the device offers now
  long frames = 0;
  double seconds = 0;
  std::string output = "captures";
  ImageFormat format = ImageFormat::kPng;
  long every = 1;
  bool save = true;
  bool fast = false;
  bool unplugged = false;
};

void PrintUsage(std::FILE* out) {
  std::fprintf(
      out,
      "Usage: vireo-capture [options]\n"
      "Captures live video from a DirectShow video input device (such as the\n"
      "\"Torka K7Q 3.1M Camera\" filter) through a filter graph and writes the frames.\n"
      "\n"
      "  -l, --list             list the video input devices and exit\n"
      "  -d, --device N|NAME    device by list index or friendly name (default: the first)\n"
      "  -s, --size S           frame size: 0 (2048x1536), 1 (1024x768), 2 (640x480) or WxH;\n"
      "                         set through IAMStreamConfig (default: the device's current size)\n"
      "  -n, --frames N         stop after N frames\n"
      "  -t, --seconds S        stop after S seconds (default: 5 when -n is not given)\n"
      "  -o, --output DIR|-     folder for the frames (default: captures); '-' writes raw\n"
      "                         BGR24 frames, top row first, to standard output, e.g.\n"
      "                           vireo-capture -o - | ffplay -f rawvideo -pixel_format bgr24\n"
      "                             -video_size 1024x768 -\n"
      "  -f, --format png|bmp   file format (default: png)\n"
      "  -e, --every K          write every K-th frame only (default: 1)\n"
      "      --no-save          write nothing, only count and measure\n"
      "      --fast             simulated camera: deliver frames as fast as possible\n"
      "      --unplugged        simulated camera: unplug it first (shows the error path)\n"
      "  -h, --help             show this text\n");
  vireo::capture::PrintPropertyUsage(out);
  std::fprintf(
      out,
      "\n"
      "Progress goes to standard output, or to standard error with '-o -'. Ctrl-C stops\n"
      "the capture cleanly. Exit status: 0 done, 2 bad arguments, 3 no device, 4 the\n"
      "camera could not start, 5 the stream failed, 6 the graph could not be built.\n");
}

bool ParseLong(const char* text, long minimum, long* value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || parsed < minimum) return false;
  *value = parsed;
  return true;
}

// 0: go on; 1: done (help); 2: bad arguments.
int ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vireo-capture: %s needs a value (see --help)\n", arg.c_str());
        return nullptr;
      }
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      PrintUsage(stdout);
      return 1;
    } else if (arg == "-l" || arg == "--list") {
      options.list = true;
    } else if (arg == "--no-save") {
      options.save = false;
    } else if (arg == "--fast") {
      options.fast = true;
    } else if (arg == "--unplugged") {
      options.unplugged = true;
    } else if (arg == "-d" || arg == "--device" || arg == "-s" || arg == "--size" || arg == "-n" ||
               arg == "--frames" || arg == "-t" || arg == "--seconds" || arg == "-o" ||
               arg == "--output" || arg == "-f" || arg == "--format" || arg == "-e" ||
               arg == "--every") {
      const char* text = value();
      if (text == nullptr) return 2;
      if (arg == "-d" || arg == "--device") {
        options.device = text;
      } else if (arg == "-s" || arg == "--size") {
        options.size = text;
      } else if (arg == "-n" || arg == "--frames") {
        if (!ParseLong(text, 1, &options.frames)) {
          std::fprintf(stderr, "vireo-capture: --frames wants a positive number, not '%s'\n", text);
          return 2;
        }
      } else if (arg == "-t" || arg == "--seconds") {
        char* end = nullptr;
        options.seconds = std::strtod(text, &end);
        if (*text == '\0' || *end != '\0' || !(options.seconds > 0)) {
          std::fprintf(stderr, "vireo-capture: --seconds wants a positive number, not '%s'\n",
                       text);
          return 2;
        }
      } else if (arg == "-o" || arg == "--output") {
        options.output = text;
      } else if (arg == "-f" || arg == "--format") {
        const std::string format = text;
        if (format == "png") {
          options.format = ImageFormat::kPng;
        } else if (format == "bmp") {
          options.format = ImageFormat::kBmp;
        } else {
          std::fprintf(stderr, "vireo-capture: --format is png or bmp, not '%s'\n", text);
          return 2;
        }
      } else if (!ParseLong(text, 1, &options.every)) {
        std::fprintf(stderr, "vireo-capture: --every wants a positive number, not '%s'\n", text);
        return 2;
      }
    } else {
      std::fprintf(stderr, "vireo-capture: unknown argument '%s' (see --help)\n", arg.c_str());
      return 2;
    }
  }
  if (options.output == "-") options.format = ImageFormat::kRaw;
  if (options.frames == 0 && options.seconds == 0) options.seconds = 5;
  return 0;
}

using vireo::com::ComPtr;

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

std::string HexResult(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// ------------------------------------------------------------ devices

struct Device {
  std::string name;
  std::string clsid;
  ComPtr<IMoniker> moniker;
};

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

HRESULT ListDevices(std::vector<Device>& devices) {
  ComPtr<ICreateDevEnum> enumerator;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, NULL, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, enumerator.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IEnumMoniker> monikers;
  hr = enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0);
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

// ------------------------------------------------------------ frame writing

struct FrameGeometry {
  int width = 0;
  int height = 0;  // rows
  bool bottomUp = true;
  size_t Bytes() const { return static_cast<size_t>(width) * 3u * static_cast<size_t>(height); }
  // Row r of the picture (0 = top) inside the buffer.
  const BYTE* Row(const BYTE* image, int r) const {
    const int stored = bottomUp ? height - 1 - r : r;
    return image + static_cast<size_t>(stored) * static_cast<size_t>(width) * 3u;
  }
};

bool WritePng(const fs::path& path, const FrameGeometry& geometry, const BYTE* image) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = png != nullptr && info != nullptr;
  if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;
  if (ok) {
    png_init_io(png, file);
    // Speed over size: frames arrive several times a second.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, geometry.width, geometry.height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int r = 0; r < geometry.height; ++r) {
      png_write_row(png, const_cast<png_bytep>(geometry.Row(image, r)));
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && ok;
}

void PutLe16(std::vector<BYTE>& out, unsigned value) {
  out.push_back(static_cast<BYTE>(value));
  out.push_back(static_cast<BYTE>(value >> 8));
}
void PutLe32(std::vector<BYTE>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

bool WriteBmp(const fs::path& path, const FrameGeometry& geometry, const BYTE* image) {
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(geometry.width) * 3u + 3u) & ~3u;
  const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(geometry.height);
  std::vector<BYTE> header;
  header.push_back('B');
  header.push_back('M');
  PutLe32(header, 14 + 40 + imageBytes);
  PutLe32(header, 0);
  PutLe32(header, 14 + 40);
  PutLe32(header, 40);
  PutLe32(header, static_cast<std::uint32_t>(geometry.width));
  PutLe32(header, static_cast<std::uint32_t>(geometry.height));  // bottom-up
  PutLe16(header, 1);
  PutLe16(header, 24);
  PutLe32(header, 0);  // BI_RGB
  PutLe32(header, imageBytes);
  for (int i = 0; i < 4; ++i) PutLe32(header, 0);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  const BYTE padding[3] = {0, 0, 0};
  const size_t pad = rowBytes - static_cast<size_t>(geometry.width) * 3u;
  // A BMP stores the bottom row first.
  for (int r = geometry.height - 1; ok && r >= 0; --r) {
    ok = std::fwrite(geometry.Row(image, r), 1, static_cast<size_t>(geometry.width) * 3u, file) ==
             static_cast<size_t>(geometry.width) * 3u &&
         std::fwrite(padding, 1, pad, file) == pad;
  }
  return std::fclose(file) == 0 && ok;
}

bool WriteRaw(std::FILE* out, const FrameGeometry& geometry, const BYTE* image) {
  for (int r = 0; r < geometry.height; ++r) {
    const size_t bytes = static_cast<size_t>(geometry.width) * 3u;
    if (std::fwrite(geometry.Row(image, r), 1, bytes, out) != bytes) return false;
  }
  return std::fflush(out) == 0;
}

// Writes queued frames on its own thread, so the streaming thread only
// copies each frame once.
class FrameWriter {
 public:
  FrameWriter(const Options& options, const FrameGeometry& geometry)
      : options_(options), geometry_(geometry), thread_([this] { Run(); }) {}
  ~FrameWriter() { Finish(); }

  // Streaming thread: copies the frame into the queue, or counts it as
  // skipped when the writer is too far behind.
  void Offer(long number, const BYTE* data, size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (failed_ || queue_.size() >= kMaxQueuedFrames || bytes < geometry_.Bytes()) {
      ++skipped_;
      return;
    }
    std::vector<BYTE> buffer;
    if (!spare_.empty()) {
      buffer = std::move(spare_.back());
      spare_.pop_back();
    }
    buffer.assign(data, data + geometry_.Bytes());
    queue_.push_back({number, std::move(buffer)});
    lock.unlock();
    wake_.notify_one();
  }

  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  long Written() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
  }
  long Skipped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return skipped_;
  }
  bool Failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }
  std::string LastFile() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastFile_;
  }

 private:
  struct Frame {
    long number;
    std::vector<BYTE> data;
  };

  void Run() {
    for (;;) {
      Frame frame;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return done_ || !queue_.empty(); });
        if (queue_.empty()) return;
        frame = std::move(queue_.front());
        queue_.pop_front();
      }
      bool ok = true;
      std::string file;
      if (options_.format == ImageFormat::kRaw) {
        ok = WriteRaw(stdout, geometry_, frame.data.data());
      } else {
        char name[64];
        std::snprintf(name, sizeof(name), "frame-%06ld.%s", frame.number,
                      options_.format == ImageFormat::kPng ? "png" : "bmp");
        const fs::path path = fs::path(options_.output) / name;
        ok = options_.format == ImageFormat::kPng ? WritePng(path, geometry_, frame.data.data())
                                                  : WriteBmp(path, geometry_, frame.data.data());
        file = path.string();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      if (ok) {
        ++written_;
        if (!file.empty()) lastFile_ = file;
      } else if (!failed_) {
        failed_ = true;
        if (options_.format == ImageFormat::kRaw) {
          std::fprintf(stderr,
                       "vireo-capture: standard output was closed; frames are no longer written\n");
        } else {
          std::fprintf(stderr, "vireo-capture: could not write %s\n", file.c_str());
        }
      }
      spare_.push_back(std::move(frame.data));
    }
  }

  const Options& options_;
  const FrameGeometry geometry_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Frame> queue_;
  std::vector<std::vector<BYTE>> spare_;
  long written_ = 0;
  long skipped_ = 0;
  bool failed_ = false;
  bool done_ = false;
  std::string lastFile_;
  std::thread thread_;
};

// ------------------------------------------------------------ sample callback

// Runs on the filter's streaming thread for every delivered sample.
class FrameCounter final : public ISampleGrabberCB {
 public:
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
  // Lives on main's stack, longer than the graph.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
    const Clock::time_point now = Clock::now();
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    const bool stamped = SUCCEEDED(sample->GetTime(&start, &end));
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG length = sample->GetActualDataLength();

    std::lock_guard<std::mutex> lock(mutex_);
    // Samples that come while the graph is being stopped are not taken.
    if (options_.frames > 0 && frames_ >= options_.frames) return S_OK;
    const long number = ++frames_;
    if (number == 1) {
      first_ = now;
      if (!stamped || start != 0) stampsContiguous_ = false;
    } else if (!stamped || start != lastEnd_) {
      stampsContiguous_ = false;
    }
    last_ = now;
    lastEnd_ = end;
    if (writer_ != nullptr && data != nullptr && (number - 1) % options_.every == 0) {
      writer_->Offer(number, data, static_cast<size_t>(std::max<LONG>(length, 0)));
    }
    return S_OK;
  }
  STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }

  struct Figures {
    long frames = 0;
    double seconds = 0;  // first to last sample
    REFERENCE_TIME streamEnd = 0;
    bool stampsContiguous = true;
  };
  Figures Read() {
    std::lock_guard<std::mutex> lock(mutex_);
    Figures figures;
    figures.frames = frames_;
    if (frames_ > 1) {
      figures.seconds = std::chrono::duration<double>(last_ - first_).count();
    }
    figures.streamEnd = lastEnd_;
    figures.stampsContiguous = stampsContiguous_;
    return figures;
  }

 private:
  const Options& options_;
  FrameWriter* const writer_;
  std::mutex mutex_;
  long frames_ = 0;
  Clock::time_point first_;
  Clock::time_point last_;
  REFERENCE_TIME lastEnd_ = 0;
  bool stampsContiguous_ = true;
};

// ------------------------------------------------------------ graph helpers

// What a media type handed out by a pin or filter owns: the format block
// and a reference, both released here; a task-allocated type also goes.
void FreeFormatBlock(AM_MEDIA_TYPE& type) {
  if (type.pbFormat != nullptr) CoTaskMemFree(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  if (type.pUnk != nullptr) type.pUnk->Release();
  type.pUnk = nullptr;
}
void FreeTaskMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  FreeFormatBlock(*type);
  CoTaskMemFree(type);
}

std::optional<int> SizeIndexFromText(const std::string& text) {
  if (text == "0" || text == "2048x1536") return 0;
  if (text == "1" || text == "1024x768") return 1;
  if (text == "2" || text == "640x480") return 2;
  return std::nullopt;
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
    if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) continue;
    ComPtr<IKsPropertySet> properties;
    if (FAILED(pin->QueryInterface(IID_IKsPropertySet, properties.PutVoid()))) continue;
    GUID category = GUID_NULL;
    DWORD returned = 0;
    if (SUCCEEDED(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, NULL, 0, &category,
                                  sizeof(category), &returned)) &&
        category == PIN_CATEGORY_CAPTURE) {
      return pin;
    }
  }
  return {};
}

// Chooses the size through IAMStreamConfig: the capability of that size.
bool SelectSize(IPin* pin, int index) {
  ComPtr<IAMStreamConfig> config;
  if (FAILED(pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid()))) {
    std::fprintf(stderr, "vireo-capture: the capture pin has no IAMStreamConfig\n");
    return false;
  }
  int count = 0;
  int capsSize = 0;
  config->GetNumberOfCapabilities(&count, &capsSize);
  if (index >= count || capsSize != sizeof(VIDEO_STREAM_CONFIG_CAPS)) {
    std::fprintf(stderr, "vireo-capture: the device offers no size %d\n", index);
    return false;
  }
  AM_MEDIA_TYPE* type = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps;
  HRESULT hr = config->GetStreamCaps(index, &type, reinterpret_cast<BYTE*>(&caps));
  if (hr != S_OK || type == nullptr) {
    std::fprintf(stderr, "vireo-capture: GetStreamCaps(%d) failed (%s)\n", index,
                 HexResult(hr).c_str());
    return false;
  }
  hr = config->SetFormat(type);
  FreeTaskMediaType(type);
  if (FAILED(hr)) {
    std::fprintf(stderr, "vireo-capture: SetFormat failed (%s)\n", HexResult(hr).c_str());
    return false;
  }
  return true;
}

// The sensor's frame period for the stamps the filter puts on its samples.
double SamplePeriodMs(REFERENCE_TIME streamEnd, long frames) {
  return frames > 0 ? static_cast<double>(streamEnd) / 10000.0 / static_cast<double>(frames) : 0;
}

struct CameraReadout {
  BOOL autoExposure = 0;
  BYTE target = 0;
  WORD exposure = 0;
  WORD gain = 0;
  DWORD rowTime = 0;
};

CameraReadout ReadCamera(IVireo* vireo) {
  CameraReadout readout;
  if (vireo != nullptr) {
    vireo->GetExposure(&readout.autoExposure, &readout.target, &readout.exposure, &readout.gain);
    vireo->GetRowTime(&readout.rowTime);
  }
  return readout;
}

std::string DescribeCamera(const CameraReadout& r) {
  char text[160];
  std::snprintf(text, sizeof(text), "exposure %u rows (%.1f ms, %s), gain %u",
                static_cast<unsigned>(r.exposure),
                static_cast<double>(r.exposure) * static_cast<double>(r.rowTime) / 1000.0,
                r.autoExposure ? "auto" : "manual", static_cast<unsigned>(r.gain));
  return text;
}

// ------------------------------------------------------------ the capture

int Capture(const Options& options, const vireo::capture::PropertyOptions& properties) {
  std::FILE* progress = options.format == ImageFormat::kRaw ? stderr : stdout;

  std::vector<Device> devices;
  HRESULT hr = ListDevices(devices);
  if (FAILED(hr)) {
    std::fprintf(stderr, "vireo-capture: the device enumerator is not available (%s)\n",
                 HexResult(hr).c_str());
    return kExitSetupFailed;
  }
  if (options.list) {
    if (devices.empty()) {
      std::printf("No video input devices are registered.\n");
      return kExitNoDevice;
    }
    std::printf("Video input devices:\n");
    for (size_t i = 0; i < devices.size(); ++i) {
      std::printf("  %zu: %s  %s\n", i, devices[i].name.c_str(), devices[i].clsid.c_str());
    }
    return 0;
  }
  if (devices.empty()) {
    std::fprintf(stderr,
                 "vireo-capture: no video input device is registered (register the capture "
                 "filter first, e.g. 'regsvr Vireo.ax')\n");
    return kExitNoDevice;
  }
  Device* device = &devices[0];
  if (!options.device.empty()) {
    long index = -1;
    device = nullptr;
    if (ParseLong(options.device.c_str(), 0, &index) &&
        static_cast<size_t>(index) < devices.size()) {
      device = &devices[static_cast<size_t>(index)];
    }
    for (Device& candidate : devices) {
      if (device == nullptr && candidate.name == options.device) device = &candidate;
    }
    if (device == nullptr) {
      std::fprintf(stderr, "vireo-capture: no video input device '%s' (see --list)\n",
                   options.device.c_str());
      return kExitNoDevice;
    }
  }

  ComPtr<IBaseFilter> source;
  hr = device->moniker->BindToObject(NULL, NULL, IID_IBaseFilter, source.PutVoid());
  if (FAILED(hr)) {
    std::fprintf(stderr, "vireo-capture: the device '%s' could not be created (%s)\n",
                 device->name.c_str(), HexResult(hr).c_str());
    return kExitNoDevice;
  }
  ComPtr<IVireo> vireo;
  source->QueryInterface(IID_IVireo, vireo.PutVoid());

  ComPtr<IGraphBuilder> graph;
  hr = CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                        graph.PutVoid());
  if (FAILED(hr)) {
    std::fprintf(stderr, "vireo-capture: no filter graph (%s)\n", HexResult(hr).c_str());
    return kExitSetupFailed;
  }
  if (FAILED(hr = graph->AddFilter(source.Get(), L"Capture"))) {
    std::fprintf(stderr, "vireo-capture: AddFilter failed (%s)\n", HexResult(hr).c_str());
    return kExitSetupFailed;
  }
  ComPtr<IPin> capturePin = FindCapturePin(source.Get());
  if (!capturePin) {
    std::fprintf(stderr, "vireo-capture: '%s' has no capture output pin\n", device->name.c_str());
    return kExitSetupFailed;
  }
  if (!options.size.empty()) {
    const std::optional<int> index = SizeIndexFromText(options.size);
    if (!index) {
      std::fprintf(stderr, "vireo-capture: --size is 0, 1, 2, 2048x1536, 1024x768 or 640x480\n");
      return kExitUsage;
    }
    if (!SelectSize(capturePin.Get(), *index)) return kExitSetupFailed;
  }

  ComPtr<IBaseFilter> grabberFilter;
  ComPtr<ISampleGrabber> grabber;
  hr = CoCreateInstance(CLSID_SampleGrabber, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        grabberFilter.PutVoid());
  if (SUCCEEDED(hr)) hr = grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.PutVoid());
  if (FAILED(hr)) {
    std::fprintf(stderr, "vireo-capture: no sample grabber (%s)\n", HexResult(hr).c_str());
    return kExitSetupFailed;
  }
  AM_MEDIA_TYPE wanted;
  std::memset(&wanted, 0, sizeof(wanted));
  wanted.majortype = MEDIATYPE_Video;
  wanted.subtype = MEDIASUBTYPE_RGB24;
  grabber->SetMediaType(&wanted);
  graph->AddFilter(grabberFilter.Get(), L"Grabber");
  ComPtr<IPin> grabberPin;
  grabberFilter->FindPin(L"In", grabberPin.Put());
  if (!grabberPin || FAILED(hr = graph->Connect(capturePin.Get(), grabberPin.Get()))) {
    std::fprintf(stderr, "vireo-capture: the capture pin could not be connected (%s)\n",
                 HexResult(hr).c_str());
    return kExitSetupFailed;
  }

  AM_MEDIA_TYPE connected;
  std::memset(&connected, 0, sizeof(connected));
  FrameGeometry geometry;
  if (SUCCEEDED(grabber->GetConnectedMediaType(&connected)) && connected.pbFormat != nullptr &&
      connected.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const BITMAPINFOHEADER& header =
        reinterpret_cast<const VIDEOINFOHEADER*>(connected.pbFormat)->bmiHeader;
    geometry.width = header.biWidth;
    geometry.height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    geometry.bottomUp = header.biHeight > 0;
  }
  FreeFormatBlock(connected);
  if (geometry.width <= 0 || geometry.height <= 0) {
    std::fprintf(stderr, "vireo-capture: the connection has no video format\n");
    return kExitSetupFailed;
  }

  std::optional<FrameWriter> writer;
  if (options.save) {
    if (options.format != ImageFormat::kRaw) {
      std::error_code error;
      fs::create_directories(options.output, error);
      if (error) {
        std::fprintf(stderr, "vireo-capture: cannot create %s: %s\n", options.output.c_str(),
                     error.message().c_str());
        return kExitSetupFailed;
      }
    }
    writer.emplace(options, geometry);
  }
  FrameCounter counter(options, writer ? &*writer : nullptr);

  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  graph->QueryInterface(IID_IMediaControl, control.PutVoid());
  graph->QueryInterface(IID_IMediaEvent, events.PutVoid());
  if (!control || !events) {
    std::fprintf(stderr, "vireo-capture: the graph offers no control\n");
    return kExitSetupFailed;
  }

  std::fprintf(progress, "Capturing from %s at %dx%d", device->name.c_str(), geometry.width,
               geometry.height);
  if (options.frames > 0) std::fprintf(progress, ", %ld frames", options.frames);
  if (options.seconds > 0) std::fprintf(progress, ", %.1f s", options.seconds);
  std::fprintf(progress, " (Ctrl-C stops)\n");
  std::fflush(progress);

  grabber->SetCallback(&counter, 0);
  const std::clock_t cpuStart = std::clock();
  const Clock::time_point started = Clock::now();
  hr = control->Run();
  if (FAILED(hr)) {
    grabber->SetCallback(nullptr, 0);
    std::fprintf(stderr, "vireo-capture: the camera could not be started (%s); is it attached?\n",
                 HexResult(hr).c_str());
    control->Stop();
    return kExitCannotStart;
  }

  int status = 0;
  if (properties.enabled &&
      vireo::capture::RunPropertyScript(source.Get(), capturePin.Get(), properties, progress) != 0) {
    status = kExitUsage;
  }
  Clock::time_point nextReport = Clock::now() + std::chrono::seconds(1);
  for (;;) {
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    if (events->GetEvent(&code, &param1, &param2, 100) == S_OK) {
      events->FreeEventParams(code, param1, param2);
      if (code == EC_ERRORABORT) {
        std::fprintf(stderr,
                     "\nvireo-capture: the stream stopped with an error (%s); was the "
                     "camera unplugged?\n",
                     HexResult(static_cast<HRESULT>(param1)).c_str());
        status = kExitStreamFailed;
        break;
      }
      if (code == EC_COMPLETE) {
        std::fprintf(progress, "\nThe stream ended.\n");
        break;
      }
    }
    const FrameCounter::Figures figures = counter.Read();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    if (g_interrupted.load()) {
      std::fprintf(progress, "\nInterrupted.\n");
      break;
    }
    if (options.frames > 0 && figures.frames >= options.frames) break;
    if (options.seconds > 0 && elapsed >= options.seconds) break;
    if (Clock::now() >= nextReport) {
      nextReport += std::chrono::seconds(1);
      const double fps =
          figures.seconds > 0 ? static_cast<double>(figures.frames - 1) / figures.seconds : 0;
      std::fprintf(progress, "  %5.1f s  frame %5ld  %5.2f fps  %s\n", elapsed, figures.frames, fps,
                   DescribeCamera(ReadCamera(vireo.Get())).c_str());
      std::fflush(progress);
    }
  }
  const CameraReadout camera = ReadCamera(vireo.Get());
  control->Stop();
  const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  grabber->SetCallback(nullptr, 0);
  if (writer) writer->Finish();

  const FrameCounter::Figures figures = counter.Read();
  const double fps =
      figures.seconds > 0 ? static_cast<double>(figures.frames - 1) / figures.seconds : 0;
  std::fprintf(progress, "\nCaptured %ld frames of %dx%d", figures.frames, geometry.width,
               geometry.height);
  if (figures.frames > 1) {
    std::fprintf(progress, " in %.2f s: %.2f frames per second", figures.seconds, fps);
  }
  std::fprintf(progress, "\n");
  if (figures.frames > 0) {
    std::fprintf(progress, "Sample time stamps: %.1f ms per frame, %s\n",
                 SamplePeriodMs(figures.streamEnd, figures.frames),
                 figures.stampsContiguous ? "contiguous from 0" : "NOT contiguous");
    std::fprintf(progress, "Camera: %s, row time %u us\n", DescribeCamera(camera).c_str(),
                 static_cast<unsigned>(camera.rowTime));
    std::fprintf(progress,
                 "CPU per frame: %.1f ms for the whole process (the simulated camera's rendering "
                 "%s)\n",
                 cpuSeconds * 1000.0 / static_cast<double>(figures.frames),
                 writer ? "and the file writing included" : "included, nothing written");
  }
  if (writer) {
    if (options.format == ImageFormat::kRaw) {
      std::fprintf(progress, "Wrote %ld frames to standard output", writer->Written());
    } else {
      std::fprintf(progress, "Wrote %ld frames to %s (last: %s)", writer->Written(),
                   options.output.c_str(), writer->LastFile().c_str());
    }
    if (writer->Skipped() > 0) {
      std::fprintf(progress, "; %ld frames not written (the writer fell behind)",
                   writer->Skipped());
    }
    std::fprintf(progress, "\n");
    if (writer->Failed() && status == 0) status = kExitStreamFailed;
  }
  if (figures.frames == 0 && status == 0) {
    std::fprintf(stderr, "vireo-capture: no frame arrived\n");
    status = kExitStreamFailed;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  vireo::capture::PropertyOptions properties;
  if (!vireo::capture::TakePropertyOptions(argc, argv, properties)) return kExitUsage;
  Options options;
  const int parsed = ParseArguments(argc, argv, options);
  if (parsed == 1) return 0;
  if (parsed != 0) return kExitUsage;

  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  // A reader that goes away (ffplay closed) must not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  // The simulated camera behind the driver; a real camera has no such
  // controls.
  vireo::sim::SimCamera& camera = vireo::sim::SimCamera::Default();
  if (options.fast) camera.SetPacing(vireo::sim::Pacing::kAsFastAsPossible);
  if (options.unplugged) camera.Unplug();

  if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED))) {
    std::fprintf(stderr, "vireo-capture: COM could not be initialised\n");
    return kExitSetupFailed;
  }
  const int status = Capture(options, properties);
  CoUninitialize();
  return status;
}
