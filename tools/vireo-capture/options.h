// vireo-capture's command line: what the user asked for, parsed and checked
// before anything else happens (no device opened, no folder created).
//
// Options live in one table (options.cpp): a new option is one entry there
// plus the field it fills here.
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <string>

namespace vireo::capture {

enum class ImageFormat { kPng, kBmp, kRaw, kY4m };

const char* FormatName(ImageFormat format);
const char* FormatExtension(ImageFormat format);

// Camera settings given on the command line, applied through IVireo; unset
// ones stay as the camera has them.
struct CameraRequest {
  std::optional<bool> autoExposure;
  std::optional<int> aeTarget;
  std::optional<int> exposureRows;
  std::optional<int> gain;
  std::optional<std::array<int, 3>> whiteBalance;  // red, green, blue; 64 = 1.0
  bool whiteBalanceOnce = false;
  std::optional<int> gamma;
  std::optional<int> contrast;
  std::optional<bool> enhance;
  std::optional<int> saturation;
  std::optional<bool> mono;
  std::optional<bool> vflip;
  std::optional<bool> hflip;
  std::optional<int> speed;  // 0 normal, 1 high
  std::optional<bool> fiftyHertz;
  std::optional<int> group;  // 0 … 3 = A … D

  bool Any() const;
};

struct Options {
  bool help = false;
  bool dryRun = false;
  bool list = false;
  std::string device;  // index or friendly name; empty = the first
  std::string size;    // as given: 0 | 1 | 2 | WxH; empty = the device's current size
  long frames = 0;
  double seconds = 0;
  std::string output = "captures";
  bool toStdout = false;
  std::optional<ImageFormat> format;  // unset: png for folders, raw for '-'
  long every = 1;
  bool save = true;
  int writers = 0;  // 0 = chosen from the processor count
  bool json = false;
  bool store = false;
  CameraRequest camera;
  // The simulated camera's controls (a real camera has none).
  bool fast = false;
  bool unplugged = false;
  std::string scene;

  ImageFormat Format() const;
};

struct ParseResult {
  bool ok = false;
  std::string error;  // when !ok: what is wrong, naming the option
};

ParseResult ParseArguments(int argc, char** argv, Options* options);
void PrintUsage(std::FILE* out);

}  // namespace vireo::capture
