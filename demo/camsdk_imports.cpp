/*
 * Resolves the camera library's functions by ordinal into g_CamSdk when the program starts.
 * LoadCamSdk loads the library and fills a local CamSdkImports one ordinal at a time through
 * Resolve. It copies that table to the global only when every ordinal resolved, so g_CamSdk is
 * either all zero or complete. On failure the library is freed, and `missing` names either the
 * library or the first ordinal that was not found.
 */
#include "demo/camsdk_imports.h"

#include <windows.h>

#include <cstdio>

// Stays zero-filled until LoadCamSdk succeeds.
CamSdkImports g_CamSdk = {};

namespace {

// One ordinal into its typed slot; notes the first one missing.
template <typename Fn>
bool Resolve(HMODULE library, WORD ordinal, const char* name, Fn& slot, char* missing, DWORD size) {
  // MAKEINTRESOURCEA puts the ordinal in the low word of the name pointer, which GetProcAddress
  // treats as a lookup by ordinal.
  FARPROC proc = GetProcAddress(library, MAKEINTRESOURCEA(ordinal));
  if (proc == NULL) {
    // snprintf cuts the text to size bytes and terminates it, so a short buffer still gets a
    // usable message.
    std::snprintf(missing, size, "ARVCAMSDK.dll ordinal %u (%s)", ordinal, name);
    return false;
  }
  // Through the generic function pointer type, as every GetProcAddress caller does.
  slot = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
  return true;
}

}  // namespace

// The && stops at the first failure: later ordinals are not looked up, so `missing` keeps the
// first ordinal that failed.
#define CAMSDK_IMPORT(ordinal, member) \
  ok = ok && Resolve(library, ordinal, #member, imports.member, missing, size)

BOOL LoadCamSdk(char* missing, DWORD size) {
  // Loaded for the program's whole life, like an imported library.
  HMODULE library = LoadLibraryA("ARVCAMSDK.dll");
  if (library == NULL) {
    std::snprintf(missing, size, "ARVCAMSDK.dll");
    return FALSE;
  }
  // The table is filled locally so that a failure part of the way through never leaves the global
  // half set.
  CamSdkImports imports = {};
  bool ok = true;
  CAMSDK_IMPORT(1, CameraSnap);
  CAMSDK_IMPORT(5, CameraGetVersion);
  CAMSDK_IMPORT(6, CameraGetAE);
  CAMSDK_IMPORT(7, CameraGetAETarget);
  CAMSDK_IMPORT(8, CameraGetGain);
  CAMSDK_IMPORT(9, CameraGetB2RGBMode);
  CAMSDK_IMPORT(10, CameraGetEnhancement);
  CAMSDK_IMPORT(11, CameraGetContrast);
  CAMSDK_IMPORT(12, CameraGetParamGroup);
  CAMSDK_IMPORT(13, CameraGetExposureTime);
  CAMSDK_IMPORT(14, CameraGetSpeed);
  CAMSDK_IMPORT(15, CameraGetWBGain);
  CAMSDK_IMPORT(16, CameraGetGamma);
  CAMSDK_IMPORT(17, CameraGetImageSize);
  CAMSDK_IMPORT(18, CameraGetLightFrequency);
  CAMSDK_IMPORT(19, CameraGetMaxExposureTime);
  CAMSDK_IMPORT(20, CameraGetFlip);
  CAMSDK_IMPORT(21, CameraGetMono);
  CAMSDK_IMPORT(22, CameraEnum);
  CAMSDK_IMPORT(24, CameraGetRowTime);
  CAMSDK_IMPORT(25, CameraGetEnhancementLevel);
  CAMSDK_IMPORT(28, CameraInit);
  CAMSDK_IMPORT(29, CameraSetDefault);
  CAMSDK_IMPORT(30, CameraPlay);
  CAMSDK_IMPORT(33, CameraLoadParamGroup);
  CAMSDK_IMPORT(35, CameraSaveParamGroup);
  CAMSDK_IMPORT(36, CameraOnePushWB);
  CAMSDK_IMPORT(37, CameraSetAE);
  CAMSDK_IMPORT(38, CameraSetAETarget);
  CAMSDK_IMPORT(39, CameraSetGain);
  CAMSDK_IMPORT(40, CameraSetB2RGBMode);
  CAMSDK_IMPORT(41, CameraSetEnhancement);
  CAMSDK_IMPORT(42, CameraSetContrast);
  CAMSDK_IMPORT(44, CameraSetExposureTime);
  CAMSDK_IMPORT(45, CameraSetSpeed);
  CAMSDK_IMPORT(46, CameraSetWBGain);
  CAMSDK_IMPORT(47, CameraSetGamma);
  CAMSDK_IMPORT(49, CameraSetLightFrequency);
  CAMSDK_IMPORT(50, CameraSetFlip);
  CAMSDK_IMPORT(51, CameraSetMono);
  CAMSDK_IMPORT(52, CameraSetROI);
  CAMSDK_IMPORT(53, CameraSetEnhancementLevel);
  CAMSDK_IMPORT(55, CameraSetMessage);
  CAMSDK_IMPORT(56, CameraSetAEWindow);
  CAMSDK_IMPORT(58, CameraStop);
  CAMSDK_IMPORT(59, CameraUninit);
  if (!ok) {
    // The library is freed only on this path; after success it stays loaded.
    FreeLibrary(library);
    return FALSE;
  }
  g_CamSdk = imports;
  return TRUE;
}
