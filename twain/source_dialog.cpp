/*
 * Drives the source dialog. SourceDialogProc keeps the CDataSource pointer in DWLP_USER and sends
 * Capture, Cancel and Settings to the source. Resolution, RGB/BGR, frame and draw messages go to
 * the camera object instead. The camera side lays the dialog out around a fixed 640x480 preview
 * and starts the preview. It keeps Capture disabled from init or any resolution change until a
 * good frame message arrives.
 */
#include "twain/source_dialog.h"

#include <windows.h>

#include "twain/data_source.h"
#include "twain/setup_page.h"

namespace vireo::twain {

namespace {

constexpr int kPreviewWidth = 640;
constexpr int kPreviewHeight = 480;
// Room left right of and below the preview.
constexpr int kMargin = 6;

CDataSource* SourceOf(HWND dialog) {
  return reinterpret_cast<CDataSource*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

}  // namespace

void PlaceSourceDialog(HWND dialog, HWND parent) {
  RECT own{};
  GetWindowRect(dialog, &own);
  const int w = own.right - own.left;
  const int h = own.bottom - own.top;
  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  // The dialog is centred on the parent when the parent is visible and not minimised, otherwise on
  // the work area, and then clamped into the work area. Example: work area 0..1920, dialog width
  // 700, parent 1500..2500 gives x = 2000 - 350 = 1650. Since 1650 + 700 > 1920, x becomes 1220.
  RECT reference = work;
  if (parent != NULL && IsWindowVisible(parent) && !IsIconic(parent))
    GetWindowRect(parent, &reference);
  int x = (reference.left + reference.right) / 2 - w / 2;
  int y = (reference.top + reference.bottom) / 2 - h / 2;
  if (x < work.left) {
    x = work.left;
  } else if (x + w > work.right) {
    x = work.right - w;
  }
  if (y < work.top) {
    y = work.top;
  } else if (y + h > work.bottom) {
    y = work.bottom - h;
  }
  SetWindowPos(dialog, NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK SourceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The pointer is stored first, so every later message can find the source.
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    CDataSource* source = reinterpret_cast<CDataSource*>(lParam);
    CUSBDevice* camera = source != nullptr ? source->CameraObject() : nullptr;
    // Without a camera the dialog keeps its template layout and shows no preview.
    if (camera == nullptr) return TRUE;
    camera->InitDialog(dialog);
    return TRUE;
  }
  // Messages that arrive before WM_INITDIALOG find no source and get default handling.
  CDataSource* source = SourceOf(dialog);
  if (source == nullptr) return FALSE;
  CUSBDevice* camera = source->CameraObject();
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kCaptureButton) {
        source->NotifyXferReady();
      } else if (LOWORD(wParam) == IDCANCEL) {
        source->NotifyCloseRequest();
      } else if (LOWORD(wParam) == kSettingsButton) {
        // Only a click opens the sheet, and the call blocks until the sheet is closed.
        if (HIWORD(wParam) == BN_CLICKED && camera != nullptr) {
          ShowSettingsSheet(dialog, camera, source->Instance(), source->UsesChineseResources());
        }
      } else if (camera != nullptr) {
        camera->HandleCommand(dialog, wParam, lParam);
      }
      return FALSE;
    case WM_PREVIEWFRAME:
      // A nonzero wParam means a frame is ready; zero means previewing failed.
      if (camera != nullptr) camera->HandleFrameMessage(dialog, wParam, lParam);
      return FALSE;
    case WM_DRAWITEM:
      if (camera != nullptr) camera->DrawPreviewItem(dialog, wParam, lParam);
      // TRUE tells the dialog manager that the owner-drawn item has been drawn.
      return TRUE;
    case WM_DESTROY:
      // From here on the camera object and its binding are gone, so nothing may use camera after
      // this call.
      source->OnDialogDestroyed();
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace vireo::twain

// ------------------------------------------------------------ camera object side

void CUSBDevice::InitDialog(HWND dialog) {
  EnableWindow(GetDlgItem(dialog, vireo::twain::kCaptureButton), FALSE);
  // captureDisabled_ mirrors the button state, so HandleFrameMessage calls EnableWindow only when
  // the state changes.
  captureDisabled_ = 1;
  SetDialog(dialog);
  preview_ = GetDlgItem(dialog, vireo::twain::kPreviewButton);
  // The size is set in pixels, not dialog units, and matches the fixed area that Paint draws into.
  SetWindowPos(preview_, NULL, 0, 0, vireo::twain::kPreviewWidth, vireo::twain::kPreviewHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT previewRect{}, groupRect{}, dialogRect{};
  GetWindowRect(preview_, &previewRect);
  GetWindowRect(GetDlgItem(dialog, vireo::twain::kGroupFrame), &groupRect);
  GetWindowRect(dialog, &dialogRect);
  const LONG bottom = previewRect.bottom > groupRect.bottom ? previewRect.bottom : groupRect.bottom;
  // All rectangles are in screen coordinates. Example: dialog left 100 and preview right 760 give
  // width 760 + 6 - 100 = 666.
  SetWindowPos(dialog, NULL, 0, 0, previewRect.right + vireo::twain::kMargin - dialogRect.left,
               bottom + vireo::twain::kMargin - dialogRect.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (!StartPreview()) MessageBoxA(dialog, "Failed to start Vireo!", NULL, MB_OK | MB_ICONWARNING);
  // The list position is used as the resolution mode, both here and in HandleCommand's cast, so
  // this order has to match the mode numbering.
  for (const char* size : {"2048 * 1536", "1024 * 768", "640 * 480"}) {
    SendDlgItemMessageA(dialog, vireo::twain::kResolutionList, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(size));
  }
  INT size = 0;
  // If the size cannot be read, the first entry is selected.
  if (!GetVideoSize(&size)) size = 0;
  SendDlgItemMessageA(dialog, vireo::twain::kResolutionList, CB_SETCURSEL,
                      static_cast<WPARAM>(size), 0);
  InitDialogControls(dialog, 0, 0);
}

void CUSBDevice::InitDialogControls(HWND dialog, WPARAM, LPARAM) {
  CheckDlgButton(dialog, vireo::twain::kRgbBgrBox,
                 GetRgbBgrSwap() != 0 ? BST_CHECKED : BST_UNCHECKED);
}

void CUSBDevice::HandleCommand(HWND dialog, WPARAM wParam, LPARAM) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (id == vireo::twain::kResolutionList && code == CBN_SELCHANGE) {
    const LRESULT selection =
        SendDlgItemMessageA(dialog, vireo::twain::kResolutionList, CB_GETCURSEL, 0, 0);
    if (selection == CB_ERR) return;
    // Capture stays off until the first good frame at the new resolution turns it back on.
    EnableWindow(GetDlgItem(dialog, vireo::twain::kCaptureButton), FALSE);
    captureDisabled_ = 1;
    ChangeResolution(static_cast<ResolutionMode>(selection));
  } else if (id == vireo::twain::kRgbBgrBox && code == BN_CLICKED) {
    // The box toggles itself; the option follows it.
    SetRgbBgrSwap(GetRgbBgrSwap() == 0);
  }
}

void CUSBDevice::HandleFrameMessage(HWND dialog, WPARAM wParam, LPARAM) {
  if (wParam != 0) {
    if (captureDisabled_ != 0) {
      EnableWindow(GetDlgItem(dialog, vireo::twain::kCaptureButton), TRUE);
      captureDisabled_ = 0;
    }
    if (preview_ != NULL) {
      // Each frame is painted straight into the preview's DC instead of invalidating the control.
      HDC dc = GetDC(preview_);
      if (dc != NULL) {
        Paint(dc);
        ReleaseDC(preview_, dc);
      }
    }
  } else {
    EnableWindow(GetDlgItem(dialog, vireo::twain::kCaptureButton), FALSE);
    captureDisabled_ = 1;
    MessageBoxA(dialog, "Failed to preview Vireo!", NULL, MB_OK | MB_ICONWARNING);
  }
}

void CUSBDevice::DrawPreviewItem(HWND, WPARAM, LPARAM lParam) {
  const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
  if (item != nullptr && item->hDC != NULL) Paint(item->hDC);
}

void CUSBDevice::Paint(HDC dc) {
  const RECT area{0, 0, vireo::twain::kPreviewWidth, vireo::twain::kPreviewHeight};
  const int frame = AcquireLatest();
  // A negative frame number means there is no frame, so the area is filled with the workspace
  // colour instead.
  if (frame < 0) {
    FillRect(dc, &area, GetSysColorBrush(COLOR_APPWORKSPACE));
    return;
  }
  BITMAPINFO info{};
  {
    // header_ is read only under the camera lock and copied out, so the lock is not held during
    // the blit.
    CriticalSectionHolder hold(cameraLock_.get());
    info.bmiHeader = header_;
  }
  // The previous stretch mode is restored afterwards, so the caller's DC is left as it was found.
  const int previous = SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, 0, 0, vireo::twain::kPreviewWidth, vireo::twain::kPreviewHeight, 0, 0,
                info.bmiHeader.biWidth, info.bmiHeader.biHeight, Buffer(frame), &info,
                DIB_RGB_COLORS, SRCCOPY);
  SetStretchBltMode(dc, previous);
  // Each frame obtained with AcquireLatest is released. The empty path above acquired nothing, so
  // it has nothing to release.
  Release(frame);
}
