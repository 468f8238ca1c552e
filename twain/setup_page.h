// The camera settings sheet of the source dialog: one settings page in a
// modal property sheet, talking straight to the camera object.
#pragma once

#include <windows.h>

#include "settingspage/setup_page_camera.h"
#include "settingspage/setup_page_logic.h"
#include "twain/usb_device.h"

// The module's own small page base: the sheet's page procedure keeps the
// object in the page window's user data and calls these three.
class CBasePropertyPage {
 public:
  virtual ~CBasePropertyPage() = default;
  virtual INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual void OnConnect() = 0;
  virtual void OnActivate() = 0;

  // The page procedure named in the page description; its parameter is the
  // page object.
  static INT_PTR CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  HWND hwnd_ = NULL;
};

// The settings page over the camera object (not owned).
class CSetupPage final : public CBasePropertyPage {
 public:
  explicit CSetupPage(CUSBDevice* device) : camera_(device) {}
  CSetupPage(const CSetupPage&) = delete;
  CSetupPage& operator=(const CSetupPage&) = delete;

  INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnConnect() override;
  void OnActivate() override;

 private:
  vireo::settingspage::CameraOperations<CUSBDevice> camera_;
  vireo::settingspage::SetupPageLogic logic_{camera_};
  DWORD initialised_ = 0;
};

namespace vireo::twain {

// Shows the settings sheet owned by the source dialog and returns when the
// user closes it; the owner is disabled meanwhile.
void ShowSettingsSheet(HWND dialog, CUSBDevice* device, HINSTANCE instance, BOOL chinese);

}  // namespace vireo::twain
