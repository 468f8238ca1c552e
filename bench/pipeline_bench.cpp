// Image pipeline benchmark: for each frame size, the memory-traffic floor,
// the reference chain of single steps, and the fast ProcessFrame on the plain
// (gain table) path and on the colour-matrix path with automatic exposure,
// on every row kernel this processor runs (avx512, avx2, portable), on one
// thread and on all processors (threads:N is one frame split over an
// N-thread pool). Every fast benchmark also reports the memory allocations
// made while it ran (the counter "allocations", expected 0). Where the build
// found OpenCV's image processing library, its Bayer-to-BGR conversion alone
// is measured beside them ("opencv_demosaic").
//
// With the console format the ratios the design aims at are printed at the
// end: each fast figure against the floor and the reference, and the AVX2
// and portable kernels against the AVX-512 one.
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
#include <set>
#include <string>
#include <vector>

#if VIREO_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

#include "bench/floor_kernel.h"
#include "imaging/band_pool.h"
#include "imaging/image_pipeline.h"
#include "imaging/win32_adapters.h"
#include "tests/support/allocation_hook.h"

// Counts every allocation of the process, so that a benchmark can tell how
// many happened while its frames ran.
namespace {
std::atomic<long> allocationCount{0};

void CountAllocation(std::size_t) {
  allocationCount.fetch_add(1, std::memory_order_relaxed);
}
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

void Fast(benchmark::State& state, int W, int H, Path path, vireo::imaging::PixelKernel kernel,
          unsigned threads) {
  Frame frame(W, H);
  CameraSettings settings = SettingsFor(path);
  CameraLock lock;
  NullSink sink;
  ImagePipelineOptions options;
  options.threadCount = threads;
  options.kernel = kernel;
  ImagePipeline pipeline(settings, lock.Lock(), sink, 100, options);
  if (pipeline.Kernel() != kernel) {
    state.SkipWithError("kernel not available");
    return;
  }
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

#if VIREO_BENCH_OPENCV
// OpenCV's bilinear Bayer-to-BGR conversion of the same mosaic, alone, one
// thread: the comparison the AVX2 kernel's aim names.
void OpenCvDemosaic(benchmark::State& state, int W, int H) {
  Frame frame(W, H);
  cv::setNumThreads(1);
  const cv::Mat raw(H, W, CV_8UC1, frame.raw);
  cv::Mat out(H, W, CV_8UC3, frame.out);
  for (auto _ : state) {
    cv::cvtColor(raw, out, cv::COLOR_BayerGR2BGR);
    benchmark::ClobberMemory();
  }
  SetBytes(state, frame);
}
#endif

// Console output plus the aimed-at ratios, from the real time per frame
// (the median when the run has repetitions), and for one thread also from
// the CPU time, which a machine shared with other work inflates less.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.iterations > 0;
      if (!median && !single) continue;
      std::string name = run.run_name.str();
      const std::string suffix = "/real_time";
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        name.resize(name.size() - suffix.size());
      }
      // A median, once there, stands for its repetitions.
      if (single && medians_.count(name) != 0) continue;
      if (median) medians_.insert(name);
      times_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Names are path/kernel/WxH/threads:N.
    for (const auto& [name, times] : times_) {
      const std::vector<std::string> part = Split(name);
      if (part.size() != 4 || (part[0] != "plain" && part[0] != "matrix")) continue;
      const std::string& kernel = part[1];
      const std::string& dims = part[2];
      const std::string& threads = part[3];
      const bool one = threads == "threads:1";
      // Ratio of this figure to another, real time (and CPU time on one thread).
      auto ratio = [&](const Times& other, const char* what, bool inverse) {
        const double real = inverse ? other.real / times.real : times.real / other.real;
        const double cpu = inverse ? other.cpu / times.cpu : times.cpu / other.cpu;
        if (one) {
          std::printf("  %5.2fx %s (cpu %5.2fx)", real, what, cpu);
        } else {
          std::printf("  %5.2fx %s", real, what);
        }
      };
      std::printf("%-36s %8.1f us", name.c_str(), times.real);
      if (one) std::printf(" (cpu %8.1f us)", times.cpu);
      if (const Times* floor = Find("floor/" + dims + "/" + threads)) ratio(*floor, "floor", false);
      if (const Times* reference = Find("reference/" + dims + "/threads:1")) {
        if (one) ratio(*reference, "faster than reference", true);
      }
      if (kernel != "avx512") {
        if (const Times* fastest = Find(part[0] + "/avx512/" + dims + "/" + threads)) {
          ratio(*fastest, "avx512", false);
        }
      }
      if (const Times* opencv = Find("opencv_demosaic/" + dims + "/threads:1")) {
        if (one) ratio(*opencv, "opencv demosaic", false);
      }
      std::printf("\n");
    }
  }

 private:
  static std::vector<std::string> Split(const std::string& name) {
    std::vector<std::string> parts;
    std::string::size_type begin = 0;
    for (;;) {
      const std::string::size_type slash = name.find('/', begin);
      parts.push_back(name.substr(begin, slash - begin));
      if (slash == std::string::npos) return parts;
      begin = slash + 1;
    }
  }
  struct Times {
    double real;
    double cpu;
  };
  const Times* Find(const std::string& name) const {
    const auto found = times_.find(name);
    return found == times_.end() ? nullptr : &found->second;
  }

  std::map<std::string, Times> times_;
  std::set<std::string> medians_;
};

using vireo::imaging::PixelKernel;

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
#if VIREO_BENCH_OPENCV
      if (n == 1) {
        benchmark::RegisterBenchmark(("opencv_demosaic" + dims + threads).c_str(), OpenCvDemosaic,
                                     W, H)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
      }
#endif
      for (PixelKernel kernel :
           {PixelKernel::kAvx512, PixelKernel::kAvx2, PixelKernel::kPortable}) {
        if (!vireo::imaging::PixelKernelAvailable(kernel)) continue;
        const std::string name = std::string("/") + vireo::imaging::PixelKernelName(kernel) + dims;
        benchmark::RegisterBenchmark(("plain" + name + threads).c_str(), Fast, W, H, Path::kPlain,
                                     kernel, n)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("matrix" + name + threads).c_str(), Fast, W, H, Path::kMatrix,
                                     kernel, n)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
      }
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
