// The camera library ARVCAMSDK.dll: what a program needs to import it by
// ordinal. Every function uses the standard calling convention and answers
// 1 for success; getters take pointers and fill them, setters take 32-bit
// values. Getters and setters may be called before CameraInit: the values
// are kept and apply when the camera runs.
#pragma once

#include <windows.h>

// Resolution modes: 0 = 2048 × 1536, 1 = 1024 × 768, 2 = 640 × 480,
// 3 = the region set with CameraSetROI.
// Snapshot file types (CameraSnap's mask).
#define ARVCAM_FILE_JPG 0x01
#define ARVCAM_FILE_BMP 0x02
#define ARVCAM_FILE_RAW 0x04
#define ARVCAM_FILE_PNG 0x08

// Called on the library's own thread after every frame drawn: the frame's
// number since CameraPlay, its width and height (MAKELONG(width, height)),
// and the context given to CameraInit. Returns 1.
typedef int(WINAPI* ARVCAM_FRAME_CALLBACK)(DWORD frameNumber, DWORD size, LPVOID context);

// Notifications are posted to the notification window as the message set
// with CameraSetMessage, wParam 0. lParam:
#define ARVCAM_NOTIFY_STARTED 0       // streaming started
#define ARVCAM_NOTIFY_SNAPPED 1       // a snapshot was written
#define ARVCAM_NOTIFY_DEVICE_ERROR 2  // the camera failed or was unplugged

typedef int(WINAPI* PFN_CameraSnap)(LPCSTR basePath, BYTE typeMask, int quality, int captureMode);
typedef int(WINAPI* PFN_CameraGetVersion)(DWORD* version);  // ordinal 5
typedef int(WINAPI* PFN_CameraGetInt)(int* value);
typedef int(WINAPI* PFN_CameraGetByte)(BYTE* value);
typedef int(WINAPI* PFN_CameraGetWord)(WORD* value);
typedef int(WINAPI* PFN_CameraGetDword)(DWORD* value);
typedef int(WINAPI* PFN_CameraSetInt)(int value);
typedef int(WINAPI* PFN_CameraGetWBGain)(BYTE* red, BYTE* green, BYTE* blue);
typedef int(WINAPI* PFN_CameraSetWBGain)(int red, int green, int blue);
typedef int(WINAPI* PFN_CameraGetFlip)(int axis, BYTE* flag);
typedef int(WINAPI* PFN_CameraSetFlip)(int axis, int flag);
typedef int(WINAPI* PFN_CameraGetImageSize)(int* width, int* height);
typedef int(WINAPI* PFN_CameraEnum)(BYTE* count, BYTE* previewMode, BYTE* captureMode);
typedef int(WINAPI* PFN_CameraInit)(ARVCAM_FRAME_CALLBACK callback, int previewMode, HWND video,
                                    BYTE cameraNumber, HWND notify, LPVOID context);
typedef int(WINAPI* PFN_CameraSetROI)(WORD hOffset, WORD vOffset, WORD width, WORD height);
typedef int(WINAPI* PFN_CameraSetAEWindow)(int x, int y, int width, int height);
typedef int(WINAPI* PFN_CameraSetMessage)(UINT message);
typedef int(WINAPI* PFN_CameraCall)(void);

// Ordinals.
enum ArvCamOrdinal : WORD {
  kOrdCameraSnap = 1,
  kOrdCameraGetVersion = 5,
  kOrdCameraGetAE = 6,
  kOrdCameraGetAETarget = 7,
  kOrdCameraGetGain = 8,
  kOrdCameraGetB2RGBMode = 9,
  kOrdCameraGetEnhancement = 10,
  kOrdCameraGetContrast = 11,
  kOrdCameraGetParamGroup = 12,
  kOrdCameraGetExposureTime = 13,
  kOrdCameraGetSpeed = 14,
  kOrdCameraGetWBGain = 15,
  kOrdCameraGetGamma = 16,
  kOrdCameraGetImageSize = 17,
  kOrdCameraGetLightFrequency = 18,
  kOrdCameraGetMaxExposureTime = 19,
  kOrdCameraGetFlip = 20,
  kOrdCameraGetMono = 21,
  kOrdCameraEnum = 22,
  kOrdCameraGetRowTime = 24,
  kOrdCameraGetEnhancementLevel = 25,
  kOrdCameraInit = 28,
  kOrdCameraSetDefault = 29,
  kOrdCameraPlay = 30,
  kOrdCameraLoadParamGroup = 33,
  kOrdCameraSaveParamGroup = 35,
  kOrdCameraOnePushWB = 36,
  kOrdCameraSetAE = 37,
  kOrdCameraSetAETarget = 38,
  kOrdCameraSetGain = 39,
  kOrdCameraSetB2RGBMode = 40,
  kOrdCameraSetEnhancement = 41,
  kOrdCameraSetContrast = 42,
  kOrdCameraSetExposureTime = 44,
  kOrdCameraSetSpeed = 45,
  kOrdCameraSetWBGain = 46,
  kOrdCameraSetGamma = 47,
  kOrdCameraSetLightFrequency = 49,
  kOrdCameraSetFlip = 50,
  kOrdCameraSetMono = 51,
  kOrdCameraSetROI = 52,
  kOrdCameraSetEnhancementLevel = 53,
  kOrdCameraSetMessage = 55,
  kOrdCameraSetAEWindow = 56,
  kOrdCameraStop = 58,
  kOrdCameraUninit = 59,
};
