// CSizePropertyPage: the output pin's property page on which the user
// chooses the video size, 2048 × 1536, 1024 × 768 or 640 × 480. It talks to
// the pin through the pin's own IVireo; the choice is applied with the
// frame's Apply, and the pin takes it only while it is not connected.
#pragma once

#include <streams.h>
#include <windows.h>

#include "dshow/ivireo.h"
#include "dshow/size_page_ids.h"

class CSizePropertyPage final : public CBasePropertyPage {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

  HRESULT OnConnect(IUnknown* pUnknown) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  // Takes the first checked button as the size and hands it to the pin. The
  // pin refuses a size while it is connected; the page still answers S_OK
  // (the frame then clears its dirty flag) and keeps showing the choice.
  HRESULT OnApplyChanges() override;
  INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  CSizePropertyPage(LPUNKNOWN pUnk, int dialogId, int titleId);
  ~CSizePropertyPage() override;

  BOOL activated_ = FALSE;
  IVireo* vireo_ = NULL;  // owned reference
  INT sizeIndex_ = 0;     // read at connection, chosen at apply
};
