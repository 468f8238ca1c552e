/*
 * Runs the camera settings sheet. ShowSettingsSheet builds one page description whose lParam
 * points at a CSetupPage on its own stack. PageProc moves that pointer into the page window's
 * DWLP_USER on WM_INITDIALOG, so later messages reach the object. On init the page reads the
 * camera's settings and then fills its controls. After that, slider and command messages go to the
 * settings logic.
 */
#include "twain/setup_page.h"

#include <commctrl.h>

#include "settingspage/setup_page_ids.h"

INT_PTR CALLBACK CBasePropertyPage::PageProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const PROPSHEETPAGEA* description = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
    CBasePropertyPage* page = description != nullptr
                                  ? reinterpret_cast<CBasePropertyPage*>(description->lParam)
                                  : nullptr;
    // With no page object nothing is stored, so every later message stops at the null check below.
    if (page == nullptr) return TRUE;
    page->hwnd_ = window;
    SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(page));
  }
  // Messages before WM_INITDIALOG (WM_SETFONT) find no object yet.
  CBasePropertyPage* page =
      reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrA(window, DWLP_USER));
  if (page == nullptr) return TRUE;
  // OnConnect runs before OnActivate, so the controls are filled only after the camera's values
  // have been read.
  if (message == WM_INITDIALOG) {
    page->OnConnect();
    page->OnActivate();
  }
  return page->OnReceiveMessage(window, message, wParam, lParam);
}

void CSetupPage::OnConnect() {
  logic_.ReadFromCamera();
  initialised_ = 0;
}

void CSetupPage::OnActivate() {
  logic_.InitControls(hwnd_);
  initialised_ = 1;
}

INT_PTR CSetupPage::OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Scroll and command messages count as handled; every other message returns FALSE and gets the
  // dialog manager's default processing.
  switch (message) {
    case WM_HSCROLL:
      logic_.OnSlider(window, reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_COMMAND:
      logic_.OnCommand(window, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

namespace vireo::twain {

void ShowSettingsSheet(HWND dialog, CUSBDevice* device, HINSTANCE instance, BOOL chinese) {
  // A stack object is enough here because PropertySheetA without PSH_MODELESS is modal and returns
  // only after the sheet is closed.
  CSetupPage page(device);
  PROPSHEETPAGEA description{};
  description.dwSize = sizeof description;
  description.dwFlags = PSP_USETITLE;
  description.hInstance = instance;
  description.pszTemplate = MAKEINTRESOURCEA(chinese ? IDD_SETUP_PAGE_CHINESE : IDD_SETUP_PAGE);
  description.pszTitle = MAKEINTRESOURCEA(chinese ? IDS_SETUP_TITLE_CHINESE : IDS_SETUP_TITLE);
  description.pfnDlgProc = &CBasePropertyPage::PageProc;
  // Casting to the base first makes PageProc's reinterpret_cast back to CBasePropertyPage* yield
  // the same address.
  description.lParam = reinterpret_cast<LPARAM>(static_cast<CBasePropertyPage*>(&page));

  PROPSHEETHEADERA sheet{};
  sheet.dwSize = sizeof sheet;
  sheet.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP;
  sheet.hwndParent = dialog;
  sheet.hInstance = instance;
  // These are string ids 5 and 6 of the module's string table: the Chinese and English sheet
  // captions.
  sheet.pszCaption = MAKEINTRESOURCEA(chinese ? 5 : 6);
  sheet.nPages = 1;
  sheet.nStartPage = 0;
  sheet.ppsp = &description;
  PropertySheetA(&sheet);
}

}  // namespace vireo::twain
