// The exports of ARVCAMSDK.dll. Programs import them by ordinal (the table
// at the end); each forwards to the library's one camera.
#include <arvcamsdk.h>
#include <windows.h>

#include "camera_sdk.h"
#include "vireo/win32/module.h"

using vireo::camsdk::Sdk;

namespace {
// Each export here only forwards its arguments to the matching method of the camera object that
// Sdk() returns, and hands that method's int result back unchanged. WINAPI gives each export the
// calling convention that the importing programs call it with.
int WINAPI CameraSnap(LPCSTR basePath, BYTE typeMask, int quality, int captureMode) {
  return Sdk().Snap(basePath, typeMask, quality, captureMode);
}
// The table lists this export under ordinal 5 with no name, unlike every other entry.
int WINAPI CameraGetVersion(DWORD* version) {
  return Sdk().GetVersion(version);
}
// The getters write through the caller's pointers, and each pointer type (BYTE, WORD, DWORD or
// int) fixes how wide the value is when the program receives it.
int WINAPI CameraGetAE(int* on) {
  return Sdk().GetAe(on);
}
int WINAPI CameraGetAETarget(BYTE* target) {
  return Sdk().GetAeTarget(target);
}
int WINAPI CameraGetGain(WORD* gain) {
  return Sdk().GetGain(gain);
}
int WINAPI CameraGetB2RGBMode(int* mode) {
  return Sdk().GetB2RgbMode(mode);
}
int WINAPI CameraGetEnhancement(int* on) {
  return Sdk().GetEnhancement(on);
}
int WINAPI CameraGetContrast(BYTE* contrast) {
  return Sdk().GetContrast(contrast);
}
int WINAPI CameraGetParamGroup(BYTE* group) {
  return Sdk().GetParamGroup(group);
}
int WINAPI CameraGetExposureTime(DWORD* rows) {
  return Sdk().GetExposureTime(rows);
}
int WINAPI CameraGetSpeed(int* speed) {
  return Sdk().GetSpeed(speed);
}
int WINAPI CameraGetWBGain(BYTE* red, BYTE* green, BYTE* blue) {
  return Sdk().GetWbGain(red, green, blue);
}
int WINAPI CameraGetGamma(BYTE* gamma) {
  return Sdk().GetGamma(gamma);
}
int WINAPI CameraGetImageSize(int* width, int* height) {
  return Sdk().GetImageSize(width, height);
}
int WINAPI CameraGetLightFrequency(int* sixtyHertz) {
  return Sdk().GetLightFrequency(sixtyHertz);
}
int WINAPI CameraGetMaxExposureTime(DWORD* rows) {
  return Sdk().GetMaxExposureTime(rows);
}
int WINAPI CameraGetFlip(int axis, BYTE* flag) {
  return Sdk().GetFlip(axis, flag);
}
int WINAPI CameraGetMono(int* mono) {
  return Sdk().GetMono(mono);
}
// The count and both mode values come back through BYTE pointers, so each arrives as a value from
// 0 to 255.
int WINAPI CameraEnum(BYTE* count, BYTE* previewMode, BYTE* captureMode) {
  return Sdk().Enum(count, previewMode, captureMode);
}
int WINAPI CameraGetRowTime(DWORD* microseconds) {
  return Sdk().GetRowTime(microseconds);
}
int WINAPI CameraGetEnhancementLevel(BYTE* level) {
  return Sdk().GetEnhancementLevel(level);
}
// Passes the frame callback, the video and notification windows, the camera number and the
// caller's context pointer through in one call.
int WINAPI CameraInit(ARVCAM_FRAME_CALLBACK callback, int previewMode, HWND video,
                      BYTE cameraNumber, HWND notify, LPVOID context) {
  return Sdk().Init(callback, previewMode, video, cameraNumber, notify, context);
}
int WINAPI CameraSetDefault(void) {
  return Sdk().SetDefault();
}
int WINAPI CameraPlay(void) {
  return Sdk().Play();
}
int WINAPI CameraLoadParamGroup(int group) {
  return Sdk().LoadParamGroup(group);
}
int WINAPI CameraSaveParamGroup(int group) {
  return Sdk().SaveParamGroup(group);
}
int WINAPI CameraOnePushWB(int start) {
  return Sdk().OnePushWb(start);
}
int WINAPI CameraSetAE(int on) {
  return Sdk().SetAe(on);
}
int WINAPI CameraSetAETarget(int target) {
  return Sdk().SetAeTarget(target);
}
// Setters take an int even where the matching getter reports a BYTE or WORD, so any range check or
// narrowing happens inside the camera object's method, not here.
int WINAPI CameraSetGain(int gain) {
  return Sdk().SetGain(gain);
}
int WINAPI CameraSetB2RGBMode(int mode) {
  return Sdk().SetB2RgbMode(mode);
}
int WINAPI CameraSetEnhancement(int on) {
  return Sdk().SetEnhancement(on);
}
int WINAPI CameraSetContrast(int contrast) {
  return Sdk().SetContrast(contrast);
}
int WINAPI CameraSetExposureTime(int rows) {
  return Sdk().SetExposureTime(rows);
}
int WINAPI CameraSetSpeed(int speed) {
  return Sdk().SetSpeed(speed);
}
int WINAPI CameraSetWBGain(int red, int green, int blue) {
  return Sdk().SetWbGain(red, green, blue);
}
int WINAPI CameraSetGamma(int gamma) {
  return Sdk().SetGamma(gamma);
}
int WINAPI CameraSetLightFrequency(int sixtyHertz) {
  return Sdk().SetLightFrequency(sixtyHertz);
}
int WINAPI CameraSetFlip(int axis, int flag) {
  return Sdk().SetFlip(axis, flag);
}
int WINAPI CameraSetMono(int mono) {
  return Sdk().SetMono(mono);
}
int WINAPI CameraSetROI(WORD hOffset, WORD vOffset, WORD width, WORD height) {
  return Sdk().SetRoi(hOffset, vOffset, width, height);
}
int WINAPI CameraSetEnhancementLevel(int level) {
  return Sdk().SetEnhancementLevel(level);
}
int WINAPI CameraSetMessage(UINT message) {
  return Sdk().SetMessage(message);
}
int WINAPI CameraSetAEWindow(int x, int y, int width, int height) {
  return Sdk().SetAeWindow(x, y, width, height);
}
int WINAPI CameraStop(void) {
  return Sdk().Stop();
}
int WINAPI CameraUninit(void) {
  return Sdk().Uninit();
}
}  // namespace

// Returns TRUE for every notification, so loading never fails in this function. Attach and thread
// notifications do nothing, and only a detach by FreeLibrary reaches DestroySdk.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  // At FreeLibrary the camera is closed, the library's thread ended and the
  // settings saved before the module goes away. At process exit (reserved
  // non-NULL) nothing is done: the platform's own state may already be gone,
  // and the process ends the thread and the device handle anyway.
  if (reason == DLL_PROCESS_DETACH && reserved == NULL) vireo::camsdk::DestroySdk();
  return TRUE;
}

// Builds one table entry from an ordinal and a function: the name becomes a string literal through
// #name and the address is cast to ExportedProc. For example, ARVCAM_EXPORT(30, CameraPlay) gives
// {30, "CameraPlay", address of CameraPlay}.
#define ARVCAM_EXPORT(ordinal, name) \
  { ordinal, #name, reinterpret_cast<vireo::win32::ExportedProc>(&name) }

// Ordinals rise with gaps: 2 to 4, 23, 26, 27, 31, 32, 34, 43, 48, 54 and 57 have no entry. The
// list ends with an entry of ordinal 0 with no name and no function, so new entries go before it.
extern "C" const vireo::win32::OrdinalExport VireoOrdinalExports[] = {
    ARVCAM_EXPORT(1, CameraSnap),
    {5, nullptr, reinterpret_cast<vireo::win32::ExportedProc>(&CameraGetVersion)},
    ARVCAM_EXPORT(6, CameraGetAE),
    ARVCAM_EXPORT(7, CameraGetAETarget),
    ARVCAM_EXPORT(8, CameraGetGain),
    ARVCAM_EXPORT(9, CameraGetB2RGBMode),
    ARVCAM_EXPORT(10, CameraGetEnhancement),
    ARVCAM_EXPORT(11, CameraGetContrast),
    ARVCAM_EXPORT(12, CameraGetParamGroup),
    ARVCAM_EXPORT(13, CameraGetExposureTime),
    ARVCAM_EXPORT(14, CameraGetSpeed),
    ARVCAM_EXPORT(15, CameraGetWBGain),
    ARVCAM_EXPORT(16, CameraGetGamma),
    ARVCAM_EXPORT(17, CameraGetImageSize),
    ARVCAM_EXPORT(18, CameraGetLightFrequency),
    ARVCAM_EXPORT(19, CameraGetMaxExposureTime),
    ARVCAM_EXPORT(20, CameraGetFlip),
    ARVCAM_EXPORT(21, CameraGetMono),
    ARVCAM_EXPORT(22, CameraEnum),
    ARVCAM_EXPORT(24, CameraGetRowTime),
    ARVCAM_EXPORT(25, CameraGetEnhancementLevel),
    ARVCAM_EXPORT(28, CameraInit),
    ARVCAM_EXPORT(29, CameraSetDefault),
    ARVCAM_EXPORT(30, CameraPlay),
    ARVCAM_EXPORT(33, CameraLoadParamGroup),
    ARVCAM_EXPORT(35, CameraSaveParamGroup),
    ARVCAM_EXPORT(36, CameraOnePushWB),
    ARVCAM_EXPORT(37, CameraSetAE),
    ARVCAM_EXPORT(38, CameraSetAETarget),
    ARVCAM_EXPORT(39, CameraSetGain),
    ARVCAM_EXPORT(40, CameraSetB2RGBMode),
    ARVCAM_EXPORT(41, CameraSetEnhancement),
    ARVCAM_EXPORT(42, CameraSetContrast),
    ARVCAM_EXPORT(44, CameraSetExposureTime),
    ARVCAM_EXPORT(45, CameraSetSpeed),
    ARVCAM_EXPORT(46, CameraSetWBGain),
    ARVCAM_EXPORT(47, CameraSetGamma),
    ARVCAM_EXPORT(49, CameraSetLightFrequency),
    ARVCAM_EXPORT(50, CameraSetFlip),
    ARVCAM_EXPORT(51, CameraSetMono),
    ARVCAM_EXPORT(52, CameraSetROI),
    ARVCAM_EXPORT(53, CameraSetEnhancementLevel),
    ARVCAM_EXPORT(55, CameraSetMessage),
    ARVCAM_EXPORT(56, CameraSetAEWindow),
    ARVCAM_EXPORT(58, CameraStop),
    ARVCAM_EXPORT(59, CameraUninit),
    {0, nullptr, nullptr},
};
