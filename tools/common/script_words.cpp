#include "script_words.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace vireo::tools {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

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

}  // namespace vireo::tools
