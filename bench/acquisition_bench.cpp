// End-to-end acquisition benchmark: frames per second through
// CameraCore::GrabFrame from the simulated camera, which replays
// pre-rendered frames (no noise) as fast as reads wait for them, at each
// size, on one processor (the consuming thread reads) and on several (the
// reader thread reads), with the pipeline on one thread or on all of them.
//
// Each grab benchmark also reports the CPU time per delivered frame of the
// consumer and reader threads together (per-thread CPU clocks; the camera's
// own producer thread and the pipeline's band threads are not counted), and
// the memory allocations those two threads make per frame once streaming.
// "process" is ProcessFrame alone on a frame the camera delivered, with the
// same settings, on one thread: the figure the acquisition's CPU per frame
// is held against (aim: at most 1.2 times).
//
// Frames are counted with fixed iteration counts, so every repetition of a
// configuration opens the camera once (a capture start takes 0.6 s of sensor
// set-up).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "camera/camera_core.h"
#include "imaging/image_pipeline.h"
#include "imaging/win32_adapters.h"
#include "vireo/testing/platform_testing.h"
#include "vireo/testing/sim_camera.h"
#include "tests/support/allocation_hook.h"

// Allocations of the two threads that acquisition runs on. Every allocation
// of the process passes here; only those of the watched threads are counted.
namespace {
std::atomic<pid_t> watchedConsumer{0};
std::atomic<pid_t> watchedReader{0};
std::atomic<long> watchedAllocations{0};
std::atomic<long> watchedBytes{0};
std::atomic<long> largestWatched{0};

pid_t CurrentTid() {
  static thread_local pid_t tid = 0;
  if (tid == 0) tid = gettid();
  return tid;
}

void CountWatchedAllocation(std::size_t size) {
  const pid_t tid = CurrentTid();
  if (tid == watchedConsumer.load(std::memory_order_relaxed) ||
      tid == watchedReader.load(std::memory_order_relaxed)) {
    watchedAllocations.fetch_add(1, std::memory_order_relaxed);
    watchedBytes.fetch_add(static_cast<long>(size), std::memory_order_relaxed);
    long largest = largestWatched.load(std::memory_order_relaxed);
    while (static_cast<long>(size) > largest &&
           !largestWatched.compare_exchange_weak(largest, static_cast<long>(size))) {
    }
  }
}
}  // namespace

namespace {

using vireo::sim::SimCamera;

constexpr int kWarmUpFrames = 30;
// The figures are medians over repetitions: other work on the machine
// easily moves a single run by a fifth.
constexpr int kRepetitions = 5;

// CPU time of any thread of this process, by its kernel thread id (the
// per-thread CPU clock the C library builds for pthread_getcpuclockid).
double ThreadCpuSeconds(pid_t tid) {
  const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return 0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::set<pid_t> ThreadsOfProcess() {
  std::set<pid_t> threads;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    threads.insert(static_cast<pid_t>(std::atoi(entry.path().filename().c_str())));
  }
  return threads;
}

int Frames(ResolutionMode size) {
  return size == kResolution2048x1536 ? 120 : size == kResolution1024x768 ? 300 : 600;
}

// One delivered frame; 0 (no frame yet) is asked again.
bool GrabOne(CameraCore& core, BYTE* out, int W, int H) {
  int result = 0;
  while (result == 0) result = core.GrabFrame(out, W, H, NULL);
  return result == 1;
}

// A frame as the camera delivers it at each size, settled by automatic
// exposure, for ProcessFrame alone.
std::map<ResolutionMode, std::vector<BYTE>>& DeliveredFrames() {
  static std::map<ResolutionMode, std::vector<BYTE>> frames;
  return frames;
}

void Grab(benchmark::State& state, ResolutionMode size, unsigned processors,
          unsigned pipelineThreads) {
  const int W = ResolutionWidth(size);
  const int H = ResolutionHeight(size);
  SimCamera& sim = SimCamera::Default();
  sim.Reset();
  sim.SetPacing(vireo::sim::Pacing::kAsFastAsPossible);
  sim.SetNoise(false);
  vireo::testing::SetProcessorCountOverride(processors);
  ImagePipelineOptions options;
  options.threadCount = pipelineThreads;
  auto core = std::make_unique<CameraCore>(kFilterModuleProfile, options);
  core->Settings().eVireoSize = size;
  std::vector<BYTE> out(3u * W * H);

  {
    // The camera's own thread starts with the first open of its device; it
    // must not be taken for the reader.
    DeviceLink probe;
    probe.Open();
    probe.Close();
  }
  const std::set<pid_t> before = ThreadsOfProcess();
  if (core->OpenCamera() == nullptr || !core->StartStreaming()) {
    state.SkipWithError("the camera did not start");
    return;
  }
  std::vector<pid_t> started;
  for (pid_t tid : ThreadsOfProcess()) {
    if (before.count(tid) == 0) started.push_back(tid);
  }
  const bool reader = core->Grabber().ReaderRunning();
  if (started.size() != (reader ? 1u : 0u)) {
    state.SkipWithError("cannot tell the reader thread");
    return;
  }
  const pid_t consumerTid = CurrentTid();
  const pid_t readerTid = reader ? started.front() : 0;

  for (int i = 0; i < kWarmUpFrames; ++i) {
    if (!GrabOne(*core, out.data(), W, H)) {
      state.SkipWithError("the stream failed");
      return;
    }
  }
  if (!reader && DeliveredFrames().count(size) == 0) {
    const BYTE* raw = core->Grabber().NodeBuffer(0);
    DeliveredFrames()[size].assign(raw, raw + static_cast<size_t>(W) * H);
  }

  watchedAllocations = 0;
  watchedBytes = 0;
  largestWatched = 0;
  watchedConsumer = consumerTid;
  watchedReader = readerTid;
  const double consumerStart = ThreadCpuSeconds(consumerTid);
  const double readerStart = reader ? ThreadCpuSeconds(readerTid) : 0;
  for (auto _ : state) {
    if (!GrabOne(*core, out.data(), W, H)) {
      state.SkipWithError("the stream failed");
      break;
    }
  }
  const double consumerCpu = ThreadCpuSeconds(consumerTid) - consumerStart;
  const double readerCpu = reader ? ThreadCpuSeconds(readerTid) - readerStart : 0;
  watchedConsumer = 0;
  watchedReader = 0;

  const double frames = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_frame"] = (consumerCpu + readerCpu) * 1e3 / frames;
  state.counters["consumer_ms"] = consumerCpu * 1e3 / frames;
  state.counters["reader_ms"] = readerCpu * 1e3 / frames;
  state.counters["allocs_per_frame"] = static_cast<double>(watchedAllocations.load()) / frames;
  state.counters["alloc_bytes_per_frame"] = static_cast<double>(watchedBytes.load()) / frames;
  state.counters["largest_alloc"] = static_cast<double>(largestWatched.load());

  core->CloseCamera();
  core.reset();
  vireo::testing::SetProcessorCountOverride(0);
}

class NullSink final : public ExposureSink {
 public:
  void WriteAnalogGain(WORD) override {}
  void WriteExposure(WORD) override {}
};

void Process(benchmark::State& state, ResolutionMode size) {
  const int W = ResolutionWidth(size);
  const int H = ResolutionHeight(size);
  const auto delivered = DeliveredFrames().find(size);
  if (delivered == DeliveredFrames().end()) {
    state.SkipWithError("run the one-processor grab of this size first");
    return;
  }
  std::vector<BYTE> raw = delivered->second;
  std::vector<BYTE> out(3u * W * H);
  CameraSettings settings;  // the defaults the grab ran with
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  {
    CriticalSectionLock lock(&section);
    NullSink sink;
    ImagePipeline pipeline(settings, lock, sink, 100, {1, TRUE});
    pipeline.UpdateExposureTiming(size);
    for (int i = 0; i < kWarmUpFrames; ++i) pipeline.ProcessFrame(raw.data(), out.data(), W, H);
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    for (auto _ : state) {
      pipeline.ProcessFrame(raw.data(), out.data(), W, H);
      benchmark::ClobberMemory();
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    const double cpu = static_cast<double>(end.tv_sec - start.tv_sec) +
                       static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
    const double frames = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_frame"] = cpu * 1e3 / frames;
  }
  DeleteCriticalSection(&section);
}

// Console output, then a summary from the medians of the repetitions: frames
// per second, and each one-thread grab's CPU per frame against ProcessFrame
// alone. (With the pipeline on all processors the band threads do most of
// the work and are not counted, so no ratio is given for those.)
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && run.run_type != Run::RT_Iteration) continue;
      Figures& figures = figures_[run.run_name.function_name];
      if (figures.fromMedian && !median) continue;
      figures.fromMedian = median;
      const auto fps = run.counters.find("fps");
      const auto cpu = run.counters.find("cpu_ms_per_frame");
      if (fps != run.counters.end()) figures.fps = fps->second.value;
      if (cpu != run.counters.end()) figures.cpuMs = cpu->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-36s %10s %14s %s\n", "", "frames/s", "CPU ms/frame", "vs ProcessFrame alone");
    for (const auto& [name, figures] : figures_) {
      std::printf("%-36s %10.0f %14.3f", name.c_str(), figures.fps, figures.cpuMs);
      if (name.compare(0, 5, "grab/") == 0 && name.size() > 10 &&
          name.compare(name.size() - 10, 10, "/threads:1") == 0) {
        const std::string dims = name.substr(5, name.find('/', 5) - 5);
        const auto alone = figures_.find("process/" + dims);
        if (alone != figures_.end() && alone->second.cpuMs > 0) {
          std::printf("  %.2fx", figures.cpuMs / alone->second.cpuMs);
        }
      }
      std::printf("\n");
    }
  }

 private:
  struct Figures {
    double fps = 0;
    double cpuMs = 0;
    bool fromMedian = false;
  };
  std::map<std::string, Figures> figures_;
};

void Register() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  const unsigned all = std::max<unsigned>(1, info.dwNumberOfProcessors);
  const ResolutionMode sizes[] = {kResolution2048x1536, kResolution1024x768, kResolution640x480};
  for (ResolutionMode size : sizes) {
    const std::string dims =
        std::to_string(ResolutionWidth(size)) + "x" + std::to_string(ResolutionHeight(size));
    struct Config {
      unsigned processors, threads;
    };
    std::vector<Config> configs = {{1, 1}};
    if (all > 1) {
      configs.push_back({all, 1});
      configs.push_back({all, all});
    }
    for (const Config& c : configs) {
      const std::string name = "grab/" + dims + "/cpus:" + std::to_string(c.processors) +
                               "/threads:" + std::to_string(c.threads);
      benchmark::RegisterBenchmark(name.c_str(), Grab, size, c.processors, c.threads)
          ->Iterations(Frames(size))
          ->Repetitions(kRepetitions)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    benchmark::RegisterBenchmark(("process/" + dims).c_str(), Process, size)
        ->Iterations(Frames(size))
        ->Repetitions(kRepetitions)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A platform root of its own: the camera cores save their settings into
  // the registry when they go.
  std::string root = (std::filesystem::temp_directory_path() / "vireo-bench-XXXXXX").string();
  if (mkdtemp(root.data()) == nullptr) return 2;
  setenv("VIREO_PLATFORM_ROOT", root.c_str(), 1);

  bool console = true;
  for (int k = 1; k < argc; ++k) {
    if (std::strncmp(argv[k], "--benchmark_format=", 19) == 0 &&
        std::strcmp(argv[k] + 19, "console") != 0) {
      console = false;
    }
  }
  Register();
  vireo::testing::SetAllocationObserver(CountWatchedAllocation);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (console) {
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
