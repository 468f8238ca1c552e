#include "tools/vireo-capture/property_script.h"

#include <dshow.h>
#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vireo::capture {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Words separated by blanks; "…" or '…' keep blanks inside one word.
bool SplitWords(const std::string& text, std::vector<std::string>& words, std::string& error) {
  words.clear();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size()) break;
    std::string word;
    if (text[i] == '"' || text[i] == '\'') {
      const char quote = text[i++];
      const size_t end = text.find(quote, i);
      if (end == std::string::npos) {
        error = "a quote is not closed";
        return false;
      }
      word = text.substr(i, end - i);
      i = end + 1;
    } else {
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) {
        word += text[i++];
      }
    }
    words.push_back(word);
  }
  return true;
}

bool ParseNumber(const std::string& text, long minimum, long maximum, long& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  if (number < minimum || number > maximum) return false;
  value = number;
  return true;
}

}  // namespace

bool ParsePropertyAction(const std::string& text, PropertyAction& action, std::string& error) {
  std::vector<std::string> words;
  if (!SplitWords(text, words, error)) return false;
  if (words.empty()) {
    error = "the step is empty";
    return false;
  }
  action = PropertyAction{};
  const std::string verb = Lower(words[0]);
  const size_t arguments = words.size() - 1;
  auto wants = [&](size_t low, size_t high, const char* form) {
    if (arguments >= low && arguments <= high) return true;
    error = std::string("write it as '") + form + "'";
    return false;
  };

  if (verb == "slider") {
    if (!wants(2, 2, "slider NAME POSITION")) return false;
    action.kind = PropertyAction::Kind::kSlider;
    action.target = words[1];
    if (!ParseNumber(words[2], 0, 65535, action.value)) {
      error = "the slider position '" + words[2] + "' is not a number from 0 to 65535";
      return false;
    }
    return true;
  }
  if (verb == "type") {
    if (!wants(2, 2, "type NAME TEXT")) return false;
    action.kind = PropertyAction::Kind::kType;
    action.target = words[1];
    action.text = words[2];
    return true;
  }
  if (verb == "spin") {
    if (!wants(2, 3, "spin NAME up|down [COUNT]")) return false;
    action.kind = PropertyAction::Kind::kSpin;
    action.target = words[1];
    const std::string direction = Lower(words[2]);
    if (direction != "up" && direction != "down") {
      error = "a spin goes up or down, not '" + words[2] + "'";
      return false;
    }
    long count = 1;
    if (arguments == 3 && !ParseNumber(words[3], 1, 100000, count)) {
      error = "the spin count '" + words[3] + "' is not a positive number";
      return false;
    }
    action.value = direction == "up" ? count : -count;
    return true;
  }
  if (verb == "click") {
    if (!wants(1, 1, "click CAPTION")) return false;
    action.kind = PropertyAction::Kind::kClick;
    action.target = words[1];
    return true;
  }
  if (verb == "page") {
    if (!wants(1, 1, "page settings|size")) return false;
    action.kind = PropertyAction::Kind::kPage;
    action.target = words[1];
    return true;
  }
  if (verb == "wait") {
    if (!wants(1, 1, "wait MILLISECONDS")) return false;
    action.kind = PropertyAction::Kind::kWait;
    if (!ParseNumber(words[1], 0, 600000, action.value)) {
      error = "wait wants milliseconds from 0 to 600000, not '" + words[1] + "'";
      return false;
    }
    return true;
  }
  if (verb == "apply" || verb == "ok" || verb == "cancel") {
    if (!wants(0, 0, verb.c_str())) return false;
    action.kind = verb == "apply" ? PropertyAction::Kind::kApply
                  : verb == "ok"  ? PropertyAction::Kind::kOk
                                  : PropertyAction::Kind::kCancel;
    return true;
  }
  error = "unknown step '" + words[0] + "' (slider, type, spin, click, page, wait, apply, ok, cancel)";
  return false;
}

bool TakePropertyOptions(int& argc, char** argv, PropertyOptions& options) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--properties") {
      options.enabled = true;
    } else if (arg == "--action") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vireo-capture: --action needs a step (see --help)\n");
        return false;
      }
      PropertyAction action;
      std::string error;
      if (!ParsePropertyAction(argv[++i], action, error)) {
        std::fprintf(stderr, "vireo-capture: --action '%s': %s\n", argv[i], error.c_str());
        return false;
      }
      options.actions.push_back(action);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argv[kept] = nullptr;
  argc = kept;
  if (!options.actions.empty() && !options.enabled) {
    std::fprintf(stderr, "vireo-capture: --action needs --properties\n");
    return false;
  }
  return true;
}

void PrintPropertyUsage(std::FILE* out) {
  std::fprintf(
      out,
      "      --properties       open the filter's property pages (camera settings, video\n"
      "                         size) on the running capture; headless, run the --action\n"
      "                         steps, close with OK and print the camera settings\n"
      "      --action STEP      one step, in order (quote captions with blanks):\n"
      "                           slider NAME POS   drag a slider (Gamma, Contrast, Saturation,\n"
      "                                             Target, ExpTime, Gain, R, G, B)\n"
      "                           type NAME TEXT    type into that row's edit box\n"
      "                           spin NAME up|down [N]  step that row's spin control\n"
      "                           click CAPTION     click a button, check box or radio\n"
      "                                             (e.g. AE, SAVE, DEFAULT, \"B Group\",\n"
      "                                             \"640 * 480\"); a control id works too\n"
      "                           page settings|size  show a page\n"
      "                           wait MS           let frames flow\n"
      "                           apply | ok | cancel  the frame's buttons\n");
}

}  // namespace vireo::capture
