/*
 * Keeps the page's copy of the camera settings in step with the dialog controls and the camera.
 * ReadFromCamera fills the copy, and InitControls gives every slider and spin its range and then
 * shows the copy. After that, OnSlider and OnCommand route each control message to a handler that
 * changes the copy. Numbers travel from slider to edit box to OnEditChange, which alone moves the
 * slider and calls the camera's setter, so a slider's edit write comes back into this code through
 * the module's page. Check boxes, radio buttons, and the group, default and one-shot white balance
 * buttons act on the copy and the camera directly.
 */
#include "settingspage/setup_page_logic.h"

#include <commctrl.h>
#include <windows.h>

namespace vireo::settingspage {
namespace {

// Moves only the slider: a trackbar sends no WM_HSCROLL for TBM_SETPOS, so OnSlider does not run
// and nothing reaches the camera from here; TRUE redraws the slider at once.
void SetSlider(HWND dialog, const NumberControls& row, UINT position) {
  SendDlgItemMessageA(dialog, row.slider, TBM_SETPOS, TRUE, static_cast<LPARAM>(position));
}

// Sends the edit box's change notification, whether or not the text changes.
void WriteEdit(HWND dialog, const NumberControls& row, UINT value) {
  // FALSE writes the number unsigned, matching ReadEdit's unsigned read, so a value written here
  // reads back as the same number.
  SetDlgItemInt(dialog, row.edit, value, FALSE);
}

// The number in an edit box, limited to the row's range. A typed number
// outside the range is taken as the nearest end; the text stays as typed so
// that the next keystroke still edits what the user sees. Empty text gives
// no value.
bool ReadEdit(HWND dialog, const NumberControls& row, UINT* value) {
  // GetDlgItemInt reports failure through translated for empty text, for a non-digit and for a
  // number past 32 bits; reading unsigned, a leading minus also fails.
  BOOL translated = FALSE;
  UINT number = GetDlgItemInt(dialog, row.edit, &translated, FALSE);
  if (!translated) {
    // A number too long for 32 bits is still a number above every range.
    char text[32] = {};
    // Empty text leaves the copy, slider and camera untouched, so the user can clear the box and
    // type anew.
    if (GetDlgItemTextA(dialog, row.edit, text, sizeof(text)) <= 0) return false;
    // Any character other than a digit, such as a minus sign, rejects the text.
    for (const char* c = text; *c != '\0'; ++c) {
      if (*c < '0' || *c > '9') return false;
    }
    // Example: "99999999999" in the gamma box overflows 32 bits, passes the digit check and
    // becomes 250.
    number = row.maximum;
  }
  // Example: in the gamma box (10 to 250), "5" gives 10 and "300" gives 250; the clamp also keeps
  // each value within its BYTE or WORD field in the copy.
  if (number < row.minimum) number = row.minimum;
  if (number > row.maximum) number = row.maximum;
  *value = number;
  return true;
}

// Enables or disables the slider, edit box and spin of a row together, so a disabled row can be
// changed by none of them.
void EnableRow(HWND dialog, const NumberControls& row, BOOL enable) {
  EnableWindow(GetDlgItem(dialog, row.slider), enable);
  EnableWindow(GetDlgItem(dialog, row.edit), enable);
  EnableWindow(GetDlgItem(dialog, row.spin), enable);
}

// Any nonzero BOOL counts as checked.
void Check(HWND dialog, int id, BOOL on) {
  CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

// Maps any nonzero value to FALSE and zero to TRUE, so a flag read from the camera as 2 inverts to
// FALSE rather than to another nonzero value.
BOOL Invert(BOOL flag) { return flag ? FALSE : TRUE; }

}  // namespace

// Call before InitControls, which shows only the copy; the group number is read before the values
// of the active group.
void SetupPageLogic::ReadFromCamera() {
  camera_.GetParameterGroup(&values_.group);
  ReadGroupValues();
}

// With no camera bound, every field keeps the value it had, at first the SetupPageValues default.
void SetupPageLogic::ReadGroupValues() {
  camera_.GetGamma(&values_.Gamma);
  camera_.GetSaturation(&values_.EnableSaturation, &values_.Saturation);
  camera_.GetContrast(&values_.Contrast);
  camera_.GetExposure(&values_.AutoExposure, &values_.AETarget, &values_.ExposureTime,
                      &values_.AnalogGain);
  camera_.GetWhiteBalance(&values_.bAutoWB, &values_.r, &values_.g, &values_.b);
  camera_.GetMonoMode(&values_.WhiteBlack);
  camera_.GetVFlip(&values_.VFlip);
  camera_.GetHFlip(&values_.HFlip);
  camera_.GetSpeed(&values_.Speed);
  camera_.GetPowerFrequency(&values_.HZ);
}

void SetupPageLogic::InitControls(HWND dialog) {
  // Ranges come first, so the positions and spin values set below fall within them; MAKELONG puts
  // the minimum in the low word and the maximum in the high word, and 4000, the largest maximum,
  // fits a WORD.
  for (const NumberControls& row : kNumberRows) {
    SendDlgItemMessageA(dialog, row.slider, TBM_SETRANGE, TRUE,
                        MAKELONG(static_cast<WORD>(row.minimum), static_cast<WORD>(row.maximum)));
    // UDM_SETRANGE32 takes the minimum in wParam and the maximum in lParam, giving each spin the
    // same range as its slider.
    SendDlgItemMessageA(dialog, row.spin, UDM_SETRANGE32, static_cast<WPARAM>(row.minimum),
                        static_cast<LPARAM>(row.maximum));
  }
  SetSlider(dialog, kGammaControls, values_.Gamma);
  SetSlider(dialog, kContrastControls, values_.Contrast);
  SetSlider(dialog, kSaturationControls, values_.Saturation);

  // Enabling follows the copy's flags: with auto exposure on, only the target row is enabled; with
  // it off, only exposure time and gain.
  Check(dialog, IDC_AUTO_EXPOSURE, values_.AutoExposure);
  EnableExposureControls(dialog);
  Check(dialog, IDC_COLOR_ENHANCEMENT, values_.EnableSaturation);
  EnableSaturationControls(dialog);

  SetSlider(dialog, kGammaControls, values_.Gamma);
  SetSlider(dialog, kContrastControls, values_.Contrast);
  SetSlider(dialog, kSaturationControls, values_.Saturation);
  SetSlider(dialog, kTargetControls, values_.AETarget);
  SetSlider(dialog, kExposureControls, values_.ExposureTime);
  SetSlider(dialog, kGainControls, values_.AnalogGain);
  SetSlider(dialog, kRedControls, values_.r);
  SetSlider(dialog, kGreenControls, values_.g);
  SetSlider(dialog, kBlueControls, values_.b);
  // Each write may come back here through the edit box's notification (the
  // TWAIN page handles it and applies the value); read the copy afresh for
  // every box.
  WriteEdit(dialog, kGammaControls, values_.Gamma);
  WriteEdit(dialog, kContrastControls, values_.Contrast);
  WriteEdit(dialog, kSaturationControls, values_.Saturation);
  WriteEdit(dialog, kTargetControls, values_.AETarget);
  WriteEdit(dialog, kExposureControls, values_.ExposureTime);
  WriteEdit(dialog, kGainControls, values_.AnalogGain);
  WriteEdit(dialog, kRedControls, values_.r);
  WriteEdit(dialog, kGreenControls, values_.g);
  WriteEdit(dialog, kBlueControls, values_.b);

  // Each radio set shows the copy through its Show method, which checks exactly one button of
  // speed and frequency.
  Check(dialog, IDC_VFLIP, values_.VFlip);
  Check(dialog, IDC_HFLIP, values_.HFlip);
  Check(dialog, IDC_MONO, values_.WhiteBlack);
  ShowSpeed(dialog);
  ShowPowerFrequency(dialog);
  ShowGroup(dialog);
}

void SetupPageLogic::OnSlider(HWND dialog, HWND slider) {
  const int id = GetDlgCtrlID(slider);
  // Whatever the notification code (drag, keys, click on the channel), the
  // slider's position is already the new one.
  const UINT position = static_cast<UINT>(SendMessageA(slider, TBM_GETPOS, 0, 0));
  switch (id) {
    case IDC_GAMMA_SLIDER:
      values_.Gamma = static_cast<BYTE>(position);
      WriteEdit(dialog, kGammaControls, values_.Gamma);
      break;
    case IDC_CONTRAST_SLIDER:
      values_.Contrast = static_cast<BYTE>(position);
      WriteEdit(dialog, kContrastControls, values_.Contrast);
      break;
    case IDC_SATURATION_SLIDER:
      // Saturation moves only while colour enhancement is on; RefreshSaturation also re-applies
      // the row's enabling before writing the box.
      if (!values_.EnableSaturation) break;
      values_.Saturation = static_cast<BYTE>(position);
      RefreshSaturation(dialog);
      break;
    case IDC_TARGET_SLIDER:
      // The target is stored in either auto exposure state; RefreshExposure rewrites all three
      // exposure boxes, not just the target's.
      values_.AETarget = static_cast<BYTE>(position);
      RefreshExposure(dialog);
      break;
    case IDC_EXPOSURE_SLIDER:
      // Exposure time and gain are manual values, so their sliders are ignored while auto exposure
      // is on.
      if (values_.AutoExposure) break;
      values_.ExposureTime = static_cast<WORD>(position);
      RefreshExposure(dialog);
      break;
    case IDC_GAIN_SLIDER:
      if (values_.AutoExposure) break;
      values_.AnalogGain = static_cast<WORD>(position);
      RefreshExposure(dialog);
      break;
    case IDC_RED_SLIDER:
      values_.r = static_cast<BYTE>(position);
      // All three gain boxes are rewritten, so each of their notifications sends the full red,
      // green and blue triple to the camera.
      RefreshGainEdits(dialog);
      break;
    case IDC_GREEN_SLIDER:
      values_.g = static_cast<BYTE>(position);
      RefreshGainEdits(dialog);
      break;
    case IDC_BLUE_SLIDER:
      values_.b = static_cast<BYTE>(position);
      RefreshGainEdits(dialog);
      break;
    default:
      break;
  }
}

void SetupPageLogic::OnCommand(HWND dialog, WORD id, WORD code) {
  // Any other notification code, such as EN_UPDATE or a focus change, is dropped.
  if (code == EN_CHANGE) {
    OnEditChange(dialog, id);
  } else if (code == BN_CLICKED) {
    OnClicked(dialog, id);
  }
}

void SetupPageLogic::OnEditChange(HWND dialog, int id) {
  UINT value = 0;
  switch (id) {
    case IDC_GAMMA_EDIT:
      // In each case, empty or non-numeric text leaves the copy, the slider and the camera as they
      // were.
      if (!ReadEdit(dialog, kGammaControls, &value)) break;
      values_.Gamma = static_cast<BYTE>(value);
      SetSlider(dialog, kGammaControls, values_.Gamma);
      camera_.SetGamma(values_.Gamma);
      break;
    case IDC_CONTRAST_EDIT:
      if (!ReadEdit(dialog, kContrastControls, &value)) break;
      values_.Contrast = static_cast<BYTE>(value);
      SetSlider(dialog, kContrastControls, values_.Contrast);
      camera_.SetContrast(values_.Contrast);
      break;
    case IDC_SATURATION_EDIT:
      if (!ReadEdit(dialog, kSaturationControls, &value)) break;
      values_.Saturation = static_cast<BYTE>(value);
      SetSlider(dialog, kSaturationControls, values_.Saturation);
      // Saturation is sent with the copy's enable flag as it stands, whatever the check box shows.
      camera_.SetSaturation(values_.EnableSaturation, values_.Saturation);
      break;
    case IDC_TARGET_EDIT:
      // The target is applied only under auto exposure, and exposure time and gain only without
      // it; a box change for the other state is dropped.
      if (!values_.AutoExposure || !ReadEdit(dialog, kTargetControls, &value)) break;
      values_.AETarget = static_cast<BYTE>(value);
      // ApplyExposure moves all three exposure sliders and sends all four exposure values in one
      // call.
      ApplyExposure(dialog);
      break;
    case IDC_EXPOSURE_EDIT:
      if (values_.AutoExposure || !ReadEdit(dialog, kExposureControls, &value)) break;
      values_.ExposureTime = static_cast<WORD>(value);
      ApplyExposure(dialog);
      break;
    case IDC_GAIN_EDIT:
      if (values_.AutoExposure || !ReadEdit(dialog, kGainControls, &value)) break;
      values_.AnalogGain = static_cast<WORD>(value);
      ApplyExposure(dialog);
      break;
    case IDC_RED_EDIT:
      if (!ReadEdit(dialog, kRedControls, &value)) break;
      values_.r = static_cast<BYTE>(value);
      // ApplyWhiteBalance sends the copy's bAutoWB together with the gains.
      ApplyWhiteBalance(dialog);
      break;
    case IDC_GREEN_EDIT:
      if (!ReadEdit(dialog, kGreenControls, &value)) break;
      values_.g = static_cast<BYTE>(value);
      ApplyWhiteBalance(dialog);
      break;
    case IDC_BLUE_EDIT:
      if (!ReadEdit(dialog, kBlueControls, &value)) break;
      values_.b = static_cast<BYTE>(value);
      ApplyWhiteBalance(dialog);
      break;
    default:
      break;
  }
}

void SetupPageLogic::OnClicked(HWND dialog, int id) {
  switch (id) {
    // The check boxes toggle themselves; the page inverts its own copy
    // rather than read them, and shows the copy.
    case IDC_COLOR_ENHANCEMENT:
      // RefreshSaturation re-enables or disables the row and rewrites the box, and that write's
      // notification sends the new enable flag to the camera.
      values_.EnableSaturation = Invert(values_.EnableSaturation);
      RefreshSaturation(dialog);
      break;
    case IDC_AUTO_EXPOSURE:
      // RefreshExposure rewrites all three boxes; only the notifications that fit the new state
      // pass OnEditChange's checks, and each of them sends the new auto exposure flag.
      values_.AutoExposure = Invert(values_.AutoExposure);
      RefreshExposure(dialog);
      break;
    case IDC_VFLIP:
      values_.VFlip = Invert(values_.VFlip);
      camera_.SetVFlip(values_.VFlip);
      break;
    case IDC_HFLIP:
      values_.HFlip = Invert(values_.HFlip);
      camera_.SetHFlip(values_.HFlip);
      break;
    case IDC_MONO:
      values_.WhiteBlack = Invert(values_.WhiteBlack);
      camera_.SetMonoMode(values_.WhiteBlack);
      break;
    case IDC_SPEED_NORMAL:
    case IDC_SPEED_HIGH:
      // Any id other than IDC_SPEED_HIGH gives 0; ShowSpeed then sets both buttons from the copy.
      values_.Speed = id == IDC_SPEED_HIGH ? 1 : 0;
      ShowSpeed(dialog);
      camera_.SetSpeed(values_.Speed);
      break;
    case IDC_50HZ:
    case IDC_60HZ:
      // 50 Hz is stored as 1 and 60 Hz as 0; the auto radio buttons show the choice themselves.
      values_.HZ = id == IDC_50HZ ? 1 : 0;
      camera_.SetPowerFrequency(values_.HZ);
      break;
    case IDC_GROUP_A:
    case IDC_GROUP_B:
    case IDC_GROUP_C:
    case IDC_GROUP_D:
      // The group ids are consecutive, so IDC_GROUP_C gives 1047 − 1045 = 2.
      SwitchGroup(dialog, static_cast<BYTE>(id - IDC_GROUP_A));
      break;
    case IDC_SAVE:
      camera_.SaveSettings();
      break;
    case IDC_DEFAULT:
      ApplyDefaults(dialog);
      break;
    case IDC_AWB_ONCE:
      OneShotWhiteBalance(dialog);
      break;
    default:
      break;
  }
}

void SetupPageLogic::EnableSaturationControls(HWND dialog) {
  EnableRow(dialog, kSaturationControls, values_.EnableSaturation ? TRUE : FALSE);
}

void SetupPageLogic::EnableExposureControls(HWND dialog) {
  const BOOL automatic = values_.AutoExposure ? TRUE : FALSE;
  // Auto exposure enables the target row and disables exposure time and gain; manual exposure does
  // the reverse.
  EnableRow(dialog, kTargetControls, automatic);
  EnableRow(dialog, kExposureControls, Invert(automatic));
  EnableRow(dialog, kGainControls, Invert(automatic));
}

void SetupPageLogic::RefreshSaturation(HWND dialog) {
  EnableSaturationControls(dialog);
  WriteEdit(dialog, kSaturationControls, values_.Saturation);
}

void SetupPageLogic::RefreshExposure(HWND dialog) {
  // The check box is set from the copy as well, since SwitchGroup and ApplyDefaults change
  // AutoExposure without a click.
  Check(dialog, IDC_AUTO_EXPOSURE, values_.AutoExposure);
  EnableExposureControls(dialog);
  WriteEdit(dialog, kTargetControls, values_.AETarget);
  WriteEdit(dialog, kExposureControls, values_.ExposureTime);
  WriteEdit(dialog, kGainControls, values_.AnalogGain);
}

void SetupPageLogic::ApplyExposure(HWND dialog) {
  // The sliders move here rather than in RefreshExposure: a slider writes the boxes, and the
  // boxes' notifications move the sliders.
  SetSlider(dialog, kTargetControls, values_.AETarget);
  SetSlider(dialog, kExposureControls, values_.ExposureTime);
  SetSlider(dialog, kGainControls, values_.AnalogGain);
  camera_.SetExposure(values_.AutoExposure, values_.AETarget, values_.ExposureTime,
                      values_.AnalogGain);
}

// Each of the three writes can reach ApplyWhiteBalance, so the camera may receive the triple up to
// three times, each time with the values current at that point.
void SetupPageLogic::RefreshGainEdits(HWND dialog) {
  WriteEdit(dialog, kRedControls, values_.r);
  WriteEdit(dialog, kGreenControls, values_.g);
  WriteEdit(dialog, kBlueControls, values_.b);
}

void SetupPageLogic::ApplyWhiteBalance(HWND dialog) {
  SetSlider(dialog, kRedControls, values_.r);
  SetSlider(dialog, kGreenControls, values_.g);
  SetSlider(dialog, kBlueControls, values_.b);
  camera_.SetWhiteBalance(values_.bAutoWB, values_.r, values_.g, values_.b);
}

void SetupPageLogic::ShowSpeed(HWND dialog) {
  // Any nonzero speed shows as High.
  Check(dialog, IDC_SPEED_NORMAL, values_.Speed == 0);
  Check(dialog, IDC_SPEED_HIGH, values_.Speed != 0);
}

void SetupPageLogic::ShowPowerFrequency(HWND dialog) {
  // Any nonzero HZ shows as 50 Hz.
  Check(dialog, IDC_50HZ, values_.HZ != 0);
  Check(dialog, IDC_60HZ, values_.HZ == 0);
}

void SetupPageLogic::ShowGroup(HWND dialog) {
  // A group above 3 leaves all four buttons unchecked.
  for (int n = 0; n < 4; ++n) Check(dialog, IDC_GROUP_A + n, values_.group == n);
}

// Shows the new group at once, then reads that group's values from the camera and shows them.
void SetupPageLogic::SwitchGroup(HWND dialog, BYTE group) {
  values_.group = group;
  ShowGroup(dialog);
  // The camera loads the stored group only when it is another one; the
  // active group keeps its settings, unsaved changes included.
  camera_.SetParameterGroup(group);
  // Pauses for at least a millisecond between selecting the group and reading its values back.
  Sleep(1);
  ReadGroupValues();

  // Showing the values re-applies them through the edit boxes.
  SetSlider(dialog, kGammaControls, values_.Gamma);
  WriteEdit(dialog, kGammaControls, values_.Gamma);
  SetSlider(dialog, kContrastControls, values_.Contrast);
  WriteEdit(dialog, kContrastControls, values_.Contrast);
  SetSlider(dialog, kSaturationControls, values_.Saturation);
  WriteEdit(dialog, kSaturationControls, values_.Saturation);
  Check(dialog, IDC_COLOR_ENHANCEMENT, values_.EnableSaturation);
  EnableSaturationControls(dialog);
  // RefreshExposure sets the check box and enabling before its edit writes, and the exposure
  // notifications check the group's AutoExposure just read into the copy.
  RefreshExposure(dialog);
  SetSlider(dialog, kTargetControls, values_.AETarget);
  SetSlider(dialog, kExposureControls, values_.ExposureTime);
  SetSlider(dialog, kGainControls, values_.AnalogGain);
  RefreshGainEdits(dialog);
  SetSlider(dialog, kRedControls, values_.r);
  SetSlider(dialog, kGreenControls, values_.g);
  SetSlider(dialog, kBlueControls, values_.b);
  Check(dialog, IDC_VFLIP, values_.VFlip);
  Check(dialog, IDC_HFLIP, values_.HFlip);
  Check(dialog, IDC_MONO, values_.WhiteBlack);
  ShowSpeed(dialog);
  ShowPowerFrequency(dialog);
}

// The values match the SetupPageValues initialisers. Numbers reach the camera through their edit
// box notifications, while speed, flips, mono and frequency, which have no box, are set directly.
void SetupPageLogic::ApplyDefaults(HWND dialog) {
  values_.Gamma = 100;
  SetSlider(dialog, kGammaControls, values_.Gamma);
  WriteEdit(dialog, kGammaControls, values_.Gamma);

  values_.Contrast = 30;
  SetSlider(dialog, kContrastControls, values_.Contrast);
  WriteEdit(dialog, kContrastControls, values_.Contrast);

  values_.EnableSaturation = 1;
  values_.Saturation = 100;
  Check(dialog, IDC_COLOR_ENHANCEMENT, values_.EnableSaturation);
  SetSlider(dialog, kSaturationControls, values_.Saturation);
  RefreshSaturation(dialog);

  // bAutoWB is cleared before the gain boxes are written, so their notifications send a manual
  // white balance.
  values_.bAutoWB = 0;
  values_.r = 105;
  values_.g = 64;
  values_.b = 122;
  RefreshGainEdits(dialog);
  SetSlider(dialog, kRedControls, values_.r);
  SetSlider(dialog, kGreenControls, values_.g);
  SetSlider(dialog, kBlueControls, values_.b);

  values_.Speed = 0;
  ShowSpeed(dialog);
  camera_.SetSpeed(values_.Speed);

  values_.VFlip = 1;
  values_.HFlip = 1;
  values_.WhiteBlack = 0;
  Check(dialog, IDC_VFLIP, values_.VFlip);
  Check(dialog, IDC_HFLIP, values_.HFlip);
  Check(dialog, IDC_MONO, values_.WhiteBlack);
  camera_.SetVFlip(values_.VFlip);
  camera_.SetHFlip(values_.HFlip);
  camera_.SetMonoMode(values_.WhiteBlack);

  values_.HZ = 1;
  ShowPowerFrequency(dialog);
  camera_.SetPowerFrequency(values_.HZ);

  // Exposure comes last: RefreshExposure writes the boxes, then ApplyExposure moves the sliders
  // and sends all four values directly as well.
  values_.AutoExposure = 1;
  values_.ExposureTime = 300;
  values_.AETarget = 100;
  values_.AnalogGain = 20;
  RefreshExposure(dialog);
  ApplyExposure(dialog);
}

void SetupPageLogic::OneShotWhiteBalance(HWND dialog) {
  // Raises the request with the current gains; after the loop the copy holds the flag and gains
  // the camera reported last.
  values_.bAutoWB = 1;
  camera_.SetWhiteBalance(values_.bAutoWB, values_.r, values_.g, values_.b);
  // The frame thread measures the next frame and clears the request; the
  // user-interface thread waits for it here.
  for (int poll = 0; poll < kWhiteBalancePolls; ++poll) {
    Sleep(1);
    camera_.GetWhiteBalance(&values_.bAutoWB, &values_.r, &values_.g, &values_.b);
    // If the flag never clears, the copy keeps bAutoWB = 1 along with the last gains read.
    if (values_.bAutoWB == 0) break;
  }
  // The gain writes send the measured values back through ApplyWhiteBalance, and the sliders then
  // follow.
  RefreshGainEdits(dialog);
  SetSlider(dialog, kRedControls, values_.r);
  SetSlider(dialog, kGreenControls, values_.g);
  SetSlider(dialog, kBlueControls, values_.b);
}

}  // namespace vireo::settingspage
