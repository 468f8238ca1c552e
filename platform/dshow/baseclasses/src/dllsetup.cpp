// Registration of every class and filter of the module's template table.
#include "dllsetup.h"

#include <objbase.h>
#include <uuids.h>

#include <vector>

#include "combase.h"

namespace {

// The module's path (from its instance handle) as a wide string.
std::vector<WCHAR> ModulePath() {
  char path[MAX_PATH * 4] = {};
  DWORD length = GetModuleFileNameA(g_hInst, path, sizeof(path));
  if (length == 0 || length >= sizeof(path)) return {};
  int wide = MultiByteToWideChar(CP_UTF8, 0, path, -1, NULL, 0);
  if (wide <= 0) return {};
  std::vector<WCHAR> result(static_cast<std::size_t>(wide));
  MultiByteToWideChar(CP_UTF8, 0, path, -1, result.data(), wide);
  return result;
}

HRESULT RegisterAllServers(LPCWSTR fileName, BOOL registering) {
  for (int i = 0; i < g_cTemplates; ++i) {
    const CFactoryTemplate& entry = g_Templates[i];
    HRESULT hr = registering ? AMovieSetupRegisterServer(*entry.m_ClsID, entry.m_Name, fileName)
                             : AMovieSetupUnregisterServer(*entry.m_ClsID);
    if (FAILED(hr)) return hr;
  }
  return NOERROR;
}

HRESULT RegisterAllFilters(BOOL registering) {
  // COM is counted per thread: this call pairs with the CoUninitialize below
  // and leaves the caller's initialisation as it was.
  HRESULT hrInit = CoInitialize(NULL);
  IFilterMapper2* mapper = NULL;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper));
  if (SUCCEEDED(hr)) {
    for (int i = 0; i < g_cTemplates; ++i) {
      const CFactoryTemplate& entry = g_Templates[i];
      if (entry.m_pAMovieSetup_Filter == NULL) continue;
      hr = AMovieSetupRegisterFilter2(entry.m_pAMovieSetup_Filter, mapper, registering);
      if (FAILED(hr)) break;
    }
    mapper->Release();
  }
  if (SUCCEEDED(hrInit)) CoUninitialize();
  return hr;
}

}  // namespace

HRESULT WINAPI AMovieDllRegisterServer2(BOOL bRegister) {
  std::vector<WCHAR> fileName = ModulePath();
  if (fileName.empty()) return E_FAIL;
  HRESULT hr = S_OK;
  if (bRegister) {
    hr = RegisterAllServers(fileName.data(), TRUE);
    if (FAILED(hr)) return hr;
  }
  hr = RegisterAllFilters(bRegister);
  if (FAILED(hr)) return hr;
  if (!bRegister) hr = RegisterAllServers(fileName.data(), FALSE);
  return SUCCEEDED(hr) ? S_OK : hr;
}
