// The camera library's functions, imported by ordinal when the program
// starts (as the program's import table does it): a program without the
// library, or with a library that lacks one of them, does not start.
#pragma once

#include <arvcamsdk.h>
#include <windows.h>

struct CamSdkImports {
  PFN_CameraSnap CameraSnap;
  PFN_CameraGetVersion CameraGetVersion;  // ordinal 5
  PFN_CameraGetInt CameraGetAE;
  PFN_CameraGetByte CameraGetAETarget;
  PFN_CameraGetWord CameraGetGain;
  PFN_CameraGetInt CameraGetB2RGBMode;
  PFN_CameraGetInt CameraGetEnhancement;
  PFN_CameraGetByte CameraGetContrast;
  PFN_CameraGetByte CameraGetParamGroup;
  PFN_CameraGetDword CameraGetExposureTime;
  PFN_CameraGetInt CameraGetSpeed;
  PFN_CameraGetWBGain CameraGetWBGain;
  PFN_CameraGetByte CameraGetGamma;
  PFN_CameraGetImageSize CameraGetImageSize;
  PFN_CameraGetInt CameraGetLightFrequency;
  PFN_CameraGetDword CameraGetMaxExposureTime;
  PFN_CameraGetFlip CameraGetFlip;
  PFN_CameraGetInt CameraGetMono;
  PFN_CameraEnum CameraEnum;
  PFN_CameraGetDword CameraGetRowTime;
  PFN_CameraGetByte CameraGetEnhancementLevel;
  PFN_CameraInit CameraInit;
  PFN_CameraCall CameraSetDefault;
  PFN_CameraCall CameraPlay;
  PFN_CameraSetInt CameraLoadParamGroup;
  PFN_CameraSetInt CameraSaveParamGroup;
  PFN_CameraSetInt CameraOnePushWB;
  PFN_CameraSetInt CameraSetAE;
  PFN_CameraSetInt CameraSetAETarget;
  PFN_CameraSetInt CameraSetGain;
  PFN_CameraSetInt CameraSetB2RGBMode;
  PFN_CameraSetInt CameraSetEnhancement;
  PFN_CameraSetInt CameraSetContrast;
  PFN_CameraSetInt CameraSetExposureTime;
  PFN_CameraSetInt CameraSetSpeed;
  PFN_CameraSetWBGain CameraSetWBGain;
  PFN_CameraSetInt CameraSetGamma;
  PFN_CameraSetInt CameraSetLightFrequency;
  PFN_CameraSetFlip CameraSetFlip;
  PFN_CameraSetInt CameraSetMono;
  PFN_CameraSetROI CameraSetROI;
  PFN_CameraSetInt CameraSetEnhancementLevel;
  PFN_CameraSetMessage CameraSetMessage;
  PFN_CameraSetAEWindow CameraSetAEWindow;
  PFN_CameraCall CameraStop;
  PFN_CameraCall CameraUninit;
};

// The program's imports; valid once LoadCamSdk returned TRUE.
extern CamSdkImports g_CamSdk;

// Loads "ARVCAMSDK.dll" and resolves every ordinal. FALSE (and the name of
// what is missing in `missing`, at most `size` bytes) when the library or
// one of its ordinals cannot be found.
BOOL LoadCamSdk(char* missing, DWORD size);
