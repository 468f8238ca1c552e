// The source dialog: live preview, resolution, RGB/BGR, Capture. Created
// at MSG_ENABLEDS (hidden without user interface; the preview runs either
// way) and destroyed at MSG_DISABLEDS; its destruction ends the camera.
#pragma once

#include <windows.h>

class CDataSource;

namespace vireo::twain {

inline constexpr int kSourceDialogChinese = 1130;
inline constexpr int kSourceDialogEnglish = 1131;
inline constexpr int kResolutionList = 1132;
inline constexpr int kGroupFrame = 1133;
inline constexpr int kCaptureButton = 1134;
inline constexpr int kSettingsButton = 1135;
inline constexpr int kRgbBgrBox = 1136;
inline constexpr int kPreviewButton = 1137;

// The dialog procedure; the dialog's parameter is the CDataSource.
INT_PTR CALLBACK SourceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Moves the dialog (not yet shown) next to the centre of its owner, or of
// the work area when the owner is hidden or minimised, inside the work area.
void PlaceSourceDialog(HWND dialog, HWND parent);

}  // namespace vireo::twain
