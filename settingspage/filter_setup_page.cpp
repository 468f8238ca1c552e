/*
 * A DirectShow camera settings page. Create picks the Chinese or default dialog and title
 * resources. OnConnect takes an IVireo reference from the filter, binds it to camera_ and has
 * logic_ read the camera's current settings; OnDisconnect unbinds it and releases it. activated_
 * gates the message flow: only between OnActivate, which fills the controls, and OnDeactivate do
 * slider and command messages reach logic_, and each command also marks the page dirty.
 */
#include "settingspage/filter_setup_page.h"

#include <commctrl.h>
#include <streams.h>
#include <windows.h>

#include <new>

#include "settingspage/setup_page_ids.h"

CUnknown* CSetupPage::Create(LPUNKNOWN pUnk, HRESULT* phr, BOOL chineseResources) {
  // The page's sliders and spin controls; the application hosting the page
  // need not have registered them.
  INITCOMMONCONTROLSEX classes = {sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES | ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&classes);
  const bool chinese = chineseResources != FALSE;
  CSetupPage* page =
      new (std::nothrow) CSetupPage(pUnk, chinese ? IDD_SETUP_PAGE_CHINESE : IDD_SETUP_PAGE,
                                    chinese ? IDS_SETUP_TITLE_CHINESE : IDS_SETUP_TITLE);
  if (page == NULL) {
    // E_OUTOFMEMORY is written only when the caller passed somewhere to put it.
    if (phr != NULL) *phr = E_OUTOFMEMORY;
    return NULL;
  }
  return page;
}

CSetupPage::CSetupPage(LPUNKNOWN pUnk, int dialogId, int titleId)
    : CBasePropertyPage(NULL, pUnk, dialogId, titleId), logic_(camera_) {}

CSetupPage::~CSetupPage() {
  if (vireo_ != NULL) vireo_->Release();
}

HRESULT CSetupPage::OnConnect(IUnknown* pUnknown) {
  CheckPointer(pUnknown, E_POINTER);
  IVireo* vireo = NULL;
  HRESULT hr = pUnknown->QueryInterface(IID_IVireo, reinterpret_cast<void**>(&vireo));
  // Any QueryInterface failure is reported as E_NOINTERFACE.
  if (FAILED(hr)) return E_NOINTERFACE;
  if (vireo == NULL) return E_FAIL;
  // A second connection replaces the first.
  if (vireo_ != NULL) vireo_->Release();
  vireo_ = vireo;
  camera_.Bind(vireo_);
  logic_.ReadFromCamera();
  activated_ = FALSE;
  return NOERROR;
}

HRESULT CSetupPage::OnDisconnect() {
  // camera_ is unbound before the release, so it never holds a released pointer.
  camera_.Bind(NULL);
  if (vireo_ != NULL) {
    vireo_->Release();
    vireo_ = NULL;
  }
  return NOERROR;
}

HRESULT CSetupPage::OnActivate() {
  // The edit boxes' change notifications that filling them sends are not
  // handled yet: the page is not active until the controls show the copy.
  logic_.InitControls(m_Dlg);
  activated_ = TRUE;
  return NOERROR;
}

HRESULT CSetupPage::OnDeactivate() {
  activated_ = FALSE;
  return NOERROR;
}

HRESULT CSetupPage::OnApplyChanges() { return vireo_ != NULL ? NOERROR : E_POINTER; }

INT_PTR CSetupPage::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_HSCROLL:
      // lParam is 0 for a window's own scroll bar; only messages from slider controls reach
      // logic_.
      if (activated_ && lParam != 0) logic_.OnSlider(hwnd, reinterpret_cast<HWND>(lParam));
      break;
    case WM_COMMAND:
      if (activated_) {
        m_bDirty = TRUE;
        if (m_pPageSite != NULL) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
        logic_.OnCommand(hwnd, LOWORD(wParam), HIWORD(wParam));
      }
      // WM_COMMAND is reported handled even while the page is inactive, so it never reaches the
      // base class.
      return 1;
    default:
      break;
  }
  return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}
