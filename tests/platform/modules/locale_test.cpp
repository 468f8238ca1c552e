// GetUserDefaultLangID from LC_ALL, LC_MESSAGES and LANG, and the test
// override.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <optional>
#include <string>

#include "vireo/testing/platform_testing.h"

namespace {

// The order here matches the index of saved_ and of SetLocale's arguments, and the loops below
// rely on there being exactly three entries.
constexpr const char* kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

// Clears the locale variables (the test main sets LC_ALL) and restores them.
class LocaleTest : public ::testing::Test {
 protected:
  // Each variable that is set is copied into a std::string before unsetenv, because getenv's
  // pointer may not outlive that call. Every test then starts with all three unset.
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      if (const char* value = getenv(kVariables[i])) saved_[i] = value;
      unsetenv(kVariables[i]);
    }
  }
  void TearDown() override {
    // The override is cleared first, so a test that sets one and fails before clearing it cannot
    // pass it on to the next test. Zero means no override, as OverrideWinsUntilCleared shows.
    vireo::testing::SetUserDefaultLangIdOverride(0);
    for (int i = 0; i < 3; ++i) {
      // A variable that was unset before the test is unset again rather than set to empty, which
      // puts back the exact starting state.
      if (saved_[i]) {
        setenv(kVariables[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kVariables[i]);
      }
    }
  }

  // nullptr leaves the variable unset.
  static void SetLocale(const char* all, const char* messages, const char* lang) {
    // Each case sets or unsets all three variables, so no value from the previous case carries
    // over.
    const char* values[] = {all, messages, lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i] != nullptr) {
        setenv(kVariables[i], values[i], 1);
      } else {
        unsetenv(kVariables[i]);
      }
    }
  }

 private:
  std::optional<std::string> saved_[3];
};

TEST_F(LocaleTest, LanguageIdFollowsTheMessagesLocale) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    LANGID expected;
  };
  // Unset, empty, C, POSIX and unknown locales all give 0x0409. Codeset and @modifier suffixes do
  // not change the result: "de_AT@euro" gives the same id as "de_DE.UTF-8".
  const Case cases[] = {
      {nullptr, nullptr, "zh_CN.UTF-8", 0x0804},
      {nullptr, nullptr, "zh_CN.GB18030", 0x0804},
      {nullptr, nullptr, "zh_TW.UTF-8", 0x0404},
      {nullptr, nullptr, "zh_HK.UTF-8", 0x0C04},
      {nullptr, nullptr, "zh_SG.UTF-8", 0x1004},
      {nullptr, nullptr, "en_US.UTF-8", 0x0409},
      {nullptr, nullptr, "en_GB.UTF-8", 0x0409},
      {nullptr, nullptr, "de_DE.UTF-8", 0x0407},
      {nullptr, nullptr, "de_AT@euro", 0x0407},
      {nullptr, nullptr, "fr_CA", 0x040C},
      {nullptr, nullptr, "ja_JP.eucJP", 0x0411},
      {nullptr, nullptr, "ru_RU.UTF-8", 0x0419},
      {nullptr, nullptr, "C", 0x0409},
      {nullptr, nullptr, "C.UTF-8", 0x0409},
      {nullptr, nullptr, "POSIX", 0x0409},
      {nullptr, nullptr, "", 0x0409},
      {nullptr, nullptr, nullptr, 0x0409},
      {nullptr, nullptr, "xx_YY.UTF-8", 0x0409},
      // LC_ALL wins over LC_MESSAGES, which wins over LANG; empty ones count
      // as unset.
      {"zh_CN.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", 0x0804},
      {nullptr, "de_DE.UTF-8", "zh_CN.UTF-8", 0x0407},
      {"", "", "zh_CN.UTF-8", 0x0804},
      {"C", nullptr, "zh_CN.UTF-8", 0x0409},
  };
  for (const Case& c : cases) {
    SetLocale(c.all, c.messages, c.lang);
    // The message prints LC_ALL / LC_MESSAGES / LANG, with "-" for unset, so a failing case can be
    // identified.
    EXPECT_EQ(GetUserDefaultLangID(), c.expected)
        << (c.all ? c.all : "-") << " / " << (c.messages ? c.messages : "-") << " / "
        << (c.lang ? c.lang : "-");
  }
}

TEST_F(LocaleTest, OverrideWinsUntilCleared) {
  SetLocale(nullptr, nullptr, "en_US.UTF-8");
  // With LANG at en_US the environment alone gives 0x0409, so 0x0804 can only come from the
  // override.
  vireo::testing::SetUserDefaultLangIdOverride(0x0804);
  EXPECT_EQ(GetUserDefaultLangID(), 0x0804);
  EXPECT_EQ(PRIMARYLANGID(GetUserDefaultLangID()), LANG_CHINESE);
  EXPECT_EQ(SUBLANGID(GetUserDefaultLangID()), SUBLANG_CHINESE_SIMPLIFIED);
  // Setting zero clears the override, and the value from the environment comes back.
  vireo::testing::SetUserDefaultLangIdOverride(0);
  EXPECT_EQ(GetUserDefaultLangID(), 0x0409);
}

}  // namespace
