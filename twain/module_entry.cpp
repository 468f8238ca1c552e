// The module's outer shell: the entry routine that creates and destroys the
// one data source object, and DS_Entry.
#include <windows.h>
// The common controls' header builds on the Windows types.
#include <commctrl.h>

#include <memory>

#include "twain.h"
#include "twain/data_source.h"

namespace {

// The module's one source object, from process attach to detach. Requests
// arrive on the application's thread only.
CDataSource* g_source = nullptr;

// Simplified Chinese exactly: other Chinese variants get the English
// resources.
BOOL UsesChineseResources() {
  const LANGID language = GetUserDefaultLangID();
  return PRIMARYLANGID(language) == LANG_CHINESE &&
         SUBLANGID(language) == SUBLANG_CHINESE_SIMPLIFIED;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved) {
  switch (dwReason) {
    case DLL_PROCESS_ATTACH: {
      std::unique_ptr<CDataSource> source = CDataSource::Create(hInstance, UsesChineseResources());
      if (!source) return FALSE;
      g_source = source.release();
      InitCommonControls();
      return TRUE;
    }
    case DLL_PROCESS_DETACH:
      delete g_source;
      g_source = nullptr;
      return TRUE;
    default:
      return TRUE;
  }
}

extern "C" TW_UINT16 DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                              TW_MEMREF pData) {
  if (g_source == nullptr) return TWRC_FAILURE;
  return g_source->Entry(pOrigin, DG, DAT, MSG, pData);
}
