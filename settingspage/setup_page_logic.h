// What the camera settings page does, the same in both modules: the page's
// copy of the settings, how the controls are filled, and what every slider,
// edit box and button does to the copy and the camera. A module's page class
// (a property page of the filter, a sheet page of the TWAIN source) owns one
// of these, decides when messages reach it and passes it the dialog window.
//
// Every number reaches the camera through its edit box: a slider only stores
// its position and writes the edit box, and the edit box's change
// notification (sent whenever its text is written, by the user or by the
// page) stores the value, moves the slider and calls the camera.
#pragma once

#include <windows.h>

#include "settingspage/setup_page_camera.h"
#include "settingspage/setup_page_ids.h"

namespace vireo::settingspage {

// The page's copy of the camera settings, with the active group.
struct SetupPageValues {
  BYTE group = 0;
  BYTE Gamma = 100;
  BOOL EnableSaturation = 1;
  BYTE Saturation = 100;
  BYTE Contrast = 30;
  BOOL AutoExposure = 1;
  WORD ExposureTime = 300;
  BYTE AETarget = 100;
  WORD AnalogGain = 20;
  BOOL bAutoWB = 0;
  BYTE r = 105;
  BYTE g = 64;
  BYTE b = 122;
  BOOL WhiteBlack = 0;
  BOOL VFlip = 1;
  BOOL HFlip = 1;
  BYTE Speed = 0;
  BOOL HZ = 1;
};

// How many 1 ms polls "AWB Once" waits for the frame thread's answer.
inline constexpr int kWhiteBalancePolls = 2000;

class SetupPageLogic {
 public:
  explicit SetupPageLogic(SetupPageCamera& camera) : camera_(camera) {}
  SetupPageLogic(const SetupPageLogic&) = delete;
  SetupPageLogic& operator=(const SetupPageLogic&) = delete;

  // Fills the copy from the camera: the group, then gamma, saturation,
  // contrast, exposure, white balance, mono, flips, speed and frequency.
  void ReadFromCamera();

  // Ranges, check boxes, enabling, sliders and edit boxes from the copy.
  // The edit writes send their change notifications as any other write.
  void InitControls(HWND dialog);

  // WM_HSCROLL from one of the sliders.
  void OnSlider(HWND dialog, HWND slider);
  // WM_COMMAND: an edit box's change or a button click; other
  // notifications are ignored.
  void OnCommand(HWND dialog, WORD id, WORD code);

  const SetupPageValues& Values() const { return values_; }

 private:
  // Every value of the active group, through the camera's getters.
  void ReadGroupValues();
  void OnEditChange(HWND dialog, int id);
  void OnClicked(HWND dialog, int id);

  void RefreshSaturation(HWND dialog);
  void RefreshExposure(HWND dialog);
  void ApplyExposure(HWND dialog);
  void RefreshGainEdits(HWND dialog);
  void ApplyWhiteBalance(HWND dialog);
  void EnableExposureControls(HWND dialog);
  void EnableSaturationControls(HWND dialog);
  void ShowSpeed(HWND dialog);
  void ShowPowerFrequency(HWND dialog);
  void ShowGroup(HWND dialog);

  void SwitchGroup(HWND dialog, BYTE group);
  void ApplyDefaults(HWND dialog);
  void OneShotWhiteBalance(HWND dialog);

  SetupPageCamera& camera_;
  SetupPageValues values_;
};

}  // namespace vireo::settingspage
