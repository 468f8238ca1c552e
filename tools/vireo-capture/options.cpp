/*
 * Turns the command line into an Options value through one static table of option specs. Each
 * entry carries the names, the value placeholder and the help text that PrintUsage shows, plus an
 * apply function that checks the value and stores it. ParseArguments looks each argument up with
 * Find, takes its value from an inline '=' part or from the next argument, and calls apply. After
 * all arguments it checks output and format against each other and fills in the default duration.
 * Entries whose long name is null are only headings for the help text, and lookup skips them.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>


namespace vireo::capture {
namespace {

using Apply = std::function<bool(Options&, const std::string& value, std::string* error)>;

// One row of the option table. The same row drives lookup, value handling and the help listing, so
// the order of rows is both the help order and the search order.
struct OptionSpec {
  const char* shortName;  // "-n" or nullptr
  const char* longName;   // "--frames"; nullptr marks a heading line of the help
  const char* valueName;  // nullptr: a switch without a value
  const char* help;
  // Returns false after writing a message to *error. It is null only on heading rows, which Find
  // never returns.
  Apply apply;
};

// Accepts only a whole decimal string with nothing after the number, within [minimum, maximum],
// and writes *value only on success. strtol skips leading blanks and takes a sign, so ' 12' and
// '+12' pass. '12x' leaves end on 'x', and a number too large for long sets errno to ERANGE; both
// fail.
bool ParseInt(const std::string& text, long minimum, long maximum, long* value) {
  // Without this test, strtol on an empty string returns 0 with end at the terminator, which would
  // pass as a valid 0.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol reports overflow only through errno, so errno is cleared first to tell a fresh ERANGE
  // from one left by an earlier call.
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || parsed < minimum || parsed > maximum) return false;
  *value = parsed;
  return true;
}

// An integer option within a range; the message names the range.
Apply IntOption(const char* name, long minimum, long maximum,
                std::function<void(Options&, long)> store) {
  // Captures name, the limits and store by value, because the lambda lives in the static table
  // long after this call returns. Every caller passes a string literal as name.
  return [=](Options& o, const std::string& value, std::string* error) {
    long parsed = 0;
    if (!ParseInt(value, minimum, maximum, &parsed)) {
      *error = std::string(name) + " wants a whole number from " + std::to_string(minimum) +
               " to " + std::to_string(maximum) + ", not '" + value + "'";
      return false;
    }
    store(o, parsed);
    return true;
  };
}

// Accepts on, 1 or yes as true and off, 0 or no as false, matched exactly. 'On' or 'TRUE' is
// refused with a message naming the option.
Apply OnOffOption(const char* name, std::function<void(Options&, bool)> store) {
  return [=](Options& o, const std::string& value, std::string* error) {
    if (value == "on" || value == "1" || value == "yes") {
      store(o, true);
    } else if (value == "off" || value == "0" || value == "no") {
      store(o, false);
    } else {
      *error = std::string(name) + " is on or off, not '" + value + "'";
      return false;
    }
    return true;
  };
}

// The ranges the camera holds a stored setting to; a value outside would be
// limited when the settings are next loaded, so it is refused here.
struct Range {
  long minimum;
  long maximum;
};
struct SettingRanges {
  Range AETarget{40, 200};
  Range ExposureTime{1, 4000};
  Range AnalogGain{1, 80};
  Range Gamma{10, 250};
  Range Contrast{0, 100};
  Range Saturation{0, 255};
};
// One constant instance, so the table reads its limits by name; for example, --gamma accepts 10
// through 250.
constexpr SettingRanges kRanges{};

// Built once on first use as a function-local static, whose initialisation C++ makes thread-safe.
// It lives until the program exits, so Find can hand out pointers into it.
const std::vector<OptionSpec>& Table() {
  // Switch entries written as 'return o.x = true' store the flag and return the assigned true as
  // their success result.
  static const std::vector<OptionSpec> table = {
      {nullptr, nullptr, nullptr, "What to capture", nullptr},
      {"-l", "--list", nullptr, "list the video input devices with their formats and exit",
       [](Options& o, const std::string&, std::string*) { return o.list = true; }},
      {"-d", "--device", "N|NAME", "device by list index or friendly name (default: the first)",
       [](Options& o, const std::string& v, std::string*) {
         o.device = v;
         return true;
       }},
      {"-s", "--size", "S",
       "frame size: 0 or 2048x1536, 1 or 1024x768, 2 or 640x480, set through\n"
       "IAMStreamConfig (default: the size the camera has stored)",
       [](Options& o, const std::string& v, std::string* error) {
         // Only these six spellings are taken. The string is stored as given, so '0' and
         // '2048x1536' both reach Options::size unchanged.
         if (v != "0" && v != "1" && v != "2" && v != "2048x1536" && v != "1024x768" &&
             v != "640x480") {
           *error = "--size is 0, 1, 2, 2048x1536, 1024x768 or 640x480, not '" + v + "'";
           return false;
         }
         o.size = v;
         return true;
       }},
      {"-n", "--frames", "N", "stop after N frames",
       IntOption("--frames", 1, 1000000000, [](Options& o, long v) { o.frames = v; })},
      {"-t", "--seconds", "S",
       "stop S seconds after the first frame (default: 5 when -n is not given)",
       [](Options& o, const std::string& v, std::string* error) {
         char* end = nullptr;
         const double seconds = std::strtod(v.c_str(), &end);
         // !(seconds > 0) rejects zero, negatives and NaN in one test, because any comparison with
         // NaN is false. isfinite rejects 'inf'. The empty string is tested separately because
         // strtod then leaves end at the terminator. For example, '2.5' stores 2.5, while '0' and
         // '-1' fail.
         if (v.empty() || *end != '\0' || !(seconds > 0) || !std::isfinite(seconds)) {
           *error = "--seconds wants a positive number, not '" + v + "'";
           return false;
         }
         o.seconds = seconds;
         return true;
       }},

      {nullptr, nullptr, nullptr, "Where the frames go", nullptr},
      {"-o", "--output", "DIR|-",
       "folder for the frames (default: captures; created when the capture starts;\n"
       "numbering goes on after frames already there, nothing is overwritten);\n"
       "'-' writes the video to standard output",
       [](Options& o, const std::string& v, std::string* error) {
         // '-' sets output and also switches toStdout, which in turn changes the default format
         // chosen by Options::Format.
         if (v.empty()) {
           *error = "--output wants a folder or '-'";
           return false;
         }
         o.output = v;
         o.toStdout = v == "-";
         return true;
       }},
      {"-f", "--format", "FMT",
       "png, bmp or raw (BGR24 bytes, top row first) files; raw or y4m\n"
       "(YUV4MPEG2, which ffplay and ffmpeg read without being told the size)\n"
       "for '-o -' (default: png, and raw for '-o -')",
       [](Options& o, const std::string& v, std::string* error) {
         // The format is stored even if it does not suit the output. ParseArguments checks the
         // pair after all arguments, so --format may come before or after -o.
         if (v == "png") {
           o.format = ImageFormat::kPng;
         } else if (v == "bmp") {
           o.format = ImageFormat::kBmp;
         } else if (v == "raw") {
           o.format = ImageFormat::kRaw;
         } else if (v == "y4m") {
           o.format = ImageFormat::kY4m;
         } else {
           *error = "--format is png, bmp, raw or y4m, not '" + v + "'";
           return false;
         }
         return true;
       }},
      {"-e", "--every", "K", "write every K-th frame only (default: 1)",
       IntOption("--every", 1, 1000000, [](Options& o, long v) { o.every = v; })},
      {nullptr, "--no-save", nullptr, "write nothing, only count and measure",
       [](Options& o, const std::string&, std::string*) {
         o.save = false;
         return true;
       }},
      {nullptr, "--writers", "N",
       "threads encoding files (default: from the processor count, at most 6)",
       IntOption("--writers", 1, 32, [](Options& o, long v) { o.writers = static_cast<int>(v); })},
      {nullptr, "--json", nullptr,
       "print the summary as one JSON object on standard output (standard error\n"
       "with '-o -'); the progress lines then go to standard error",
       [](Options& o, const std::string&, std::string*) { return o.json = true; }},

      {nullptr, nullptr, nullptr, "Camera settings (through IVireo; kept for this run only)",
       nullptr},
      {nullptr, "--store", nullptr,
       "keep the size and settings given here as the camera's stored settings",
       [](Options& o, const std::string&, std::string*) { return o.store = true; }},
      {nullptr, "--group", "A-D", "parameter group to use (its stored settings are loaded first)",
       [](Options& o, const std::string& v, std::string* error) {
         // A group is accepted as an upper-case letter, a lower-case letter or its index, so 'C',
         // 'c' and '2' all store 2.
         static const char* kNames[] = {"A", "B", "C", "D"};
         for (int i = 0; i < 4; ++i) {
           if (v == kNames[i] || v == std::string(1, static_cast<char>('a' + i)) ||
               v == std::to_string(i)) {
             o.camera.group = i;
             return true;
           }
         }
         *error = "--group is A, B, C or D, not '" + v + "'";
         return false;
       }},
      {nullptr, "--ae", "on|off", "automatic exposure",
       OnOffOption("--ae", [](Options& o, bool v) { o.camera.autoExposure = v; })},
      {nullptr, "--ae-target", "N", "brightness automatic exposure aims at (40 … 200)",
       IntOption("--ae-target", kRanges.AETarget.minimum, kRanges.AETarget.maximum,
                 [](Options& o, long v) { o.camera.aeTarget = static_cast<int>(v); })},
      {nullptr, "--exposure", "ROWS",
       "exposure time in sensor rows (1 … 4000); turns automatic exposure off\n"
       "unless --ae on is given",
       IntOption("--exposure", kRanges.ExposureTime.minimum, kRanges.ExposureTime.maximum,
                 [](Options& o, long v) { o.camera.exposureRows = static_cast<int>(v); })},
      {nullptr, "--gain", "N",
       "analog gain index (1 … 80); turns automatic exposure off unless --ae on",
       IntOption("--gain", kRanges.AnalogGain.minimum, kRanges.AnalogGain.maximum,
                 [](Options& o, long v) { o.camera.gain = static_cast<int>(v); })},
      {nullptr, "--wb", "R,G,B", "white-balance gains, 64 = 1.0 (0 … 255 each)",
       [](Options& o, const std::string& v, std::string* error) {
         // Splits exactly three comma-separated gains: the first two pieces must end at a comma
         // and the third must run to the end. For '105,64,122' the pieces are '105', '64' (from 4)
         // and '122' (from 7). '1,2' fails at the second piece because no comma follows it, and
         // '1,2,3,4' fails at the third because one does. An empty piece such as in '1,,3' fails
         // in ParseInt.
         std::array<int, 3> gains{};
         size_t start = 0;
         for (int i = 0; i < 3; ++i) {
           const size_t comma = v.find(',', start);
           const bool last = i == 2;
           if (last != (comma == std::string::npos)) {
             *error = "--wb wants three gains like 105,64,122, not '" + v + "'";
             return false;
           }
           long gain = 0;
           if (!ParseInt(v.substr(start, last ? std::string::npos : comma - start), 0, 255,
                         &gain)) {
             *error = "--wb gains are whole numbers from 0 to 255, not '" + v + "'";
             return false;
           }
           gains[i] = static_cast<int>(gain);
           // After the third piece comma is npos, so start wraps to 0, but the loop ends there and
           // start is not read again.
           start = comma + 1;
         }
         // Assigned only after all three pieces parse, so a bad --wb leaves any earlier value
         // untouched.
         o.camera.whiteBalance = gains;
         return true;
       }},
      {nullptr, "--wb-once", nullptr, "one-push white balance on the first frame",
       [](Options& o, const std::string&, std::string*) {
         return o.camera.whiteBalanceOnce = true;
       }},
      {nullptr, "--gamma", "N", "gamma × 100 (10 … 250; 100 = linear)",
       IntOption("--gamma", kRanges.Gamma.minimum, kRanges.Gamma.maximum,
                 [](Options& o, long v) { o.camera.gamma = static_cast<int>(v); })},
      {nullptr, "--contrast", "N", "contrast (0 … 100)",
       IntOption("--contrast", kRanges.Contrast.minimum, kRanges.Contrast.maximum,
                 [](Options& o, long v) { o.camera.contrast = static_cast<int>(v); })},
      {nullptr, "--enhance", "on|off", "colour enhancement (colour matrix and saturation)",
       OnOffOption("--enhance", [](Options& o, bool v) { o.camera.enhance = v; })},
      {nullptr, "--saturation", "N", "saturation of the enhancement (0 … 255; 128 = unchanged)",
       IntOption("--saturation", kRanges.Saturation.minimum, kRanges.Saturation.maximum,
                 [](Options& o, long v) { o.camera.saturation = static_cast<int>(v); })},
      {nullptr, "--mono", "on|off", "black-and-white picture",
       OnOffOption("--mono", [](Options& o, bool v) { o.camera.mono = v; })},
      {nullptr, "--vflip", "on|off", "vertical flip (on by default: the picture upright)",
       OnOffOption("--vflip", [](Options& o, bool v) { o.camera.vflip = v; })},
      {nullptr, "--hflip", "on|off", "horizontal mirror (on by default)",
       OnOffOption("--hflip", [](Options& o, bool v) { o.camera.hflip = v; })},
      {nullptr, "--speed", "normal|high", "sensor speed (24 or 48 MHz pixel clock)",
       [](Options& o, const std::string& v, std::string* error) {
         // Stores 0 or 1, the codes CameraRequest::speed uses; the digit forms are accepted as
         // well as the words.
         if (v == "normal" || v == "0") {
           o.camera.speed = 0;
         } else if (v == "high" || v == "1") {
           o.camera.speed = 1;
         } else {
           *error = "--speed is normal or high, not '" + v + "'";
           return false;
         }
         return true;
       }},
      {nullptr, "--mains", "50|60", "mains frequency the exposure avoids flicker of",
       [](Options& o, const std::string& v, std::string* error) {
         // Stored as a bool, so 60 maps to fiftyHertz false rather than leaving the optional
         // empty.
         if (v == "50") {
           o.camera.fiftyHertz = true;
         } else if (v == "60") {
           o.camera.fiftyHertz = false;
         } else {
           *error = "--mains is 50 or 60, not '" + v + "'";
           return false;
         }
         return true;
       }},

      {nullptr, nullptr, nullptr, "Simulated camera", nullptr},
      {nullptr, "--scene", "NAME|FILE",
       "what it looks at: chart (default), landscape, or a PPM/PGM image file",
       [](Options& o, const std::string& v, std::string* error) {
         if (v.empty()) {
           *error = "--scene wants chart, landscape or an image file";
           return false;
         }
         // The name or path is kept as given; whether it names a built-in scene or a readable
         // image is not checked here.
         o.scene = v;
         return true;
       }},
      {nullptr, "--fast", nullptr, "deliver frames as fast as possible, not in real time",
       [](Options& o, const std::string&, std::string*) { return o.fast = true; }},
      {nullptr, "--unplugged", nullptr, "unplug it first (shows the error path)",
       [](Options& o, const std::string&, std::string*) { return o.unplugged = true; }},

      {nullptr, nullptr, nullptr, "", nullptr},
      {nullptr, "--dry-run", nullptr, "check the arguments and exit (nothing is opened or written)",
       [](Options& o, const std::string&, std::string*) { return o.dryRun = true; }},
      {"-h", "--help", nullptr, "show this text",
       [](Options& o, const std::string&, std::string*) { return o.help = true; }},
  };
  return table;
}

// Linear search that skips headings. A short name matches only entries that have one, so '-x'
// never matches an entry whose shortName is null. The returned pointer points into the static
// table.
const OptionSpec* Find(std::string_view name) {
  for (const OptionSpec& spec : Table()) {
    if (spec.longName == nullptr) continue;
    if (name == spec.longName || (spec.shortName != nullptr && name == spec.shortName)) {
      return &spec;
    }
  }
  return nullptr;
}

}  // namespace

// Name used in messages. Every value other than png, bmp and raw falls to the default and reads as
// y4m.
const char* FormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPng:
      return "png";
    case ImageFormat::kBmp:
      return "bmp";
    case ImageFormat::kRaw:
      return "raw";
    default:
      return "y4m";
  }
}

// File extension for saved frames; raw frames, which hold BGR24 bytes, get 'bgr' rather than
// 'raw'.
const char* FormatExtension(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPng:
      return "png";
    case ImageFormat::kBmp:
      return "bmp";
    case ImageFormat::kRaw:
      return "bgr";
    default:
      return "y4m";
  }
}

// True when the command line set any camera setting. Each optional counts when it holds a value,
// even false or 0, and whiteBalanceOnce counts when true. A run with only '--ae off' therefore
// returns true.
bool CameraRequest::Any() const {
  return autoExposure || aeTarget || exposureRows || gain || whiteBalance || whiteBalanceOnce ||
         gamma || contrast || enhance || saturation || mono || vflip || hflip || speed ||
         fiftyHertz || group;
}

// An explicit --format wins. Otherwise the default follows the output: raw for '-' and png for a
// folder.
ImageFormat Options::Format() const {
  if (format) return *format;
  return toStdout ? ImageFormat::kRaw : ImageFormat::kPng;
}

// Arguments are applied left to right into *options, so a repeated option keeps its last value. On
// the first failure it returns at once with ok false and a message in error, leaving options
// partly filled.
ParseResult ParseArguments(int argc, char** argv, Options* options) {
  ParseResult result;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool inlineValue = false;
    // Only long options may carry '=value'. '--frames=10' becomes arg '--frames' with value '10',
    // while '-n=10' stays whole and is reported as unknown.
    if (arg.rfind("--", 0) == 0) {
      const size_t equals = arg.find('=');
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
        arg.resize(equals);
        inlineValue = true;
      }
    }
    const OptionSpec* spec = Find(arg);
    if (spec == nullptr) {
      // The message quotes argv[i], so it shows the argument as typed, including any '=value'
      // part.
      result.error = "unknown argument '" + std::string(argv[i]) + "'";
      return result;
    }
    // A value not given inline is taken from the next argument whatever it looks like. So '-o -'
    // works, and '--device --list' stores '--list' as the device.
    if (spec->valueName != nullptr && !inlineValue) {
      if (i + 1 >= argc) {
        result.error = arg + " needs a value (" + spec->valueName + ")";
        return result;
      }
      value = argv[++i];
    } else if (spec->valueName == nullptr && inlineValue) {
      result.error = arg + " takes no value";
      return result;
    }
    // apply writes its message straight into result.error, and ok stays false.
    if (!spec->apply(*options, value, &result.error)) return result;
  }
  // --help skips the combination checks and the defaults, so help can be asked for together with
  // options that would otherwise conflict.
  if (options->help) {
    result.ok = true;
    return result;
  }

  // Combinations.
  const ImageFormat format = options->Format();
  // Image-file formats cannot be streamed. Png or bmp is refused with '-o -' whether it was chosen
  // or defaulted, though the default there is raw.
  if (options->toStdout && (format == ImageFormat::kPng || format == ImageFormat::kBmp)) {
    result.error = "standard output takes raw or y4m video, not " +
                   std::string(FormatName(format)) +
                   " (use --format raw or --format y4m with '-o -')";
    return result;
  }
  // y4m is only a stream format, so it is refused when the output is a folder.
  if (!options->toStdout && format == ImageFormat::kY4m) {
    result.error = "y4m is a stream for '-o -'; files are png, bmp or raw";
    return result;
  }
  CameraRequest& camera = options->camera;
  // !camera.autoExposure is true only when --ae was not given, because an optional tests as false
  // when empty. In that case --exposure or --gain turns automatic exposure off, while an explicit
  // '--ae on' or '--ae off' is left as given.
  if ((camera.exposureRows || camera.gain) && !camera.autoExposure) camera.autoExposure = false;
  // With neither -n nor -t the capture is limited to 5 seconds; with -n alone, seconds stays 0.
  if (options->frames == 0 && options->seconds == 0) options->seconds = 5;
  result.ok = true;
  return result;
}

// The option list is generated from the table, so a new entry shows up here with no further
// change.
void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "Usage: vireo-capture [options]\n"
               "Captures live video from a DirectShow video input device (such as the\n"
               "\"Torka K7Q 3.1M Camera\" filter) through a filter graph and writes the frames.\n");
  for (const OptionSpec& spec : Table()) {
    if (spec.longName == nullptr) {
      // Heading rows print a blank line and then their title with a colon. The heading with an
      // empty title prints only the blank line before its entries.
      std::fprintf(out, "\n%s%s\n", spec.help, *spec.help != '\0' ? ":" : "");
      continue;
    }
    // Entries without a short name are indented four spaces, the width of '-n, ', so the long
    // names line up: '-n, --frames N' above '    --no-save'.
    std::string names = spec.shortName != nullptr ? std::string(spec.shortName) + ", " : "    ";
    names += spec.longName;
    if (spec.valueName != nullptr) names += std::string(" ") + spec.valueName;
    std::fprintf(out, "  %-24s", names.c_str());
    // Names wider than the 24-column field push the help onto the next line, indented to the same
    // column.
    if (names.size() > 24) std::fprintf(out, "\n  %-24s", "");
    // Help strings hold newline characters between their lines. Each piece is printed on its own
    // line, and every later piece is indented to the help column, 26 characters in.
    for (const char* line = spec.help; *line != '\0';) {
      const char* end = std::strchr(line, '\n');
      const size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
      // %.*s prints exactly length characters, because the piece is not terminated at its newline.
      std::fprintf(out, "%.*s\n", static_cast<int>(length), line);
      if (end == nullptr) break;
      line = end + 1;
      std::fprintf(out, "  %-24s", "");
    }
  }
  std::fprintf(
      out,
      "\nExamples:\n"
      "  vireo-capture -s 2048x1536 -t 10 -o shots       PNG frames into ./shots\n"
      "  vireo-capture -o - --format y4m | ffplay -      live video in a window\n"
      "  vireo-capture --exposure 600 --gain 16 -n 1     one frame at a fixed exposure\n"
      "\n"
      "Progress goes to standard output, or to standard error with '-o -' or --json.\n"
      "Ctrl-C or SIGTERM stops the capture; frames already taken are written completely.\n"
      "Exit status: 0 done, 2 bad arguments, 3 no device, 4 the camera could not start,\n"
      "5 the stream failed, 6 the graph could not be built, 7 frames could not be written\n"
      "(disk full, output closed), 130 interrupted (Ctrl-C), 143 terminated (SIGTERM).\n");
}

}  // namespace vireo::capture
