// Saving full-size frames as vireo-capture does: can the writer keep up with
// the sensor (2048 × 1536 at 6.67 frames per second, 12.01 at high speed)?
//
// Frames are the simulated camera's chart and landscape as the sensor reads
// them (noise included), demosaiced and white-balanced, so they compress as
// real frames do.
//
// - EncodePng/<settings>/<scene>: one PNG encoded into memory on one thread,
//   for the zlib level, strategy and row filter candidates; counters give
//   the bytes per frame and the frames per second one thread manages.
// - Writer/<format>/threads:N: frames offered to the FrameWriter as fast as
//   it takes them, written to files in a temporary folder by N threads;
//   counters: frames per second and that rate against the sensor's normal
//   and high-speed rates (x_normal, x_high: at least 1 keeps up), and
//   against writing the same frames raw (x_raw), the baseline of the run.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame_renderer.h"
#include "frame_writer.h"
#include "imaging/pipeline_steps.h"
#include "scene.h"

namespace {

namespace fs = std::filesystem;
using vireo::capture::FrameGeometry;
using vireo::capture::FrameWriter;
using vireo::capture::ImageFormat;
using vireo::capture::PngSettings;

constexpr int kWidth = 2048;
constexpr int kHeight = 1536;
constexpr double kNormalFps = 6.67;
constexpr double kHighFps = 12.01;

// A processed full-size frame of a scene.
const std::vector<BYTE>& Frame(int scene) {
  static std::map<int, std::vector<BYTE>> frames;
  auto found = frames.find(scene);
  if (found != frames.end()) return found->second;
  vireo::sim::FrameRenderer renderer;
  if (scene == 1) renderer.SetScene(std::make_shared<vireo::sim::LandscapeScene>());
  vireo::sim::SensorGeometry g;
  g.firstRow = 0x15;
  g.firstColumn = 0x21;
  g.windowHeight = kHeight;
  g.windowWidth = kWidth;
  g.width = kWidth;
  g.height = kHeight;
  const vireo::sim::RawFrame clean = renderer.Clean(g, 1.0, nullptr);
  std::vector<std::uint8_t> raw(clean->size());
  renderer.AddNoise(*clean, kWidth, nullptr, 7, raw.data());
  std::vector<BYTE> image(static_cast<size_t>(kWidth) * kHeight * 3);
  Demosaic(raw.data(), image.data(), kWidth, kHeight);
  for (size_t i = 0; i < image.size(); i += 3) {
    image[i] = static_cast<BYTE>(std::min(255, image[i] * 122 / 64));
    image[i + 2] = static_cast<BYTE>(std::min(255, image[i + 2] * 105 / 64));
  }
  return frames.emplace(scene, std::move(image)).first->second;
}

const char* SceneName(int scene) {
  return scene == 1 ? "landscape" : "chart";
}

struct Candidate {
  const char* name;
  PngSettings settings;
};

const std::vector<Candidate>& Candidates() {
  static const std::vector<Candidate> candidates = {
      {"level1_default_sub", {1, Z_DEFAULT_STRATEGY, PNG_FILTER_SUB}},
      {"level1_rle_up", {1, Z_RLE, PNG_FILTER_UP}},
      {"level1_rle_sub", {1, Z_RLE, PNG_FILTER_SUB}},
      {"level1_rle_none", {1, Z_RLE, PNG_FILTER_NONE}},
      {"level1_huffman_up", {1, Z_HUFFMAN_ONLY, PNG_FILTER_UP}},
      {"level1_huffman_none", {1, Z_HUFFMAN_ONLY, PNG_FILTER_NONE}},
      {"level3_default_paeth", {3, Z_DEFAULT_STRATEGY, PNG_FILTER_PAETH}},
      {"level6_default_all", {6, Z_DEFAULT_STRATEGY, PNG_ALL_FILTERS}},
  };
  return candidates;
}

void EncodePng(benchmark::State& state) {
  const Candidate& candidate = Candidates()[static_cast<size_t>(state.range(0))];
  const int scene = static_cast<int>(state.range(1));
  state.SetLabel(std::string(candidate.name) + "/" + SceneName(scene));
  const std::vector<BYTE>& image = Frame(scene);
  const FrameGeometry geometry{kWidth, kHeight, false};
  std::vector<char> memory(image.size() * 2);
  long bytes = 0;
  for (auto _ : state) {
    std::FILE* file = fmemopen(memory.data(), memory.size(), "wb");
    if (!vireo::capture::WritePng(file, geometry, image.data(), candidate.settings)) {
      state.SkipWithError("encoding failed");
    }
    bytes = std::ftell(file);
    std::fclose(file);
  }
  state.counters["MB_per_frame"] = static_cast<double>(bytes) / 1e6;
  state.counters["fps_one_thread"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Frames per second the writer sustains for `format` on `threads` threads.
double WriterRate(ImageFormat format, int threads, int frames, const fs::path& folder,
                  long* dropped) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  FrameWriter::Settings settings;
  settings.format = format;
  settings.folder = folder.string();
  settings.threads = threads;
  settings.queueCapacity = static_cast<size_t>(2 * threads + 2);
  const FrameGeometry geometry{kWidth, kHeight, true};
  const auto start = std::chrono::steady_clock::now();
  {
    FrameWriter writer(settings, geometry);
    for (int i = 1; i <= frames;) {
      const std::vector<BYTE>& image = Frame(i % 2);
      // Offered as fast as it is taken: a full queue waits a little.
      if (writer.Offer(i, image.data(), image.size())) {
        ++i;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    writer.Finish();
    *dropped = writer.Read().dropped;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fs::remove_all(folder);
  return frames / seconds;
}

void Writer(benchmark::State& state) {
  const auto format = static_cast<ImageFormat>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  constexpr int kFrames = 24;
  const fs::path folder =
      fs::temp_directory_path() / ("vireo-writer-bench-" + std::to_string(getpid()));
  Frame(0);
  Frame(1);
  double rate = 0, raw = 0;
  long dropped = 0;
  for (auto _ : state) {
    raw = WriterRate(ImageFormat::kRaw, threads, kFrames, folder, &dropped);
    rate = WriterRate(format, threads, kFrames, folder, &dropped);
  }
  state.counters["fps"] = rate;
  state.counters["x_normal"] = rate / kNormalFps;
  state.counters["x_high"] = rate / kHighFps;
  state.counters["x_raw"] = rate / raw;
}

void EncodeArguments(benchmark::internal::Benchmark* b) {
  for (int c = 0; c < static_cast<int>(Candidates().size()); ++c) {
    for (int scene : {0, 1}) b->Args({c, scene});
  }
}

void WriterArguments(benchmark::internal::Benchmark* b) {
  for (ImageFormat format : {ImageFormat::kPng, ImageFormat::kBmp, ImageFormat::kRaw}) {
    for (int threads : {1, 2, 4}) {
      b->Args({static_cast<int>(format), threads});
    }
  }
}

BENCHMARK(EncodePng)->Apply(EncodeArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(Writer)
    ->Apply(WriterArguments)
    ->ArgNames({"format", "threads"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
