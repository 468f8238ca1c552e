// The module's outer shell: its string resources, the entry routine that
// creates and destroys the one data source object, and DS_Entry.
#include <commctrl.h>
#include <windows.h>

#include <memory>

#include "twain.h"
#include "twain/data_source.h"
#include "twain/source_dialog.h"
#include "vireo/win32/resources.h"

namespace {

const vireo::win32::StringResource kStrings[] = {
    {1, "Vireo"},      {2, "Arvenza"},        {3, "Vireo"},    {4, "Vireo USB2.0 Camera"},
    {5, "Vireo 设置"}, {6, "Vireo Settings"}, {119, " SETUP"}, {120, " 设置"},
};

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

extern "C" const vireo::win32::ModuleResources VireoModuleResources = {
    .strings = kStrings,
    .dialogs = vireo::twain::kModuleDialogs,
};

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
