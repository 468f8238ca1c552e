/*
 * Implements the video size property page. CreateInstance picks the dialog and title for the
 * module's language. OnConnect takes an IVireo reference and reads the current size, OnActivate
 * checks the matching radio button, and once the page is active any WM_COMMAND marks it dirty.
 * OnApplyChanges sends the checked size back through IVireo, and the reference is released on
 * disconnect or in the destructor.
 */
#include "dshow/size_property_page.h"

#include <streams.h>
#include <windows.h>

#include <new>

#include "dshow/module_language.h"

CUnknown* WINAPI CSizePropertyPage::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  // One language flag picks both the dialog template and the title string, so the two always
  // match.
  const bool chinese = ResourceLanguageFlag() != FALSE;
  CSizePropertyPage* page = new (std::nothrow)
      CSizePropertyPage(pUnk, chinese ? IDD_SIZE_PAGE_CHINESE : IDD_SIZE_PAGE,
                        chinese ? IDS_SIZE_TITLE_CHINESE : IDS_SIZE_TITLE);
  if (page == NULL) {
    if (phr != NULL) *phr = E_OUTOFMEMORY;
    return NULL;
  }
  return page;
}

CSizePropertyPage::CSizePropertyPage(LPUNKNOWN pUnk, int dialogId, int titleId)
    : CBasePropertyPage(NULL, pUnk, dialogId, titleId) {}

CSizePropertyPage::~CSizePropertyPage() {
  if (vireo_ != NULL) vireo_->Release();
}

HRESULT CSizePropertyPage::OnConnect(IUnknown* pUnknown) {
  CheckPointer(pUnknown, E_POINTER);
  IVireo* vireo = NULL;
  HRESULT hr = pUnknown->QueryInterface(IID_IVireo, reinterpret_cast<void**>(&vireo));
  if (FAILED(hr)) return E_NOINTERFACE;
  if (vireo == NULL) return E_FAIL;
  if (vireo_ != NULL) vireo_->Release();
  vireo_ = vireo;
  // The size is read once per connection and its result is not tested, so if the call fails the
  // previous index stays.
  vireo_->GetVideoSize(&sizeIndex_);
  activated_ = FALSE;
  return NOERROR;
}

HRESULT CSizePropertyPage::OnDisconnect() {
  if (vireo_ != NULL) {
    vireo_->Release();
    vireo_ = NULL;
  }
  return NOERROR;
}

HRESULT CSizePropertyPage::OnActivate() {
  CheckDlgButton(m_Dlg, IDC_SIZE_2048, sizeIndex_ == 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(m_Dlg, IDC_SIZE_1024, sizeIndex_ == 1 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(m_Dlg, IDC_SIZE_640, sizeIndex_ == 2 ? BST_CHECKED : BST_UNCHECKED);
  // Set only after the buttons are placed, so commands that arrive earlier do not mark the page
  // dirty.
  activated_ = TRUE;
  return NOERROR;
}

HRESULT CSizePropertyPage::OnDeactivate() {
  activated_ = FALSE;
  return NOERROR;
}

HRESULT CSizePropertyPage::OnApplyChanges() {
  const int buttons[] = {IDC_SIZE_2048, IDC_SIZE_1024, IDC_SIZE_640};
  // If no button is checked, sizeIndex_ keeps its last value and that value is sent.
  for (INT index = 0; index < 3; ++index) {
    if (IsDlgButtonChecked(m_Dlg, buttons[index]) == BST_CHECKED) {
      sizeIndex_ = index;
      break;
    }
  }
  if (vireo_ == NULL) return E_POINTER;
  vireo_->SetVideoSize(sizeIndex_);
  return NOERROR;
}

INT_PTR CSizePropertyPage::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_COMMAND) {
    if (activated_) {
      m_bDirty = TRUE;
      if (m_pPageSite != NULL) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
    }
    return 1;
  }
  return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}
