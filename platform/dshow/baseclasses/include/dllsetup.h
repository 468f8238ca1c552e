// Registration of a module's classes and filters: COM servers under
// HKEY_CLASSES_ROOT\CLSID, filters through the filter mapper.
#pragma once

#include <objbase.h>
#include <strmif.h>
#include <windows.h>

typedef REGPINTYPES AMOVIESETUP_MEDIATYPE, *PAMOVIESETUP_MEDIATYPE, *LPAMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN, *PAMOVIESETUP_PIN, *LPAMOVIESETUP_PIN;

typedef struct _AMOVIESETUP_FILTER {
  const CLSID* clsID;
  const WCHAR* strName;
  DWORD dwMerit;
  UINT nPins;
  const AMOVIESETUP_PIN* lpPin;
} AMOVIESETUP_FILTER, *PAMOVIESETUP_FILTER, *LPAMOVIESETUP_FILTER;

// Register (TRUE): every class of g_Templates as an in-process server of this
// module (HKCR\CLSID\{clsid} = name, \InprocServer32 = module path,
// ThreadingModel "Both"), then the setup data of every template that has
// some, with IFilterMapper2::RegisterFilter in CLSID_LegacyAmFilterCategory
// (an earlier entry is replaced). Unregister (FALSE): the filters first, then
// the servers. Stops at, and returns, the first failure.
HRESULT WINAPI AMovieDllRegisterServer2(BOOL bRegister);

// Registers or unregisters one filter's setup data (S_FALSE without data).
HRESULT WINAPI AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* psetupdata,
                                          IFilterMapper2* pIFM2, BOOL bRegister);

// One COM server entry, and its removal (the whole HKCR\CLSID\{clsid} key;
// S_OK when it is absent).
HRESULT WINAPI AMovieSetupRegisterServer(CLSID clsServer, LPCWSTR szDescription, LPCWSTR szFileName,
                                         LPCWSTR szThreadingModel = L"Both",
                                         LPCWSTR szServerType = L"InprocServer32");
HRESULT WINAPI AMovieSetupUnregisterServer(CLSID clsServer);
