// Small helpers the DirectShow runtime's objects share: an owning interface
// pointer, wide/UTF-8 text, identifier text and an owning registry key.
#pragma once

#include <objbase.h>
#include <windows.h>
#include <winerror.h>

#include <string>
#include <utility>

#include "vireo/com/com_ptr.h"

namespace vireo::dshow::runtime {

using vireo::com::ComPtr;

// Asks `from` for interface `iid` of type T.
template <class T>
ComPtr<T> QueryAs(IUnknown* from, REFIID iid) {
  ComPtr<T> result;
  if (from != nullptr) from->QueryInterface(iid, result.PutVoid());
  return result;
}

// The object's identity: its IUnknown (compared to tell whether two
// interface pointers name the same object).
inline ComPtr<IUnknown> Identity(IUnknown* object) {
  return QueryAs<IUnknown>(object, IID_IUnknown);
}

std::string Utf8FromWide(const WCHAR* wide);
std::wstring WideFromUtf8(const std::string& utf8);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string GuidText(REFGUID guid);
std::wstring GuidWideText(REFGUID guid);

inline HRESULT HResultFromStatus(LSTATUS status) {
  return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

// Owns an open registry key.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  RegistryKey(RegistryKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  ~RegistryKey() { Close(); }

  LSTATUS Open(HKEY parent, const std::string& path, REGSAM access);
  LSTATUS Create(HKEY parent, const std::string& path, REGSAM access);
  void Close();
  HKEY Get() const { return key_; }

  LSTATUS SetString(const char* name, const std::string& value);
  LSTATUS SetDword(const char* name, DWORD value);
  LSTATUS SetBinary(const char* name, const BYTE* data, DWORD size);
  // The value's type and bytes; a string value's bytes include its NUL.
  LSTATUS Query(const char* name, DWORD* type, std::string* bytes) const;
  // A REG_SZ value without its terminating NUL.
  LSTATUS QueryString(const char* name, std::string* value) const;

 private:
  HKEY key_ = nullptr;
};

}  // namespace vireo::dshow::runtime
