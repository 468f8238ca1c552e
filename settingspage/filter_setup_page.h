// The camera settings page in the capture filter module: a DirectShow
// property page of the filter, talking to the camera through the filter's
// IVireo. What the controls do is SetupPageLogic's; this class decides when
// messages reach it (only while the page is active) and marks the page dirty
// for the property frame on every command.
#pragma once

#include <streams.h>
#include <windows.h>

#include "dshow/ivireo.h"
#include "settingspage/setup_page_camera.h"
#include "settingspage/setup_page_logic.h"

class CSetupPage final : public CBasePropertyPage {
 public:
  // For the module's creation function: template 143 and title 120 with the
  // Chinese resources, else 142 and 119. NULL and E_OUTOFMEMORY in *phr
  // when the page cannot be allocated.
  static CUnknown* Create(LPUNKNOWN pUnk, HRESULT* phr, BOOL chineseResources);

  STDMETHODIMP IsPageDirty() override { return m_bDirty ? S_OK : S_FALSE; }
  HRESULT OnConnect(IUnknown* pUnknown) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  // Every change has reached the camera already: nothing to do but report
  // whether the page is connected.
  HRESULT OnApplyChanges() override;
  INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  STDMETHODIMP Help(LPCOLESTR pszHelpDir) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(MSG* pMsg) override { return E_NOTIMPL; }

 private:
  CSetupPage(LPUNKNOWN pUnk, int dialogId, int titleId);
  ~CSetupPage() override;

  // 1 between OnActivate and OnDeactivate.
  BOOL activated_ = FALSE;
  // Owned reference; NULL while unconnected.
  IVireo* vireo_ = NULL;
  vireo::settingspage::CameraOperations<IVireo> camera_;
  vireo::settingspage::SetupPageLogic logic_;
};
