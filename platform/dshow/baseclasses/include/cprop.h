// CBasePropertyPage: the base of a filter's property pages. It implements
// IPropertyPage for a page whose controls come from a dialog template of the
// module: the frame gives it a site and the objects, activates it into the
// frame's page area (the dialog is created then), applies it when it is
// dirty, and deactivates and disconnects it at the end. A derived page
// overrides the On* hooks.
#pragma once

#include <objbase.h>
#include <ocidl.h>
#include <windows.h>

#include "combase.h"

class CBasePropertyPage : public IPropertyPage, public CUnknown {
 public:
  // DialogId: the module's dialog template; TitleId: the string with the
  // page's title.
  CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId);
  ~CBasePropertyPage() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPropertyPage
  // A site is set once and cleared with NULL (E_UNEXPECTED otherwise).
  STDMETHODIMP SetPageSite(LPPROPERTYPAGESITE pPageSite) override;
  // Creates the dialog as a child of hwndParent (E_OUTOFMEMORY when that
  // fails, E_UNEXPECTED when already active), calls OnActivate, places the
  // dialog in *pRect and shows it.
  STDMETHODIMP Activate(HWND hwndParent, LPCRECT pRect, BOOL fModal) override;
  // OnDeactivate, then the dialog is destroyed.
  STDMETHODIMP Deactivate() override;
  // The title from the string table and the dialog's size in pixels.
  STDMETHODIMP GetPageInfo(LPPROPPAGEINFO pPageInfo) override;
  // One object: OnConnect(object); none: OnDisconnect(). More than one:
  // E_UNEXPECTED.
  STDMETHODIMP SetObjects(ULONG cObjects, LPUNKNOWN* ppUnk) override;
  STDMETHODIMP Show(UINT nCmdShow) override;
  STDMETHODIMP Move(LPCRECT pRect) override;
  STDMETHODIMP IsPageDirty() override { return m_bDirty ? S_OK : S_FALSE; }
  // Only with an object and a site; a clean page has nothing to apply.
  // OnApplyChanges, whose success clears the dirty flag.
  STDMETHODIMP Apply() override;
  STDMETHODIMP Help(LPCOLESTR pszHelpDir) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(MSG* pMsg) override { return E_NOTIMPL; }

  virtual HRESULT OnConnect(IUnknown* pUnknown) { return NOERROR; }
  virtual HRESULT OnDisconnect() { return NOERROR; }
  virtual HRESULT OnActivate() { return NOERROR; }
  virtual HRESULT OnDeactivate() { return NOERROR; }
  virtual HRESULT OnApplyChanges() { return NOERROR; }
  // Every message of the page's dialog; the default is DefWindowProc.
  virtual INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

 protected:
  HWND m_hwnd;                      // the dialog while the page is active
  HWND m_Dlg;                       // the dialog, as its WM_INITDIALOG saw it
  LPPROPERTYPAGESITE m_pPageSite;   // owned reference
  BOOL m_bDirty;
  int m_TitleId;
  int m_DialogId;
  BOOL m_bObjectSet;

 private:
  // Keeps the page in the dialog's user data from WM_INITDIALOG on and
  // hands every later message to OnReceiveMessage. A dialog created without
  // a page (to measure it) answers every message itself.
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
};
