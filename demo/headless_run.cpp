/*
 * Parses the demo's command line and runs the camera without a window. ParseHeadlessOptions fills
 * a HeadlessOptions and returns 1 only when --snap is given; RunHeadless then takes a named mutex,
 * initialises and plays the camera through g_CamSdk, sleeps, and takes the requested snapshots.
 * While the camera plays, a frame callback counts frames into a shared atomic. For each
 * CameraSnap, the snapshot loop lists matching files before and after the call and reports only
 * the ones that appeared. Once the mutex check passes, every path releases the mutex and stops the
 * camera.
 */
#include "demo/headless_run.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "demo/camsdk_imports.h"
#include "demo/demo_app_names.h"
#include "demo/snapshot_name.h"

namespace {

// Maps a snapshot file extension to its bit in the type mask; --format parses these same bits and
// CameraSnap receives them.
struct FileType {
  BYTE bit;
  const char* name;
};
constexpr FileType kFileTypes[] = {{0x01, "jpg"}, {0x02, "bmp"}, {0x04, "raw"}, {0x08, "png"}};

// Counts frames delivered since start. CountFrame bumps it on each callback and it is read once
// after the sleep; relaxed order suffices because it is only a tally.
std::atomic<DWORD> g_frames{0};

int WINAPI CountFrame(DWORD, DWORD, LPVOID) {
  g_frames.fetch_add(1, std::memory_order_relaxed);
  return 1;
}

bool ParseInt(const char* text, int lo, int hi, int* value) {
  char* end = nullptr;
  // A value past the long range comes back clamped and fails the bound check. Trailing text such
  // as "3s" leaves end on 's' and is refused.
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < lo || v > hi) return false;
  *value = static_cast<int>(v);
  return true;
}

// "png", "jpg,png", "all".
bool ParseTypes(const std::string& text, BYTE* mask) {
  if (text == "all") {
    *mask = 0x0F;
    return true;
  }
  BYTE result = 0;
  size_t start = 0;
  // Each pass takes one comma-separated item. The <= lets a trailing comma yield an empty last
  // item, which matches no name and fails the parse, as empty text does. Example: "jpg,png" gives
  // 0x01 | 0x08 = 0x09.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    bool known = false;
    for (const FileType& type : kFileTypes) {
      if (item == type.name) {
        result |= type.bit;
        known = true;
      }
    }
    if (!known) return false;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *mask = result;
  return result != 0;
}

// Names of the files a snapshot may have written: the base and its suffixed
// forms for every chosen type, kept only when they exist.
std::vector<std::string> ExistingSnapshotFiles(const std::string& base, BYTE mask) {
  std::vector<std::string> files;
  // Probes base and base_1 up to base_99 for each chosen extension, so a mask with two types costs
  // 200 attribute lookups.
  for (int suffix = 0; suffix < 100; ++suffix) {
    const std::string stem = suffix == 0 ? base : base + "_" + std::to_string(suffix);
    for (const FileType& type : kFileTypes) {
      if ((mask & type.bit) == 0) continue;
      const std::string path = stem + "." + type.name;
      if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) files.push_back(path);
    }
  }
  return files;
}

}  // namespace

const char* HeadlessUsage() {
  return "usage: ARVCAMDEMO --snap SECONDS [--format TYPES] [--count N] [--preview MODE]\n"
         "                  [--capture MODE] [--dir FOLDER]\n"
         "       ARVCAMDEMO [--play [--setup]] [--preview MODE] [--capture MODE] [--dir FOLDER]\n"
         "  plays the camera for SECONDS without a window, then takes N snapshots;\n"
         "  without --snap the window opens (--play: playing from the start; --setup:\n"
         "  with the Setup dialog open)\n"
         "  TYPES  jpg, bmp, raw, png, a comma-separated list of them, or all (default png)\n"
         "  MODE   0 = 2048x1536, 1 = 1024x768, 2 = 640x480 (preview default 2, with\n"
         "         the window the camera library's; capture default: the preview's)\n"
         "  FOLDER where snapshots go (default: the program's folder)\n";
}

int ParseHeadlessOptions(int argc, char** argv, HeadlessOptions* options, std::string* error) {
  bool headless = false;
  // Each valued option takes argv[i + 1] as its value, whatever it looks like, and the ++i at the
  // bottom skips it. A repeated option overwrites the earlier value.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto need = [&](const char* what) {
      *error = arg + " needs " + what;
      return -1;
    };
    if (arg == "--play" || arg == "--setup") {
      (arg == "--play" ? options->play : options->setup) = true;
      // Flags take no value, so continue bypasses the ++i.
      continue;
    }
    if (arg == "--snap") {
      if (value == nullptr || !ParseInt(value, 0, 3600, &options->seconds)) return need("SECONDS");
      headless = true;
    } else if (arg == "--format") {
      if (value == nullptr || !ParseTypes(value, &options->typeMask)) return need("TYPES");
    } else if (arg == "--count") {
      if (value == nullptr || !ParseInt(value, 1, 1000, &options->count)) return need("N");
    } else if (arg == "--preview") {
      if (value == nullptr || !ParseInt(value, 0, 2, &options->previewMode)) return need("MODE");
    } else if (arg == "--capture") {
      if (value == nullptr || !ParseInt(value, 0, 2, &options->captureMode)) return need("MODE");
    } else if (arg == "--dir") {
      if (value == nullptr || value[0] == '\0') return need("FOLDER");
      options->folder = value;
      const char last = options->folder.back();
      // The folder is stored with a trailing separator, so C:\shots becomes C:\shots/.
      if (last != '/' && last != '\\') options->folder += '/';
    } else {
      *error = "unknown option " + arg;
      return -1;
    }
    ++i;
  }
  // These checks run after the loop, so the order of options on the line does not matter.
  if (headless && (options->play || options->setup)) {
    *error = "--play and --setup are for the window; --snap plays anyway";
    return -1;
  }
  if (options->setup && !options->play) {
    *error = "--setup goes with --play (Setup works while the camera plays)";
    return -1;
  }
  return headless ? 1 : 0;
}

int RunHeadless(const HeadlessOptions& options, std::FILE* out) {
  // One program at a time drives the camera, windows or not.
  HANDLE other = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kDemoMutexName);
  // The mutex already exists, so another instance holds the camera; exit with code 3 without
  // touching the library.
  if (other != NULL) {
    CloseHandle(other);
    std::fprintf(out, "ARVCAMDEMO is already running\n");
    return 3;
  }
  HANDLE instance = CreateMutexA(NULL, TRUE, kDemoMutexName);

  // Stays 1 unless the camera plays, and any snapshot failure sets it back to 1.
  int result = 1;
  BYTE count = 0, preview = 0, capture = 0;
  g_CamSdk.CameraEnum(&count, &preview, &capture);
  std::fprintf(out, "%u camera%s found\n", count, count == 1 ? "" : "s");
  // Without --preview the headless run uses mode 2, and capture follows preview unless --capture
  // was given.
  const int previewMode = options.previewMode >= 0 ? options.previewMode : 2;
  const int captureMode = options.captureMode >= 0 ? options.captureMode : previewMode;
  if (g_CamSdk.CameraInit(&CountFrame, previewMode, NULL, 1, NULL, NULL) != 1) {
    std::fprintf(out, "Init Camera failed\n");
  } else {
    int w = 0, h = 0;
    g_CamSdk.CameraGetImageSize(&w, &h);
    // The arguments are a quarter and a half of each dimension: for 640x480 they are 160, 120,
    // 320, 240.
    g_CamSdk.CameraSetAEWindow(w / 4, h / 4, w / 2, h / 2);
    if (g_CamSdk.CameraPlay() != 1) {
      std::fprintf(out, "Play failed\n");
    } else {
      std::fprintf(out, "Playing %dx%d for %d s\n", w, h, options.seconds);
      std::fflush(out);
      // seconds is at most 3600, so the product of 3,600,000 ms fits a DWORD.
      Sleep(static_cast<DWORD>(options.seconds) * 1000);
      std::fprintf(out, "Played %lu frames\n",
                   static_cast<unsigned long>(g_frames.load(std::memory_order_relaxed)));
      const std::string folder = options.folder.empty() ? ProgramFolder() : options.folder;
      result = 0;
      for (int n = 0; n < options.count; ++n) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        const std::string base = SnapshotBasePath(folder, now);
        // Files already present for this base are listed first, so only files the snapshot created
        // are reported as written.
        const std::vector<std::string> before = ExistingSnapshotFiles(base, options.typeMask);
        if (g_CamSdk.CameraSnap(base.c_str(), options.typeMask, 90, captureMode) != 1) {
          std::fprintf(out, "Snapshot failed\n");
          result = 1;
          break;
        }
        for (const std::string& file : ExistingSnapshotFiles(base, options.typeMask)) {
          bool old = false;
          for (const std::string& b : before) old = old || b == file;
          if (!old) std::fprintf(out, "Wrote %s\n", file.c_str());
        }
      }
    }
  }
  // Stop and uninit run even when init or play failed.
  g_CamSdk.CameraStop();
  g_CamSdk.CameraUninit();
  if (instance != NULL) {
    ReleaseMutex(instance);
    CloseHandle(instance);
  }
  return result;
}
