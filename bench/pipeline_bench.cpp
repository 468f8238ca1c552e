// Image pipeline benchmark: for each frame size, the memory-traffic floor,
// the reference chain of single steps, and the fast ProcessFrame on the plain
// (gain table) path and on the colour-matrix path with automatic exposure,
// on one thread and on all processors (threads:N is one frame split over an
// N-thread pool). Every fast benchmark also reports the memory allocations
// made while it ran (the counter "allocations", expected 0).
//
// With the console format the ratios the design aims at are printed at the end.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/floor_kernel.h"
#include "imaging/band_pool.h"
#include "imaging/image_pipeline.h"
#include "imaging/win32_adapters.h"
#include "tests/support/allocation_hook.h"

// Counts every allocation of the process, so that a benchmark can tell how
// many happened while its frames ran.
namespace {
std::atomic<long> allocationCount{0};

void CountAllocation(std::size_t) { allocationCount.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

namespace {

class NullSink final : public ExposureSink {
 public:
  void WriteAnalogGain(WORD) override {}
  void WriteExposure(WORD) override {}
};

// The camera object's critical section, as the pipeline gets it.
class CameraLock {
 public:
  CameraLock() { InitializeCriticalSection(&section_); }
  ~CameraLock() { DeleteCriticalSection(&section_); }
  CameraLock(const CameraLock&) = delete;
  CameraLock& operator=(const CameraLock&) = delete;
  SettingsLock& Lock() { return lock_; }

 private:
  CRITICAL_SECTION section_;
  CriticalSectionLock lock_{&section_};
};

// A raw frame and a finished frame, each on its own cache lines as the
// camera's buffers and the media samples are.
struct Frame {
  int width, height;
  size_t pixels;
  std::unique_ptr<BYTE[]> rawBuffer;
  std::unique_ptr<BYTE[]> outBuffer;
  BYTE* raw;
  BYTE* out;
  Frame(int W, int H)
      : width(W),
        height(H),
        pixels(static_cast<size_t>(W) * H),
        rawBuffer(new BYTE[pixels + 64]),
        outBuffer(new BYTE[3 * pixels + 64]),
        raw(Align(rawBuffer.get())),
        out(Align(outBuffer.get())) {
    std::mt19937 random(7);
    for (size_t p = 0; p < pixels; ++p) raw[p] = static_cast<BYTE>(random() & 0xFF);
    std::memset(out, 0, 3 * pixels);
  }
  static BYTE* Align(BYTE* p) { return p + ((64 - reinterpret_cast<uintptr_t>(p) % 64) % 64); }
};

enum class Path { kPlain, kMatrix };

CameraSettings SettingsFor(Path path) {
  CameraSettings settings;  // defaults: mirrored, sensor row order, gains 105/64/122
  settings.EnableSaturation = path == Path::kMatrix;
  settings.AutoExposure = path == Path::kMatrix;
  return settings;
}

void SetBytes(benchmark::State& state, const Frame& frame) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(frame.pixels * 4));
}

void Floor(benchmark::State& state, int W, int H, unsigned threads) {
  Frame frame(W, H);
  vireo::imaging::RowBandPool pool(threads);
  struct Job {
    Frame* frame;
  } job{&frame};
  auto band = [](void* context, unsigned b, unsigned bands) {
    Frame& f = *static_cast<Job*>(context)->frame;
    const int begin = static_cast<int>(static_cast<long long>(f.height) * b / bands);
    const int end = static_cast<int>(static_cast<long long>(f.height) * (b + 1) / bands);
    vireo::bench::FloorRows(f.raw, f.out, f.width, begin, end);
  };
  for (auto _ : state) {
    pool.Run(band, &job, threads == 1 ? 1 : 4 * threads);
    benchmark::DoNotOptimize(frame.out);
    benchmark::ClobberMemory();
  }
  SetBytes(state, frame);
}

void Reference(benchmark::State& state, int W, int H) {
  Frame frame(W, H);
  CameraSettings settings = SettingsFor(Path::kPlain);
  CameraLock lock;
  NullSink sink;
  ImagePipeline pipeline(settings, lock.Lock(), sink, 100, {1, TRUE});
  pipeline.UpdateExposureTiming(0);
  for (auto _ : state) {
    pipeline.ProcessFrameReference(frame.raw, frame.out, W, H);
    benchmark::ClobberMemory();
  }
  SetBytes(state, frame);
}

void Fast(benchmark::State& state, int W, int H, Path path, unsigned threads) {
  Frame frame(W, H);
  CameraSettings settings = SettingsFor(path);
  CameraLock lock;
  NullSink sink;
  ImagePipeline pipeline(settings, lock.Lock(), sink, 100, {threads, TRUE});
  pipeline.UpdateExposureTiming(0);
  pipeline.ProcessFrame(frame.raw, frame.out, W, H);  // first touch of the buffers
  const long before = allocationCount.load();
  for (auto _ : state) {
    pipeline.ProcessFrame(frame.raw, frame.out, W, H);
    benchmark::ClobberMemory();
  }
  state.counters["allocations"] = static_cast<double>(allocationCount.load() - before);
  SetBytes(state, frame);
}

// Console output plus the aimed-at ratios, from the mean real time per frame.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        std::string name = run.benchmark_name();
        const std::string suffix = "/real_time";
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
          name.resize(name.size() - suffix.size());
        }
        times_[name] = run.GetAdjustedRealTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, time] : times_) {
      (void)time;
      const std::string::size_type slash = name.find('/');
      if (name.compare(0, slash, "plain") != 0 && name.compare(0, slash, "matrix") != 0) continue;
      const std::string rest = name.substr(slash);  // "/WxH/threads:N"
      const auto floor = times_.find("floor" + rest);
      const auto reference =
          times_.find("reference" + rest.substr(0, rest.rfind('/')) + "/threads:1");
      std::printf("%-34s", name.c_str());
      if (floor != times_.end()) std::printf("  %.2fx floor", times_[name] / floor->second);
      if (reference != times_.end())
        std::printf("  %.1fx faster than reference", reference->second / times_[name]);
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, double> times_;
};

void Register() {
  const unsigned all = vireo::imaging::ProcessorCount();
  const ResolutionMode sizes[] = {kResolution2048x1536, kResolution1024x768, kResolution640x480};
  for (ResolutionMode size : sizes) {
    const int W = ResolutionWidth(size);
    const int H = ResolutionHeight(size);
    std::string dims = "/";
    dims += std::to_string(W);
    dims += 'x';
    dims += std::to_string(H);
    std::vector<unsigned> counts = {1};
    if (all > 1) counts.push_back(all);
    for (unsigned n : counts) {
      const std::string threads = "/threads:" + std::to_string(n);
      benchmark::RegisterBenchmark(("floor" + dims + threads).c_str(), Floor, W, H, n)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
      if (n == 1) {
        benchmark::RegisterBenchmark(("reference" + dims + threads).c_str(), Reference, W, H)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
      }
      benchmark::RegisterBenchmark(("plain" + dims + threads).c_str(), Fast, W, H, Path::kPlain, n)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("matrix" + dims + threads).c_str(), Fast, W, H, Path::kMatrix,
                                   n)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool console = true;
  for (int k = 1; k < argc; ++k) {
    if (std::strncmp(argv[k], "--benchmark_format=", 19) == 0 &&
        std::strcmp(argv[k] + 19, "console") != 0) {
      console = false;
    }
  }
  Register();
  vireo::testing::SetAllocationObserver(CountAllocation);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (console) {
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}
