// Registration of one COM server entry and of one filter's setup data.
#include <objbase.h>
#include <uuids.h>

#include <string>

#include "dllsetup.h"
#include "wxdebug.h"

namespace {

// Converts a wide string to UTF-8 in two passes. The first call measures the bytes needed,
// including the terminator, and the second fills the buffer. The resize then drops the terminator,
// so L"ab" gives a byte count of 3 and a 2-character string. A null input, or a failed
// measurement, gives an empty string.
std::string Utf8(LPCWSTR text) {
  if (text == NULL) return {};
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  if (bytes <= 0) return {};
  std::string result(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), bytes, NULL, NULL);
  result.resize(static_cast<std::size_t>(bytes - 1));
  return result;
}

// StringFromGUID2 writes the braced 38-character GUID text plus a terminator, which fits in 40
// characters. The key is relative to HKEY_CLASSES_ROOT.
std::string ClassKey(REFCLSID clsid) {
  OLECHAR text[40];
  StringFromGUID2(clsid, text, 40);
  return "CLSID\\" + Utf8(text);
}

// The length passed includes the terminating null, which REG_SZ data is expected to carry.
LONG SetString(HKEY key, const char* name, const std::string& value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
}

}  // namespace

HRESULT WINAPI AMovieSetupRegisterServer(CLSID clsServer, LPCWSTR szDescription, LPCWSTR szFileName,
                                         LPCWSTR szThreadingModel, LPCWSTR szServerType) {
  HKEY classKey = NULL;
  // Creates the class key, or opens it if it already exists. Its default value receives the
  // description, and a subkey named by the server type holds the file name and the threading
  // model.
  LONG result = RegCreateKeyExA(HKEY_CLASSES_ROOT, ClassKey(clsServer).c_str(), 0, NULL,
                                REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, &classKey, NULL);
  if (result != ERROR_SUCCESS) return HRESULT_FROM_WIN32(result);
  result = SetString(classKey, NULL, Utf8(szDescription));
  // serverKey stays NULL when an earlier step failed, so only keys that were actually opened get
  // closed.
  HKEY serverKey = NULL;
  if (result == ERROR_SUCCESS) {
    result = RegCreateKeyExA(classKey, Utf8(szServerType).c_str(), 0, NULL, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, NULL, &serverKey, NULL);
  }
  // Each step runs only after the previous one succeeded. The first failing Win32 code is
  // returned, and ERROR_SUCCESS maps to S_OK.
  if (result == ERROR_SUCCESS) result = SetString(serverKey, NULL, Utf8(szFileName));
  if (result == ERROR_SUCCESS)
    result = SetString(serverKey, "ThreadingModel", Utf8(szThreadingModel));
  if (serverKey != NULL) RegCloseKey(serverKey);
  RegCloseKey(classKey);
  return HRESULT_FROM_WIN32(result);
}

HRESULT WINAPI AMovieSetupUnregisterServer(CLSID clsServer) {
  // Deletes the class key together with every subkey and value under it.
  LONG result = RegDeleteTreeA(HKEY_CLASSES_ROOT, ClassKey(clsServer).c_str());
  if (result == ERROR_FILE_NOT_FOUND) return NOERROR;  // nothing to remove
  return HRESULT_FROM_WIN32(result);
}

HRESULT WINAPI AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* psetupdata,
                                          IFilterMapper2* pIFM2, BOOL bRegister) {
  // Null setup data is not an error here. It returns S_FALSE without touching the mapper.
  if (psetupdata == NULL) return S_FALSE;
  CheckPointer(pIFM2, E_POINTER);
  // Removing first drops the pins of an earlier registration.
  HRESULT hr = pIFM2->UnregisterFilter(&CLSID_LegacyAmFilterCategory, NULL, *psetupdata->clsID);
  // When bRegister is FALSE, the result of the unregister call above is what gets returned.
  if (bRegister) {
    REGFILTER2 rf2{};
    // Version 1 of REGFILTER2 reads its pins through cPins and rgPins, as an array of
    // REGFILTERPINS.
    rf2.dwVersion = 1;
    rf2.dwMerit = psetupdata->dwMerit;
    rf2.cPins = psetupdata->nPins;
    rf2.rgPins = psetupdata->lpPin;
    hr = pIFM2->RegisterFilter(*psetupdata->clsID, psetupdata->strName, NULL,
                               &CLSID_LegacyAmFilterCategory, NULL, &rf2);
  }
  // A filter that was not registered is unregistered already.
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) hr = NOERROR;
  return hr;
}
