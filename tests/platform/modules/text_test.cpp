// MultiByteToWideChar / WideCharToMultiByte: UTF-8 both ways with the Win32
// counting rules.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// Sizes with a null buffer first, then converts into a string of exactly that length. The explicit
// count means no NUL is produced. Empty input gives 0 from the first call, so the second call is
// skipped and the result is empty.
std::wstring ToWide(const std::string& utf8) {
  int needed =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  if (needed > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        needed);
  }
  return wide;
}

// Same two passes in the other direction; the default-character arguments stay null, as UTF-8
// requires.
std::string ToUtf8(const std::wstring& wide) {
  int needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(needed), '\0');
  if (needed > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), needed,
                        nullptr, nullptr);
  }
  return utf8;
}

TEST(TextConversionTest, ChineseTextRoundTripsWithNulTerminatedCounts) {
  const char* utf8 = "视频尺寸 Vireo";
  // The ANSI code page gives the same counts as UTF-8 here.
  for (UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
    // -1: the NUL is converted and counted.
    EXPECT_EQ(MultiByteToWideChar(codePage, 0, utf8, -1, nullptr, 0), 11);
    wchar_t wide[16];
    // Filled with 'x' so the wstring below ends only at the NUL the conversion wrote. Ten
    // characters plus that NUL make 11; the UTF-8 form is 4×3 + 1 + 5 bytes plus a NUL, 19.
    std::fill(std::begin(wide), std::end(wide), L'x');
    ASSERT_EQ(MultiByteToWideChar(codePage, 0, utf8, -1, wide, 16), 11);
    EXPECT_EQ(std::wstring(wide), L"视频尺寸 Vireo");

    EXPECT_EQ(WideCharToMultiByte(codePage, 0, wide, -1, nullptr, 0, nullptr, nullptr), 19);
    char back[32];
    ASSERT_EQ(WideCharToMultiByte(codePage, 0, wide, -1, back, 32, nullptr, nullptr), 19);
    EXPECT_STREQ(back, utf8);
  }
}

TEST(TextConversionTest, ExplicitCountsConvertNoNulAndShortBuffersFail) {
  wchar_t wide[8];
  std::fill(std::begin(wide), std::end(wide), L'x');
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 8), 3);
  EXPECT_EQ(wide[3], L'x');

  SetLastError(0);
  // "abcdef" plus its NUL needs 7 elements, more than 3; further down, two Chinese characters need
  // 6 bytes against a buffer of 4.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  char narrow[4];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"设置", 2, narrow, 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(TextConversionTest, InvalidArgumentsAreRefused) {
  wchar_t wide[8];
  char narrow[8];
  BOOL usedDefault = TRUE;
  struct Case {
    const char* label;
    int result;
  };
  // Every call runs when the array is built, so any last error read afterwards comes from the
  // final case.
  const Case cases[] = {
      {"zero input count", MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 8)},
      {"count below -1", MultiByteToWideChar(CP_UTF8, 0, "a", -2, wide, 8)},
      {"null input", MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wide, 8)},
      {"null output with a size", MultiByteToWideChar(CP_UTF8, 0, "a", -1, nullptr, 8)},
      {"other code page", MultiByteToWideChar(1252, 0, "a", -1, wide, 8)},
      {"wide zero count", WideCharToMultiByte(CP_UTF8, 0, L"a", 0, narrow, 8, nullptr, nullptr)},
      {"default char with UTF-8",
       WideCharToMultiByte(CP_UTF8, 0, L"a", -1, narrow, 8, "?", nullptr)},
      {"used-default flag with UTF-8",
       WideCharToMultiByte(CP_UTF8, 0, L"a", -1, narrow, 8, nullptr, &usedDefault)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, 0) << c.label;
  SetLastError(0);
  // Repeated after clearing the error so the code comes from this call alone.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // The ANSI code page accepts them and never needs the default character.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"设", -1, narrow, 8, "?", &usedDefault), 4);
  EXPECT_FALSE(usedDefault);
}

TEST(TextConversionTest, IllFormedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  // ToWide passes the string's size, so conversion does not stop at an inner NUL. One wide element
  // holds a whole code point, as the first case's single element for a four-byte sequence shows.
  const Case cases[] = {
      {"a\xF0\x9F\x98\x80z", {L'a', 0x1F600, L'z'}},
      {"\xC0\xAF", {0xFFFD, 0xFFFD}},                          // overlong '/'
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},              // encoded surrogate
      {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // beyond U+10FFFF
      {"\xE8\xAE", {0xFFFD}},                                  // cut short at the end
      {"\xE8\xAEx", {0xFFFD, L'x'}},                           // cut short before a letter
      {"\x80z", {0xFFFD, L'z'}},                               // stray continuation byte
      {std::string("a\0b", 3), {L'a', L'\0', L'b'}},           // an inner NUL is a character
  };
  for (const Case& c : cases) EXPECT_EQ(ToWide(c.utf8), c.wide) << c.utf8;
}

TEST(TextConversionTest, WideSurrogatesAndOutOfRangeValuesEncodeSafely) {
  EXPECT_EQ(ToUtf8({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");  // a UTF-16 pair is joined
  // A lone high surrogate becomes one replacement character, and the letter after it is kept.
  EXPECT_EQ(ToUtf8({0xD800, L'a'}),
            "\xEF\xBF\xBD"
            "a");
  // wchar_t holds 0x110000 here, a value above the Unicode range, and it encodes as the
  // replacement.
  EXPECT_EQ(ToUtf8({static_cast<wchar_t>(0x110000)}), "\xEF\xBF\xBD");
  EXPECT_EQ(ToUtf8(L"设置 OK"), "设置 OK");
}

}  // namespace
