// MultiByteToWideChar / WideCharToMultiByte for CP_UTF8 and CP_ACP (which is
// UTF-8 here), with the Win32 counting rules: a count of -1 means
// NUL-terminated (the NUL is converted and counted), an output size of 0
// asks for the size needed.
#include <windows.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "text_utf8.h"

namespace vireo::win32::text {

std::wstring DecodeUtf8(std::string_view utf8) {
  constexpr wchar_t kReplacement = 0xFFFD;
  std::wstring wide;
  wide.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      wide.push_back(static_cast<wchar_t>(lead));
      ++i;
      continue;
    }
    // Trailing bytes needed, the lead byte's payload and the range allowed
    // for the first trailing byte (which rules out overlong forms,
    // surrogates and values beyond U+10FFFF).
    int trailing = 0;
    std::uint32_t codePoint = 0;
    unsigned char firstLow = 0x80;
    unsigned char firstHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trailing = 1;
      codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trailing = 2;
      codePoint = lead & 0x0Fu;
      if (lead == 0xE0) firstLow = 0xA0;
      if (lead == 0xED) firstHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trailing = 3;
      codePoint = lead & 0x07u;
      if (lead == 0xF0) firstLow = 0x90;
      if (lead == 0xF4) firstHigh = 0x8F;
    } else {
      wide.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t next = i + 1;
    bool complete = true;
    for (int k = 0; k < trailing; ++k, ++next) {
      if (next >= utf8.size()) {
        complete = false;
        break;
      }
      auto byte = static_cast<unsigned char>(utf8[next]);
      unsigned char low = k == 0 ? firstLow : 0x80;
      unsigned char high = k == 0 ? firstHigh : 0xBF;
      if (byte < low || byte > high) {
        complete = false;
        break;
      }
      codePoint = (codePoint << 6) | (byte & 0x3Fu);
    }
    wide.push_back(complete ? static_cast<wchar_t>(codePoint) : kReplacement);
    i = next;
  }
  return wide;
}

std::string EncodeUtf8(std::wstring_view wide) {
  std::string utf8;
  utf8.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    auto codePoint = static_cast<std::uint32_t>(wide[i]);
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < wide.size()) {
      auto low = static_cast<std::uint32_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) codePoint = 0xFFFD;
    if (codePoint < 0x80) {
      utf8.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
      utf8.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
      utf8.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
  }
  return utf8;
}

}  // namespace vireo::win32::text

namespace {

bool IsUtf8CodePage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_UTF8;
}

// Copies a converted string into the caller's buffer by the Win32 rules.
template <class Char>
int Deliver(const std::basic_string<Char>& converted, Char* output, int outputCount) {
  if (converted.size() > static_cast<size_t>(INT_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int needed = static_cast<int>(converted.size());
  if (outputCount == 0) return needed;
  if (needed > outputCount) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(output, converted.data(), converted.size() * sizeof(Char));
  return needed;
}

}  // namespace

extern "C" {

// `flags` are accepted and ignored: every flag Windows defines for these code
// pages only matters for input that UTF-8 always represents.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                               LPWSTR wide, int wideCount) {
  if (!IsUtf8CodePage(codePage) || multiByte == nullptr || multiByteCount == 0 ||
      multiByteCount < -1 || wideCount < 0 || (wideCount > 0 && wide == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t length =
      multiByteCount == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteCount);
  return Deliver(vireo::win32::text::DecodeUtf8({multiByte, length}), wide, wideCount);
}

// For CP_UTF8 `defaultChar` and `usedDefaultChar` must be NULL, as on
// Windows; for CP_ACP every character is representable, so no default
// character is ever used.
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount,
                               LPSTR multiByte, int multiByteCount, LPCSTR defaultChar,
                               LPBOOL usedDefaultChar) {
  if (!IsUtf8CodePage(codePage) || wide == nullptr || wideCount == 0 || wideCount < -1 ||
      multiByteCount < 0 || (multiByteCount > 0 && multiByte == nullptr) ||
      (codePage == CP_UTF8 && (defaultChar != nullptr || usedDefaultChar != nullptr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (usedDefaultChar != nullptr) *usedDefaultChar = FALSE;
  size_t length = wideCount == -1 ? std::wcslen(wide) + 1 : static_cast<size_t>(wideCount);
  return Deliver(vireo::win32::text::EncodeUtf8({wide, length}), multiByte, multiByteCount);
}

}  // extern "C"
