/*
 * Splits script text into words, parses bounded decimal numbers, and maps a settings row name or a
 * control id to a row of number controls. FindSettingsRow first lowers the name and looks it up in
 * a table of English and Chinese names. If that fails, it reads the name as a number with
 * ParseNumber and searches kNumberRows for a row that owns that control id.
 */
#include "script_words.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace vireo::tools {

// Each byte passes through unsigned char, so bytes above 127 never reach std::tolower as negative
// values.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Words are split on whitespace. A word that opens with " or ' runs to the next matching quote and
// may hold spaces or be empty, so say 'a b' "" gives say, a b and an empty word. A quote inside an
// unquoted word is kept as it is. On an unclosed quote, words keeps what was found so far and
// error is set.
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

// Only a whole decimal string inside [minimum, maximum] is accepted. Trailing characters, overflow
// and out-of-range numbers all return false and leave value untouched.
bool ParseNumber(const std::string& text, long minimum, long maximum, long& value) {
  if (text.empty()) return false;
  // strtol sets errno only on overflow, so it must be cleared first.
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  if (number < minimum || number > maximum) return false;
  value = number;
  return true;
}

namespace {

using vireo::settingspage::NumberControls;

struct RowName {
  const char* name;
  const NumberControls* row;
};
// Names are compared with the lowered input, so entries must be lower case. Several names may
// point at one row.
const RowName kRowNames[] = {
    {"gamma", &vireo::settingspage::kGammaControls},
    {"伽玛", &vireo::settingspage::kGammaControls},
    {"contrast", &vireo::settingspage::kContrastControls},
    {"对比度", &vireo::settingspage::kContrastControls},
    {"saturation", &vireo::settingspage::kSaturationControls},
    {"饱和度", &vireo::settingspage::kSaturationControls},
    {"target", &vireo::settingspage::kTargetControls},
    {"目标", &vireo::settingspage::kTargetControls},
    {"exptime", &vireo::settingspage::kExposureControls},
    {"exposure", &vireo::settingspage::kExposureControls},
    {"时间", &vireo::settingspage::kExposureControls},
    {"gain", &vireo::settingspage::kGainControls},
    {"增益", &vireo::settingspage::kGainControls},
    {"r", &vireo::settingspage::kRedControls},
    {"red", &vireo::settingspage::kRedControls},
    {"红", &vireo::settingspage::kRedControls},
    {"g", &vireo::settingspage::kGreenControls},
    {"green", &vireo::settingspage::kGreenControls},
    {"绿", &vireo::settingspage::kGreenControls},
    {"b", &vireo::settingspage::kBlueControls},
    {"blue", &vireo::settingspage::kBlueControls},
    {"蓝", &vireo::settingspage::kBlueControls},
};

}  // namespace

const NumberControls* FindSettingsRow(const std::string& name) {
  const std::string wanted = Lower(name);
  for (const RowName& entry : kRowNames) {
    if (wanted == entry.name) return entry.row;
  }
  // "1005" matches the first row whose slider, edit or spin id is 1005.
  long id = 0;
  if (ParseNumber(name, 0, 65535, id)) {
    for (const NumberControls& row : vireo::settingspage::kNumberRows) {
      if (row.slider == id || row.edit == id || row.spin == id) return &row;
    }
  }
  return nullptr;
}

}  // namespace vireo::tools
