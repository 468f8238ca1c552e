// vireo-camera: opens the camera through the camera core's device link,
// checks the sensor, programs every size at both speeds, reads raw frames
// with four bulk reads in flight, reports the frame rate it saw next to the
// sensor's frame period, and writes one raw Bayer frame (plus a PGM of it).
#include <qx71v_ioctl.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "camera/device_link.h"
#include "camera/sensor_control.h"
#include "camera/sensor_timing.h"
#include "vireo/testing/sim_camera.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr WORD kExposureRows = 300;  // the settings' default exposure
constexpr int kGainIndex = 20;       // and gain
// Counts consecutive drops only: the sixth failed frame in a row ends the run, and any good frame
// resets the count.
constexpr int kMaxDroppedInARow = 5;

// Defaults used when no option is given: folder "captures", 6 frames per run, real-time pacing,
// camera plugged in.
struct Options {
  std::string outputFolder = "captures";
  int frames = 6;
  bool fast = false;
  bool unplugged = false;
};

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "Usage: vireo-camera [options]\n"
               "Opens the camera (\\\\.\\qx71v-0, here the simulated camera), checks its sensor,\n"
               "programs each size at both speeds, reads raw Bayer frames and reports the\n"
               "frame rate next to the sensor's frame period; then writes one full-size raw\n"
               "frame and a PGM of it.\n"
               "\n"
               "  -o, --output DIR   folder for the captured frame (default: captures)\n"
               "  -n, --frames N     frames to read at each size and speed, 2 to 100 (default: 6)\n"
               "      --fast         simulated camera: deliver frames as fast as possible\n"
               "      --unplugged    simulated camera: start unplugged (shows the error path)\n"
               "  -h, --help         show this text\n");
}

// 0: go on; 1: stop with success (help); 2: bad arguments.
int ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the option's argument and moves i past it. When none is left, it prints which option
    // needed one and returns nullptr.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vireo-camera: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      PrintUsage(stdout);
      return 1;
    } else if (arg == "-o" || arg == "--output") {
      const char* folder = value("--output");
      if (folder == nullptr) return 2;
      options.outputFolder = folder;
    } else if (arg == "-n" || arg == "--frames") {
      const char* text = value("--frames");
      if (text == nullptr) return 2;
      char* end = nullptr;
      const long frames = std::strtol(text, &end, 10);
      // Rejects empty text, trailing characters and values outside 2 to 100. A number too large
      // for long becomes LONG_MAX, which also fails the range check.
      if (*text == '\0' || *end != '\0' || frames < 2 || frames > 100) {
        std::fprintf(stderr, "vireo-camera: --frames wants a number from 2 to 100, not '%s'\n",
                     text);
        return 2;
      }
      options.frames = static_cast<int>(frames);
    } else if (arg == "--fast") {
      options.fast = true;
    } else if (arg == "--unplugged") {
      options.unplugged = true;
    } else {
      std::fprintf(stderr, "vireo-camera: unknown option '%s' (see --help)\n", arg.c_str());
      return 2;
    }
  }
  return 0;
}

// Any speed other than 1 is shown as normal.
const char* SpeedName(int speed) {
  return speed == 1 ? "high (48 MHz)" : "normal (24 MHz)";
}

// The sensor's frame period: row length × max(rows + blanking rows,
// exposure rows) at the pixel clock of the speed.
double ExpectedFramePeriodMs(int width, int height, int speed, int exposureRows) {
  using namespace vireo::camera;
  // The pixel clock in MHz is clocks per microsecond, so dividing by MHz × 1000 gives
  // milliseconds: 2,400,000 clocks at 24 MHz is 100 ms.
  return static_cast<double>(FrameClocks(width, height, speed, static_cast<DWORD>(exposureRows))) /
         (PixelClockMhz(speed) * 1000.0);
}

bool SaveFile(const std::filesystem::path& path, const std::string& header, const BYTE* data,
              size_t bytes) {
  // trunc replaces an existing file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(bytes));
  // The stream state covers the open and both writes, so any of them failing returns false. The
  // raw file passes an empty header.
  return static_cast<bool>(out);
}

struct RunResult {
  int frames = 0;
  int dropped = 0;
  std::uint64_t reads = 0;
  double measuredPeriodMs = 0;
};

// Streams one size at one speed and reads `wanted` frames into `buffer`.
// Returns false on a device failure or when frames keep failing.
bool ReadFrames(DeviceLink& link, int wanted, std::vector<BYTE>& buffer, RunResult& result) {
  vireo::sim::SimCamera& camera = vireo::sim::SimCamera::Default();
  const std::uint64_t readsBefore = camera.ReadsIssued();
  if (!link.StartStreaming()) {
    std::fprintf(stderr, "\nvireo-camera: the camera refused to start streaming\n");
    return false;
  }
  Clock::time_point first;
  Clock::time_point last;
  int droppedInARow = 0;
  bool ok = true;
  while (result.frames < wanted) {
    // Negative means the device failed, 0 a frame that failed its size checks, and anything else a
    // good frame.
    const int status = link.ReadFrame(buffer.data());
    if (status < 0) {
      std::fprintf(stderr, "\nvireo-camera: reading a frame failed: the camera is gone\n");
      ok = false;
      break;
    }
    if (status == 0) {
      ++result.dropped;
      if (++droppedInARow > kMaxDroppedInARow) {
        std::fprintf(stderr, "\nvireo-camera: %d frames in a row failed their size checks\n",
                     droppedInARow);
        ok = false;
        break;
      }
      continue;
    }
    droppedInARow = 0;
    last = Clock::now();
    // Only good frames are timed; the first one starts the span.
    if (result.frames == 0) first = last;
    ++result.frames;
    std::printf(".");
    std::fflush(stdout);
  }
  link.StopStreaming();
  result.reads = camera.ReadsIssued() - readsBefore;
  if (result.frames >= 2) {
    // The span from the first to the last good frame is divided by the gaps between frames: 6
    // frames over 500 ms gives 100 ms per frame.
    result.measuredPeriodMs =
        std::chrono::duration<double, std::milli>(last - first).count() / (result.frames - 1);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  switch (ParseArguments(argc, argv, options)) {
    case 1:
      return 0;
    case 2:
      return 2;
    default:
      break;
  }

  const Clock::time_point started = Clock::now();
  vireo::sim::SimCamera& camera = vireo::sim::SimCamera::Default();
  // Pacing and unplugging are set before the device is opened so that they apply from the first
  // request on.
  camera.SetPacing(options.fast ? vireo::sim::Pacing::kAsFastAsPossible
                                : vireo::sim::Pacing::kRealTime);
  if (options.unplugged) camera.Unplug();

  std::printf("Opening the camera at %s\n", QX71V_DEVICE_PATH);
  DeviceLink link;
  if (!link.Open()) {
    const DWORD error = GetLastError();
    // IsOpen tells the two failures apart. Either the device could not be opened at all, or it
    // opened but refused the bridge reset.
    if (!link.IsOpen()) {
      std::fprintf(stderr,
                   "vireo-camera: cannot open %s (error %u): the camera is not attached or its "
                   "driver is not loaded\n",
                   QX71V_DEVICE_PATH, static_cast<unsigned>(error));
    } else {
      std::fprintf(stderr, "vireo-camera: the camera did not accept the bridge reset\n");
    }
    return 1;
  }

  WORD version = 0;
  if (!link.ReadChipVersion(&version)) {
    std::fprintf(stderr, "vireo-camera: cannot read the sensor's chip version\n");
    return 1;
  }
  std::printf("Sensor chip version 0x%04X\n", version);

  const std::filesystem::path folder(options.outputFolder);
  std::vector<BYTE> saved;
  int savedWidth = 0;
  int savedHeight = 0;
  bool failed = false;

  // Sizes run from largest to smallest. The frame kept for saving is the first good one, which is
  // at 2048 × 1536 and normal speed unless that run failed.
  for (ResolutionMode mode : {kResolution2048x1536, kResolution1024x768, kResolution640x480}) {
    // Every size starts from a freshly started sensor, as a capture start does.
    if (!InitSensor(link)) {
      std::fprintf(stderr,
                   "vireo-camera: the sensor was refused: chip version 0x%04X is not 0x16xx\n",
                   version);
      return 1;
    }
    ApplyResolutionMode(link, mode);
    link.SetGeometry(mode);
    // The buffer is sized only after SetGeometry, because FrameBytes depends on the size just
    // programmed.
    std::vector<BYTE> buffer(link.FrameBytes());

    for (int speed : {0, 1}) {
      ApplySpeed(link, speed);
      // Exposure and gain are written again after each speed change, so both speeds run with the
      // same settings.
      WriteExposure(link, kExposureRows);
      WriteGain(link, kGainIndex);
      std::printf("%4d x %-4d %-16s ", link.Width(), link.Height(), SpeedName(speed));
      std::fflush(stdout);

      RunResult result;
      const bool ok = ReadFrames(link, options.frames, buffer, result);
      const double expected =
          ExpectedFramePeriodMs(link.Width(), link.Height(), speed, kExposureRows);
      std::printf(" %d frames, %d dropped, %llu reads (%llu per frame in step)", result.frames,
                  result.dropped, static_cast<unsigned long long>(result.reads),
                  static_cast<unsigned long long>(link.FrameBytes() / link.ChunkBytes() + 1));
      if (result.frames >= 2) {
        std::printf(", %.1f ms/frame = %.1f fps; sensor period %.1f ms", result.measuredPeriodMs,
                    1000.0 / std::max(result.measuredPeriodMs, 1e-6), expected);
        if (options.fast) std::printf(" (pacing: as fast as possible)");
      }
      std::printf("\n");
      // A failed run prints its line first and then ends both loops; nothing is saved.
      if (!ok) {
        failed = true;
        break;
      }
      // The check on saved.empty() keeps the first good frame only. Every run that got here
      // without failing read at least 2 frames, so a frame is always saved by the end.
      if (saved.empty() && result.frames > 0) {
        saved = buffer;
        savedWidth = link.Width();
        savedHeight = link.Height();
      }
    }
    if (failed) break;
  }
  // The device is closed before anything is written, on success and on failure alike.
  link.Close();
  if (failed) return 1;

  std::error_code error;
  // A failure to create the folder is ignored here, because writing the files then fails and
  // reports the folder.
  std::filesystem::create_directories(folder, error);
  const std::string stem =
      "vireo-" + std::to_string(savedWidth) + "x" + std::to_string(savedHeight);
  const std::filesystem::path raw = folder / (stem + ".raw");
  const std::filesystem::path pgm = folder / (stem + ".pgm");
  // A binary PGM of the same width and height with maximum value 255. The Bayer bytes are written
  // unchanged as gray levels.
  const std::string pgmHeader =
      "P5\n" + std::to_string(savedWidth) + " " + std::to_string(savedHeight) + "\n255\n";
  if (!SaveFile(raw, "", saved.data(), saved.size()) ||
      !SaveFile(pgm, pgmHeader, saved.data(), saved.size())) {
    std::fprintf(stderr, "vireo-camera: cannot write into '%s'\n", folder.string().c_str());
    return 1;
  }
  std::printf("Wrote %s (%zu bytes of 8-bit Bayer, G R / B G) and %s\n", raw.string().c_str(),
              saved.size(), pgm.string().c_str());
  std::printf("Done in %.1f s; sensor in standby, device closed.\n",
              std::chrono::duration<double>(Clock::now() - started).count());
  return 0;
}
