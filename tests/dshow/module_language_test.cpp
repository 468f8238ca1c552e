// The module's resource language: Chinese resources only for the user
// language Simplified Chinese (0x0804), English for every other, other
// Chinese variants included.
#include "dshow/module_language.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "vireo/testing/platform_testing.h"

namespace {

struct LanguageCase {
  LANGID language;
  BOOL chinese;
};

class ModuleLanguageTest : public ::testing::TestWithParam<LanguageCase> {
 protected:
  void TearDown() override {
    vireo::testing::SetUserDefaultLangIdOverride(0);
    ChooseResourceLanguage();
  }
};

TEST_P(ModuleLanguageTest, OnlySimplifiedChineseSelectsTheChineseResources) {
  vireo::testing::SetUserDefaultLangIdOverride(GetParam().language);
  ChooseResourceLanguage();
  EXPECT_EQ(ResourceLanguageFlag(), GetParam().chinese);
}

INSTANTIATE_TEST_SUITE_P(Languages, ModuleLanguageTest,
                         ::testing::Values(LanguageCase{0x0804, TRUE},    // Simplified Chinese
                                           LanguageCase{0x0404, FALSE},   // Traditional Chinese
                                           LanguageCase{0x1004, FALSE},   // Chinese (Singapore)
                                           LanguageCase{0x0004, FALSE},   // Chinese, no sublanguage
                                           LanguageCase{0x0409, FALSE},   // English (US)
                                           LanguageCase{0x0802, FALSE}),  // primary 2, sub 2
                         [](const ::testing::TestParamInfo<LanguageCase>& info) {
                           char name[16];
                           std::snprintf(name, sizeof(name), "Lang%04X",
                                         static_cast<unsigned>(info.param.language));
                           return std::string(name);
                         });

}  // namespace
