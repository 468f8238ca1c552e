// CBasePropertyPage: dialog-template property pages for the property frame.
#include "cprop.h"

#include <objbase.h>
#include <windows.h>

// Starts with no window, no site and no connected object. The dirty flag begins clear, so Apply
// does nothing until m_bDirty is set.
CBasePropertyPage::CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId)
    : CUnknown(pName, pUnk),
      m_hwnd(NULL),
      m_Dlg(NULL),
      m_pPageSite(NULL),
      m_bDirty(FALSE),
      m_TitleId(TitleId),
      m_DialogId(DialogId),
      m_bObjectSet(FALSE) {}

CBasePropertyPage::~CBasePropertyPage() {
  // A frame that forgot to clear the site must not leak it.
  if (m_pPageSite != NULL) m_pPageSite->Release();
}

// Answers IPropertyPage itself and hands every other interface to CUnknown.
STDMETHODIMP CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Calls must alternate. Setting a site while one is held, or clearing when none is held, fails
// with E_UNEXPECTED and changes nothing. The page keeps one reference to the site, which is
// released here on clearing or by the destructor.
STDMETHODIMP CBasePropertyPage::SetPageSite(LPPROPERTYPAGESITE pPageSite) {
  if (pPageSite != NULL) {
    if (m_pPageSite != NULL) return E_UNEXPECTED;
    m_pPageSite = pPageSite;
    m_pPageSite->AddRef();
  } else {
    if (m_pPageSite == NULL) return E_UNEXPECTED;
    m_pPageSite->Release();
    m_pPageSite = NULL;
  }
  return NOERROR;
}

// fModal is not used. Passing this as the creation parameter lets DialogProc bind the dialog to
// this page at WM_INITDIALOG. A second Activate while the window exists is refused.
STDMETHODIMP CBasePropertyPage::Activate(HWND hwndParent, LPCRECT pRect, BOOL fModal) {
  CheckPointer(pRect, E_POINTER);
  if (m_hwnd != NULL) return E_UNEXPECTED;
  m_hwnd = CreateDialogParamA(g_hInst, MAKEINTRESOURCEA(m_DialogId), hwndParent, DialogProc,
                              reinterpret_cast<LPARAM>(this));
  // Any failure to create the dialog is reported as E_OUTOFMEMORY.
  if (m_hwnd == NULL) return E_OUTOFMEMORY;
  // OnActivate runs after WM_INITDIALOG has set m_Dlg, and before the window is placed and shown.
  OnActivate();
  Move(pRect);
  return Show(SW_SHOWNORMAL);
}

STDMETHODIMP CBasePropertyPage::Deactivate() {
  if (m_hwnd == NULL) return E_UNEXPECTED;
  // If OnDeactivate fails, the window stays up and m_hwnd stays set, so the frame can try again.
  HRESULT hr = OnDeactivate();
  if (FAILED(hr)) return hr;
  DestroyWindow(m_hwnd);
  m_hwnd = NULL;
  m_Dlg = NULL;
  return NOERROR;
}

STDMETHODIMP CBasePropertyPage::GetPageInfo(LPPROPPAGEINFO pPageInfo) {
  CheckPointer(pPageInfo, E_POINTER);
  WCHAR title[256];
  // The title holds at most 255 characters plus the terminator. The result of LoadStringW is not
  // checked.
  LoadStringW(g_hInst, static_cast<UINT>(m_TitleId), title, 256);
  HRESULT hr = AMGetWideString(title, &pPageInfo->pszTitle);
  if (FAILED(hr)) return hr;

  pPageInfo->cb = sizeof(PROPPAGEINFO);
  pPageInfo->pszDocString = NULL;
  pPageInfo->pszHelpFile = NULL;
  pPageInfo->dwHelpContext = 0;
  // These fallback sizes are kept when the measuring dialog cannot be created.
  pPageInfo->size.cx = 340;
  pPageInfo->size.cy = 150;

  // The dialog's size in pixels depends on its font: create it once, hidden
  // and without a page behind it, under a hidden window of its own, and
  // measure it.
  HWND holder = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 0, 0, GetDesktopWindow(), NULL,
                                g_hInst, NULL);
  // Creation parameter 0 makes DialogProc store a null page. This copy therefore answers every
  // message with TRUE and never reaches OnReceiveMessage or touches this page's fields.
  HWND measured = holder != NULL ? CreateDialogParamA(g_hInst, MAKEINTRESOURCEA(m_DialogId),
                                                      holder, DialogProc, 0)
                                 : NULL;
  if (measured != NULL) {
    RECT rc;
    GetWindowRect(measured, &rc);
    pPageInfo->size.cx = rc.right - rc.left;
    pPageInfo->size.cy = rc.bottom - rc.top;
  }
  // Destroying the holder also destroys the measured dialog that was created under it.
  if (holder != NULL) DestroyWindow(holder);
  return NOERROR;
}

// Only one object or none is supported. Two or more give E_UNEXPECTED and leave the connection
// state unchanged.
STDMETHODIMP CBasePropertyPage::SetObjects(ULONG cObjects, LPUNKNOWN* ppUnk) {
  if (cObjects == 1) {
    if (ppUnk == NULL || *ppUnk == NULL) return E_POINTER;
    // A page whose connection failed has no object to apply to.
    HRESULT hr = OnConnect(*ppUnk);
    m_bObjectSet = SUCCEEDED(hr);
    return hr;
  }
  if (cObjects == 0) {
    // The flag is cleared before OnDisconnect runs, so Apply refuses even if disconnecting fails.
    m_bObjectSet = FALSE;
    return OnDisconnect();
  }
  return E_UNEXPECTED;
}

STDMETHODIMP CBasePropertyPage::Show(UINT nCmdShow) {
  if (m_hwnd == NULL) return E_UNEXPECTED;
  // Only these three commands are accepted; SW_SHOWNA and every other value give E_INVALIDARG.
  if (nCmdShow != SW_SHOW && nCmdShow != SW_SHOWNORMAL && nCmdShow != SW_HIDE) {
    return E_INVALIDARG;
  }
  ShowWindow(m_hwnd, static_cast<int>(nCmdShow));
  // Erases and repaints the whole client area.
  InvalidateRect(m_hwnd, NULL, TRUE);
  return NOERROR;
}

STDMETHODIMP CBasePropertyPage::Move(LPCRECT pRect) {
  CheckPointer(pRect, E_POINTER);
  if (m_hwnd == NULL) return E_UNEXPECTED;
  // The rectangle is turned into a position and a size: left 10 and right 350 give a width of 340.
  // Z-order and activation stay as they are.
  SetWindowPos(m_hwnd, NULL, pRect->left, pRect->top, pRect->right - pRect->left,
               pRect->bottom - pRect->top, SWP_NOZORDER | SWP_NOACTIVATE);
  return NOERROR;
}

STDMETHODIMP CBasePropertyPage::Apply() {
  if (!m_bObjectSet || m_pPageSite == NULL) return E_UNEXPECTED;
  if (!m_bDirty) return NOERROR;
  HRESULT hr = OnApplyChanges();
  // On failure the page stays dirty, so the next Apply calls OnApplyChanges again.
  if (SUCCEEDED(hr)) m_bDirty = FALSE;
  return hr;
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Passes the message to DefWindowProcA and returns its result.
  return DefWindowProcA(hwnd, uMsg, wParam, lParam);
}

INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam,
                                               LPARAM lParam) {
  if (uMsg == WM_INITDIALOG) {
    // The pointer is stored in DWLP_USER before anything else, so this message and every later one
    // find the page.
    SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    CBasePropertyPage* page = reinterpret_cast<CBasePropertyPage*>(lParam);
    if (page == NULL) return TRUE;
    page->m_Dlg = hwnd;
  }
  // Messages that arrive before WM_INITDIALOG find DWLP_USER still zero and get TRUE without
  // reaching a page.
  CBasePropertyPage* page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  if (page == NULL) return TRUE;
  return page->OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}
