/*
 * Shared helpers: UTF-8 and UTF-16 conversion, braced GUID text, and RegistryKey, which wraps one
 * HKEY for the ANSI registry calls. Both converters size with a first call and fill with a second.
 * RegistryKey's Open and Create replace the held key, Close releases it, and the setters and
 * queries act on it.
 */
#include "runtime_support.h"

#include <objbase.h>
#include <windows.h>

#include <string>

namespace vireo::dshow::runtime {

std::string Utf8FromWide(const WCHAR* wide) {
  if (wide == nullptr || *wide == L'\0') return {};
  // A length of -1 makes the count include the terminator: L"ab" gives 3. The buffer takes all 3,
  // then the resize drops the terminator.
  int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  // A count of 0 means the conversion failed, and 1 means only a terminator, so both give an empty
  // string.
  if (size <= 1) return {};
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, result.data(), size, nullptr, nullptr);
  result.resize(static_cast<size_t>(size) - 1);
  return result;
}

std::wstring WideFromUtf8(const std::string& utf8) {
  if (utf8.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (size <= 1) return {};
  std::wstring result(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, result.data(), size);
  result.resize(static_cast<size_t>(size) - 1);
  return result;
}

std::wstring GuidWideText(REFGUID guid) {
  // Braced GUID text is 38 characters plus a terminator, so 40 fits it.
  WCHAR text[40] = {};
  int written = StringFromGUID2(guid, text, 40);
  return written > 0 ? std::wstring(text) : std::wstring();
}

std::string GuidText(REFGUID guid) {
  return Utf8FromWide(GuidWideText(guid).c_str());
}

LSTATUS RegistryKey::Open(HKEY parent, const std::string& path, REGSAM access) {
  // Any key already held is closed first, so reopening does not leak a handle.
  Close();
  return RegOpenKeyExA(parent, path.c_str(), 0, access, &key_);
}

LSTATUS RegistryKey::Create(HKEY parent, const std::string& path, REGSAM access) {
  Close();
  return RegCreateKeyExA(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                         &key_, nullptr);
}

void RegistryKey::Close() {
  if (key_ != nullptr) {
    RegCloseKey(key_);
    key_ = nullptr;
  }
}

// The stored size counts the terminating null along with the characters.
LSTATUS RegistryKey::SetString(const char* name, const std::string& value) {
  return RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
}

LSTATUS RegistryKey::SetDword(const char* name, DWORD value) {
  return RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof(value));
}

LSTATUS RegistryKey::SetBinary(const char* name, const BYTE* data, DWORD size) {
  return RegSetValueExA(key_, name, 0, REG_BINARY, data, size);
}

// The first call only learns the size. On ERROR_MORE_DATA, got carries the size now needed, so the
// loop retries with a larger buffer. Any other error is returned.
LSTATUS RegistryKey::Query(const char* name, DWORD* type, std::string* bytes) const {
  DWORD size = 0;
  LSTATUS status = RegQueryValueExA(key_, name, nullptr, type, nullptr, &size);
  // The value may change between the two calls; ask again while it grows.
  while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    bytes->assign(size, '\0');
    DWORD got = size;
    status =
        RegQueryValueExA(key_, name, nullptr, type, reinterpret_cast<BYTE*>(bytes->data()), &got);
    if (status == ERROR_SUCCESS) {
      bytes->resize(got);
      return status;
    }
    size = got;
  }
  return status;
}

LSTATUS RegistryKey::QueryString(const char* name, std::string* value) const {
  DWORD type = REG_NONE;
  std::string bytes;
  LSTATUS status = Query(name, &type, &bytes);
  if (status != ERROR_SUCCESS) return status;
  // REG_EXPAND_SZ is returned without expansion. Trailing nulls are stripped because stored
  // strings carry their terminator, sometimes more than one.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_NOT_SUPPORTED;
  while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  *value = std::move(bytes);
  return ERROR_SUCCESS;
}

}  // namespace vireo::dshow::runtime
