// End-to-end capture benchmark: the simulated camera (replaying pre-rendered
// frames as fast as reads wait for them) → the capture filter Vireo.ax in a
// filter graph, built as a capture application builds it (the module
// registered, the filter created through COM, the size chosen through
// IAMStreamConfig, its pin connected to the sample grabber) → samples handed
// to the application's callback. At each size, on one processor and on all.
//
// CPU per frame counts every thread of the process but two: the simulated
// camera's own thread (a real camera does that work in its hardware; it is
// reported apart as sim_ms) and the benchmark's thread, which only sleeps
// until the frames are in. stream_ms is the filter's streaming thread (it
// reads, runs the pipeline's share of the calling thread and delivers);
// other_ms every other thread (the reader, the pipeline's band threads, the
// graph's own).
//
// Baselines in the same run, same size, same processors, same settings, run
// just before each capture: "grab" is the camera core's GrabFrame without
// DirectShow (frame acquisition and pipeline), "pipeline" is ProcessFrame
// alone on a frame the camera delivered. The capture's counters split its
// CPU per frame into pipeline_ms (the pipeline alone), acquire_ms (grab −
// pipeline) and deliver_ms (capture − grab), from the baselines' medians,
// and give the capture against each baseline (x_pipeline, x_grab). The
// parts are differences of separate runs: a part far below a run's noise
// (delivery, no copy) can come out slightly negative.
//
// Five repetitions by default (--benchmark_repetitions=N to change); the
// summary uses the medians.
#include <benchmark/benchmark.h>
#include <dshow.h>
#include <objbase.h>
#include <qedit.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "camera/camera_core.h"
#include "dshow/ivireo.h"
#include "imaging/image_pipeline.h"
#include "imaging/win32_adapters.h"
#include "vireo/com/com_ptr.h"
#include "vireo/testing/platform_testing.h"
#include "vireo/testing/sim_camera.h"

namespace {

using vireo::com::ComPtr;
using vireo::sim::SimCamera;

constexpr int kWarmUpFrames = 30;

int Frames(ResolutionMode size) {
  return size == kResolution2048x1536 ? 120 : size == kResolution1024x768 ? 300 : 600;
}

std::string Dims(ResolutionMode size) {
  return std::to_string(ResolutionWidth(size)) + "x" + std::to_string(ResolutionHeight(size));
}

pid_t CurrentTid() {
  return static_cast<pid_t>(gettid());
}

// CPU time of any thread of this process, by its kernel thread id (the
// per-thread CPU clock the C library builds for pthread_getcpuclockid).
double ThreadCpuSeconds(pid_t tid) {
  const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return 0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::set<pid_t> ThreadsOfProcess() {
  std::set<pid_t> threads;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    threads.insert(static_cast<pid_t>(std::atoi(entry.path().filename().c_str())));
  }
  return threads;
}

// The simulated camera's own thread: it starts with the first open of the
// device, which this does before anything else runs.
pid_t SimCameraThread() {
  static const pid_t tid = [] {
    const std::set<pid_t> before = ThreadsOfProcess();
    HANDLE device = CreateFileA("\\\\.\\qx71v-0", GENERIC_READ | GENERIC_WRITE, 0, NULL,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL);
    if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
    pid_t found = 0;
    int started = 0;
    for (pid_t t : ThreadsOfProcess()) {
      if (before.count(t) == 0) {
        found = t;
        ++started;
      }
    }
    return started == 1 ? found : 0;
  }();
  return tid;
}

// CPU per frame of each baseline run so far, by name ("grab/640x480/cpus:1").
std::map<std::string, std::vector<double>>& BaselineRuns() {
  static std::map<std::string, std::vector<double>> runs;
  return runs;
}

// The median of a baseline's runs so far; 0 when it has none.
double BaselineMedian(const std::string& name) {
  const auto found = BaselineRuns().find(name);
  if (found == BaselineRuns().end() || found->second.empty()) return 0;
  std::vector<double> values = found->second;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Tail(ResolutionMode size, unsigned processors) {
  return Dims(size) + "/cpus:" + std::to_string(processors);
}

void PrepareCamera(unsigned processors) {
  SimCamera& sim = SimCamera::Default();
  sim.Reset();
  sim.SetPacing(vireo::sim::Pacing::kAsFastAsPossible);
  sim.SetNoise(false);
  vireo::testing::SetProcessorCountOverride(processors);
}

// Counts samples on the streaming thread and wakes the benchmark's thread
// only when the frames it waits for are all in.
class SampleCounter final : public ISampleGrabberCB {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
      *ppv = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
    streamThread_.store(CurrentTid(), std::memory_order_relaxed);
    const bool sized = sample->GetActualDataLength() == expectedBytes_;
    const long count = count_.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (!sized) wrongSize_.fetch_add(1, std::memory_order_relaxed);
    if (count >= target_.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(mutex_);
      arrived_.notify_all();
    }
    return S_OK;
  }

  void Expect(LONG bytes) { expectedBytes_ = bytes; }
  // Waits (up to a minute) until `count` samples have arrived in all.
  bool WaitFor(long count) {
    target_.store(count, std::memory_order_release);
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(60),
                             [&] { return count_.load(std::memory_order_acquire) >= count; });
  }
  long Count() const { return count_.load(std::memory_order_acquire); }
  long WrongSize() const { return wrongSize_.load(std::memory_order_relaxed); }
  pid_t StreamThread() const { return streamThread_.load(std::memory_order_relaxed); }

 private:
  LONG expectedBytes_ = 0;
  std::atomic<long> count_{0};
  std::atomic<long> target_{1};
  std::atomic<long> wrongSize_{0};
  std::atomic<pid_t> streamThread_{0};
  std::mutex mutex_;
  std::condition_variable arrived_;
};

// The filter, at one size, in a running graph that ends in the sample
// grabber; everything released in reverse order.
struct CaptureGraph {
  ComPtr<IBaseFilter> filter;
  ComPtr<IPin> pin;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> grabberFilter;
  ComPtr<ISampleGrabber> grabber;
  ComPtr<IMediaControl> control;

  ~CaptureGraph() {
    if (control) control->Stop();
  }

  // Empty on success, else what failed.
  std::string Build(ResolutionMode size, SampleCounter& counter) {
    if (FAILED(CoCreateInstance(CLSID_Vireo, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                filter.PutVoid()))) {
      return "no capture filter";
    }
    if (FAILED(filter->FindPin(L"Out", pin.Put()))) return "no output pin";
    ComPtr<IAMStreamConfig> config;
    if (FAILED(pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid())))
      return "no stream config";
    AM_MEDIA_TYPE* type = nullptr;
    if (config->GetStreamCaps(static_cast<int>(size), &type, nullptr) != S_OK) return "no caps";
    const HRESULT formatResult = config->SetFormat(type);
    CoTaskMemFree(type->pbFormat);
    if (type->pUnk != nullptr) type->pUnk->Release();
    CoTaskMemFree(type);
    if (FAILED(formatResult)) return "size refused";
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.PutVoid())) ||
        FAILED(graph->AddFilter(filter.Get(), L"Capture"))) {
      return "no graph";
    }
    if (FAILED(CoCreateInstance(CLSID_SampleGrabber, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                grabberFilter.PutVoid())) ||
        FAILED(grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.PutVoid())) ||
        FAILED(graph->AddFilter(grabberFilter.Get(), L"Grabber"))) {
      return "no sample grabber";
    }
    counter.Expect(3 * ResolutionWidth(size) * ResolutionHeight(size));
    if (FAILED(grabber->SetCallback(&counter, 0))) return "callback refused";
    ComPtr<IPin> input;
    if (FAILED(grabberFilter->FindPin(L"In", input.Put())) ||
        FAILED(graph->Connect(pin.Get(), input.Get()))) {
      return "cannot connect";
    }
    if (FAILED(graph->QueryInterface(IID_IMediaControl, control.PutVoid()))) return "no control";
    return {};
  }
};

void Capture(benchmark::State& state, ResolutionMode size, unsigned processors) {
  const pid_t sim = SimCameraThread();
  if (sim == 0) {
    state.SkipWithError("cannot tell the simulated camera's thread");
    return;
  }
  PrepareCamera(processors);
  SampleCounter counter;
  double processCpu = 0, simCpu = 0, mainCpu = 0, streamCpu = 0;
  long frames = 0;
  {
    CaptureGraph capture;
    const std::string failure = capture.Build(size, counter);
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
    if (FAILED(capture.control->Run()) || !counter.WaitFor(kWarmUpFrames)) {
      state.SkipWithError("the stream did not start");
      return;
    }
    const pid_t stream = counter.StreamThread();
    const pid_t self = CurrentTid();
    long start = 0;
    while (state.KeepRunningBatch(state.max_iterations)) {
      start = counter.Count();
      const double process0 = ProcessCpuSeconds(), sim0 = ThreadCpuSeconds(sim),
                   main0 = ThreadCpuSeconds(self), stream0 = ThreadCpuSeconds(stream);
      if (!counter.WaitFor(start + static_cast<long>(state.max_iterations))) {
        state.SkipWithError("the stream stopped");
        return;
      }
      frames = counter.Count() - start;
      processCpu = ProcessCpuSeconds() - process0;
      simCpu = ThreadCpuSeconds(sim) - sim0;
      mainCpu = ThreadCpuSeconds(self) - main0;
      streamCpu = ThreadCpuSeconds(stream) - stream0;
    }
    if (counter.WrongSize() != 0) {
      state.SkipWithError("a sample of the wrong size");
      return;
    }
  }
  vireo::testing::SetProcessorCountOverride(0);
  const double n = static_cast<double>(frames);
  const double total = processCpu - simCpu - mainCpu;
  state.counters["fps"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_frame"] = total * 1e3 / n;
  state.counters["stream_ms"] = streamCpu * 1e3 / n;
  state.counters["other_ms"] = (total - streamCpu) * 1e3 / n;
  state.counters["sim_ms"] = simCpu * 1e3 / n;
  // The parts, against the baselines that ran before at this size.
  const std::string tail = Tail(size, processors);
  const double grabMs = BaselineMedian("grab/" + tail);
  const double pipelineMs = BaselineMedian("pipeline/" + tail);
  if (grabMs > 0 && pipelineMs > 0) {
    const double captureMs = total * 1e3 / n;
    state.counters["pipeline_ms"] = pipelineMs;
    state.counters["acquire_ms"] = grabMs - pipelineMs;
    state.counters["deliver_ms"] = captureMs - grabMs;
    state.counters["x_pipeline"] = captureMs / pipelineMs;
    state.counters["x_grab"] = captureMs / grabMs;
  }
}

// A frame as the camera delivers it at each size, settled by automatic
// exposure, for the pipeline alone.
std::map<ResolutionMode, std::vector<BYTE>>& DeliveredFrames() {
  static std::map<ResolutionMode, std::vector<BYTE>> frames;
  return frames;
}

void Grab(benchmark::State& state, ResolutionMode size, unsigned processors) {
  const pid_t sim = SimCameraThread();
  if (sim == 0) {
    state.SkipWithError("cannot tell the simulated camera's thread");
    return;
  }
  const int W = ResolutionWidth(size);
  const int H = ResolutionHeight(size);
  PrepareCamera(processors);
  // As the filter makes its camera object: the pipeline over all processors.
  ImagePipelineOptions options;
  options.threadCount = vireo::imaging::ProcessorCount();
  auto core = std::make_unique<CameraCore>(kFilterModuleProfile, options);
  core->Settings().eVireoSize = size;
  std::vector<BYTE> out(3u * W * H);
  auto grabOne = [&] {
    int result = 0;
    while (result == 0) result = core->GrabFrame(out.data(), W, H, NULL);
    return result == 1;
  };
  if (core->OpenCamera() == nullptr || !core->StartStreaming()) {
    state.SkipWithError("the camera did not start");
    return;
  }
  for (int i = 0; i < kWarmUpFrames; ++i) {
    if (!grabOne()) {
      state.SkipWithError("the stream failed");
      return;
    }
  }
  if (DeliveredFrames().count(size) == 0 && core->Grabber().NodeBuffer(0) != nullptr) {
    const BYTE* raw = core->Grabber().NodeBuffer(0);
    DeliveredFrames()[size].assign(raw, raw + static_cast<size_t>(W) * H);
  }
  const double process0 = ProcessCpuSeconds(), sim0 = ThreadCpuSeconds(sim);
  for (auto _ : state) {
    if (!grabOne()) {
      state.SkipWithError("the stream failed");
      break;
    }
  }
  const double total = (ProcessCpuSeconds() - process0) - (ThreadCpuSeconds(sim) - sim0);
  core->CloseCamera();
  core.reset();
  vireo::testing::SetProcessorCountOverride(0);
  const double n = static_cast<double>(state.iterations());
  state.counters["fps"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_frame"] = total * 1e3 / n;
  BaselineRuns()["grab/" + Tail(size, processors)].push_back(total * 1e3 / n);
}

class NullSink final : public ExposureSink {
 public:
  void WriteAnalogGain(WORD) override {}
  void WriteExposure(WORD) override {}
};

void Pipeline(benchmark::State& state, ResolutionMode size, unsigned processors) {
  const int W = ResolutionWidth(size);
  const int H = ResolutionHeight(size);
  const auto delivered = DeliveredFrames().find(size);
  if (delivered == DeliveredFrames().end()) {
    state.SkipWithError("run the grab of this size first");
    return;
  }
  std::vector<BYTE> raw = delivered->second;
  std::vector<BYTE> out(3u * W * H);
  CameraSettings settings;  // the defaults the capture ran with
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  double cpu = 0;
  {
    CriticalSectionLock lock(&section);
    NullSink sink;
    ImagePipeline pipeline(settings, lock, sink, 100, {processors, TRUE});
    pipeline.UpdateExposureTiming(size);
    for (int i = 0; i < kWarmUpFrames; ++i) pipeline.ProcessFrame(raw.data(), out.data(), W, H);
    const double process0 = ProcessCpuSeconds();
    for (auto _ : state) {
      pipeline.ProcessFrame(raw.data(), out.data(), W, H);
      benchmark::ClobberMemory();
    }
    cpu = ProcessCpuSeconds() - process0;
  }
  DeleteCriticalSection(&section);
  const double n = static_cast<double>(state.iterations());
  state.counters["fps"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_frame"] = cpu * 1e3 / n;
  BaselineRuns()["pipeline/" + Tail(size, processors)].push_back(cpu * 1e3 / n);
}

// Console output, then per size and processor count the capture's CPU per
// frame split into its parts, from the medians of the repetitions.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) {
        ++failedRuns_;
        continue;
      }
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && run.run_type != Run::RT_Iteration) continue;
      Figures& figures = figures_[run.run_name.function_name];
      if (figures.fromMedian && !median) continue;
      figures.fromMedian = median;
      for (const char* name : {"fps", "cpu_ms_per_frame", "sim_ms", "acquire_ms", "pipeline_ms",
                               "deliver_ms", "x_pipeline", "x_grab"}) {
        const auto found = run.counters.find(name);
        if (found != run.counters.end()) figures.values[name] = found->second.value;
      }
    }
  }
  int FailedRuns() const { return failedRuns_; }
  int Captures() const {
    int captures = 0;
    for (const auto& entry : figures_) captures += entry.first.compare(0, 8, "capture/") == 0;
    return captures;
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nCPU ms per frame (medians): capture = acquisition + pipeline + delivery\n");
    std::printf("%-22s %8s %9s %12s %9s %9s %8s %11s %9s\n", "", "fps", "capture", "acquisition",
                "pipeline", "delivery", "sim", "x pipeline", "x grab");
    for (const auto& [name, figures] : figures_) {
      if (name.compare(0, 8, "capture/") != 0) continue;
      std::printf("%-22s %8.0f %9.3f %12.3f %9.3f %9.3f %8.3f %10.2fx %8.2fx\n",
                  name.substr(8).c_str(), figures.Get("fps"), figures.Get("cpu_ms_per_frame"),
                  figures.Get("acquire_ms"), figures.Get("pipeline_ms"), figures.Get("deliver_ms"),
                  figures.Get("sim_ms"), figures.Get("x_pipeline"), figures.Get("x_grab"));
    }
  }

 private:
  struct Figures {
    std::map<std::string, double> values;
    bool fromMedian = false;
    double Get(const std::string& name) const {
      const auto found = values.find(name);
      return found == values.end() ? 0 : found->second;
    }
  };
  std::map<std::string, Figures> figures_;
  int failedRuns_ = 0;
};

void Register() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  const unsigned all = std::max<unsigned>(1, info.dwNumberOfProcessors);
  std::vector<unsigned> processorCounts = {1};
  if (all > 1) processorCounts.push_back(all);
  for (ResolutionMode size : {kResolution640x480, kResolution1024x768, kResolution2048x1536}) {
    for (unsigned processors : processorCounts) {
      const std::string tail = Tail(size, processors);
      // Registration order is run order: the grab keeps the frame the
      // pipeline alone runs on, and the capture reads both baselines.
      benchmark::RegisterBenchmark(("grab/" + tail).c_str(), Grab, size, processors)
          ->Iterations(Frames(size))
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("pipeline/" + tail).c_str(), Pipeline, size, processors)
          ->Iterations(Frames(size))
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("capture/" + tail).c_str(), Capture, size, processors)
          ->Iterations(Frames(size))
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

HRESULT CallModuleExport(const char* name) {
  HMODULE module = LoadLibraryA(VIREO_AX_PATH);
  if (module == nullptr) return E_FAIL;
  typedef HRESULT(STDAPICALLTYPE * Proc)();
  Proc proc = reinterpret_cast<Proc>(GetProcAddress(module, name));
  const HRESULT hr = proc != nullptr ? proc() : E_NOINTERFACE;
  FreeLibrary(module);
  return hr;
}

}  // namespace

int main(int argc, char** argv) {
  // A platform root of its own: the module is registered there, and the
  // camera objects save their settings into its registry when they go.
  std::string root = (std::filesystem::temp_directory_path() / "vireo-bench-XXXXXX").string();
  if (mkdtemp(root.data()) == nullptr) return 2;
  setenv("VIREO_PLATFORM_ROOT", root.c_str(), 1);

  bool console = true;
  bool repetitionsGiven = false;
  std::vector<char*> args(argv, argv + argc);
  for (int k = 1; k < argc; ++k) {
    if (std::strncmp(argv[k], "--benchmark_format=", 19) == 0 &&
        std::strcmp(argv[k] + 19, "console") != 0) {
      console = false;
    }
    if (std::strncmp(argv[k], "--benchmark_repetitions=", 24) == 0) repetitionsGiven = true;
  }
  // Other work on the machine easily moves one run by a fifth: medians of
  // five unless told otherwise.
  char defaultRepetitions[] = "--benchmark_repetitions=5";
  if (!repetitionsGiven) args.push_back(defaultRepetitions);
  int count = static_cast<int>(args.size());

  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 2;
  if (FAILED(CallModuleExport("DllRegisterServer"))) {
    std::fprintf(stderr, "capture_bench: cannot register %s\n", VIREO_AX_PATH);
    return 2;
  }
  Register();
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  int status = 0;
  if (console) {
    // A run that failed, or a filter that left no capture, fails the program
    // (./test smoke-runs it).
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.FailedRuns() != 0 || reporter.Captures() == 0) status = 3;
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  CallModuleExport("DllUnregisterServer");
  CoUninitialize();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return status;
}
