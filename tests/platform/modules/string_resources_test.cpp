// String tables per module instance: LoadStringA/W through a real module's
// registered table, truncation, missing strings and instances.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "module_probe.h"
#include "vireo/win32/resources.h"

namespace {

// Every test loads this module afresh in SetUp, so its string table is registered for that
// instance before any LoadString call.
constexpr char kGoodModule[] = VIREO_TEST_GOOD_MODULE;

class StringResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryA(kGoodModule);
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    // A test that frees the module itself sets module_ to null, and this check keeps that module
    // from being freed twice.
    if (module_ != nullptr) FreeLibrary(module_);
    vireo::modtest::TakeRecords();
  }

  HMODULE module_ = nullptr;
};

TEST_F(StringResourcesTest, LoadStringACopiesWholeCharactersThatFitAndANul) {
  struct Case {
    UINT id;
    int bufferMax;
    const char* expected;
  };
  // LoadStringA counts UTF-8 bytes and never splits a character. String 2 is six three-byte
  // characters, 18 bytes, so 19 holds all of it. 18 leaves room for 15 bytes plus the NUL, which
  // is five characters. For 113, 9 holds the five ASCII bytes, one three-byte character and the
  // NUL, but 7 drops that character.
  const Case cases[] = {
      {1, 64, "Vireo test module"},
      {1, 18, "Vireo test module"},
      {1, 17, "Vireo test modul"},
      {1, 6, "Vireo"},
      {1, 1, ""},
      {2, 64, "设置视频尺寸"},
      {2, 19, "设置视频尺寸"},
      {2, 18, "设置视频尺"},
      {2, 8, "设置"},
      {2, 4, "设"},
      {2, 3, ""},
      {113, 7, "Size "},
      {113, 9, "Size 尺"},
  };
  for (const Case& c : cases) {
    // Eight spare 'x' bytes past the limit show any write beyond bufferMax.
    std::vector<char> buffer(c.bufferMax + 8, 'x');
    EXPECT_EQ(LoadStringA(module_, c.id, buffer.data(), c.bufferMax),
              static_cast<int>(std::strlen(c.expected)))
        << c.id << " into " << c.bufferMax;
    EXPECT_STREQ(buffer.data(), c.expected) << c.id << " into " << c.bufferMax;
    EXPECT_EQ(buffer[c.bufferMax], 'x') << "wrote past " << c.bufferMax;
  }
}

TEST_F(StringResourcesTest, LoadStringWCountsCharacters) {
  struct Case {
    UINT id;
    int bufferMax;
    const wchar_t* expected;
  };
  // Here the count is in wchar_t elements, one per character: 7 holds all six plus the NUL, and 4
  // holds three.
  const Case cases[] = {
      {2, 64, L"设置视频尺寸"}, {2, 7, L"设置视频尺寸"}, {2, 4, L"设置视"},
      {1, 6, L"Vireo"},         {113, 64, L"Size 尺寸"}, {113, 1, L""},
  };
  for (const Case& c : cases) {
    std::vector<wchar_t> buffer(c.bufferMax + 8, L'x');
    EXPECT_EQ(LoadStringW(module_, c.id, buffer.data(), c.bufferMax),
              static_cast<int>(std::wcslen(c.expected)))
        << c.id << " into " << c.bufferMax;
    EXPECT_EQ(std::wstring(buffer.data()), c.expected) << c.id << " into " << c.bufferMax;
    EXPECT_EQ(buffer[c.bufferMax], L'x') << "wrote past " << c.bufferMax;
  }
}

TEST_F(StringResourcesTest, MissingStringGivesZeroAndAnEmptyBuffer) {
  char narrow[16] = "stale";
  SetLastError(0);
  // An id missing from a registered table fails with the name error, unlike an instance with no
  // table at all, and a NUL is still written at the buffer's start.
  EXPECT_EQ(LoadStringA(module_, 999, narrow, sizeof(narrow)), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_STREQ(narrow, "");

  wchar_t wide[16] = L"stale";
  SetLastError(0);
  EXPECT_EQ(LoadStringW(module_, 999, wide, 16), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(wide[0], L'\0');
}

TEST_F(StringResourcesTest, TablesBelongToTheInstanceTheyWereRegisteredFor) {
  char buffer[64];
  // The program has no strings until it registers some; NULL means it.
  SetLastError(0);
  EXPECT_EQ(LoadStringA(nullptr, 1, buffer, sizeof(buffer)), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);

  // Static storage keeps the table alive for as long as it stays registered; its two characters
  // are three UTF-8 bytes each, hence 6.
  static constexpr vireo::win32::StringResource kProgramStrings[] = {{1, "程序"}};
  static constexpr vireo::win32::ModuleResources kProgramResources = {.strings = kProgramStrings};
  HMODULE program = GetModuleHandleA(nullptr);
  vireo::win32::RegisterModuleResources(program, &kProgramResources);
  EXPECT_EQ(LoadStringA(nullptr, 1, buffer, sizeof(buffer)), 6);
  EXPECT_STREQ(buffer, "程序");
  EXPECT_EQ(LoadStringA(program, 1, buffer, sizeof(buffer)), 6);
  // The module's own table answers for its handle only, not for the program's.
  EXPECT_EQ(LoadStringA(module_, 1, buffer, sizeof(buffer)), 17);
  EXPECT_STREQ(buffer, "Vireo test module");

  vireo::win32::UnregisterModuleResources(program, &kProgramResources);
  EXPECT_EQ(LoadStringA(nullptr, 1, buffer, sizeof(buffer)), 0);
}

TEST_F(StringResourcesTest, StringsGoAwayWithTheModule) {
  HINSTANCE instance = module_;
  // module_ is cleared next so TearDown does not free it again; the stale handle then has no table
  // at all.
  ASSERT_TRUE(FreeLibrary(module_));
  module_ = nullptr;
  char buffer[64];
  SetLastError(0);
  EXPECT_EQ(LoadStringA(instance, 1, buffer, sizeof(buffer)), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

}  // namespace
