// GetUserDefaultLangID from the POSIX locale of the process.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vireo/testing/platform_testing.h"

namespace {

std::atomic<std::uint16_t> langIdOverride{0};

constexpr LANGID kEnglishUnitedStates = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

struct LanguageCode {
  std::string_view code;  // ISO 639 language code of a POSIX locale name
  WORD primary;           // the platform's primary language id
};

// Primary language ids of the platform (standard values).
constexpr LanguageCode kLanguages[] = {
    {"af", 0x36}, {"am", 0x5e},  {"ar", 0x01}, {"az", 0x2c},         {"be", 0x23}, {"bg", 0x02},
    {"bn", 0x45}, {"ca", 0x03},  {"cs", 0x05}, {"cy", 0x52},         {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09},  {"es", 0x0a}, {"et", 0x25},         {"eu", 0x2d}, {"fa", 0x29},
    {"fi", 0x0b}, {"fil", 0x64}, {"fo", 0x38}, {"fr", 0x0c},         {"ga", 0x3c}, {"gl", 0x56},
    {"gu", 0x47}, {"he", 0x0d},  {"hi", 0x39}, {"hr", 0x1a},         {"hu", 0x0e}, {"hy", 0x2b},
    {"id", 0x21}, {"is", 0x0f},  {"it", 0x10}, {"ja", 0x11},         {"ka", 0x37}, {"kk", 0x3f},
    {"km", 0x53}, {"kn", 0x4b},  {"ko", 0x12}, {"lo", 0x54},         {"lt", 0x27}, {"lv", 0x26},
    {"mk", 0x2f}, {"ml", 0x4c},  {"mn", 0x50}, {"mr", 0x4e},         {"ms", 0x3e}, {"mt", 0x3a},
    {"nb", 0x14}, {"ne", 0x61},  {"nl", 0x13}, {"nn", 0x14},         {"no", 0x14}, {"pa", 0x46},
    {"pl", 0x15}, {"ps", 0x63},  {"pt", 0x16}, {"rm", 0x17},         {"ro", 0x18}, {"ru", 0x19},
    {"si", 0x5b}, {"sk", 0x1b},  {"sl", 0x24}, {"sq", 0x1c},         {"sv", 0x1d}, {"sw", 0x41},
    {"ta", 0x49}, {"te", 0x4a},  {"tg", 0x28}, {"th", 0x1e},         {"tr", 0x1f}, {"uk", 0x22},
    {"ur", 0x20}, {"uz", 0x43},  {"vi", 0x2a}, {"zh", LANG_CHINESE},
};

struct ChineseRegion {
  std::string_view territory;
  WORD sublanguage;
};

// Chinese is told apart by region (script): only Simplified Chinese of
// mainland China is 0x0804.
constexpr ChineseRegion kChineseRegions[] = {
    {"CN", SUBLANG_CHINESE_SIMPLIFIED},
    {"TW", SUBLANG_CHINESE_TRADITIONAL},
    {"HK", 0x03},
    {"SG", 0x04},
    {"MO", 0x05},
};

// The locale that decides the language of messages, as POSIX orders it.
std::string_view MessagesLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

// language[_TERRITORY][.codeset][@modifier]
LANGID LangIdOfLocale(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  size_t separator = locale.find_first_of("_-");
  std::string language(locale.substr(0, separator));
  std::string territory(separator == std::string_view::npos ? std::string_view{}
                                                            : locale.substr(separator + 1));
  for (char& c : language) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (char& c : territory) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;

  if (language == "zh") {
    for (const ChineseRegion& region : kChineseRegions) {
      if (territory == region.territory) return MAKELANGID(LANG_CHINESE, region.sublanguage);
    }
    // No region given: Simplified Chinese, the language most such locales mean.
    if (territory.empty()) return MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
  }
  for (const LanguageCode& entry : kLanguages) {
    if (language == entry.code) return MAKELANGID(entry.primary, SUBLANG_DEFAULT);
  }
  // "C", "POSIX", nothing set, or a language the platform has no id for.
  return kEnglishUnitedStates;
}

}  // namespace

namespace vireo::testing {

void SetUserDefaultLangIdOverride(std::uint16_t langId) {
  langIdOverride.store(langId);
}

}  // namespace vireo::testing

extern "C" LANGID WINAPI GetUserDefaultLangID(void) {
  if (LANGID forced = langIdOverride.load(); forced != 0) return forced;
  return LangIdOfLocale(MessagesLocale());
}
