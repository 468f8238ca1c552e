// UTF-8 <-> wide text. The A functions' code page is UTF-8 here, and a WCHAR
// (wchar_t) holds one Unicode code point.
#pragma once

#include <string>
#include <string_view>

namespace vireo::win32::text {

// Ill-formed input becomes U+FFFD, one for each maximal ill-formed part (the
// Unicode recommendation); a NUL byte is an ordinary character.
std::wstring DecodeUtf8(std::string_view utf8);

// A UTF-16 surrogate pair stored in two WCHARs is joined; a lone surrogate or
// a value beyond U+10FFFF becomes U+FFFD.
std::string EncodeUtf8(std::wstring_view wide);

}  // namespace vireo::win32::text
