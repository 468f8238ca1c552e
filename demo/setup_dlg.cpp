/*
 * Runs the camera setup dialog, which reads every setting from the library through g_CamSdk into
 * its DDX members and applies each change as the user makes it. Load is the single refresh path:
 * it re-reads all settings, records them as applied, pushes them into the controls and relabels
 * the texts. It runs after init and after the speed, group, save and default actions. Slider
 * handlers fire on custom-draw notifications and call a setter only when the position differs from
 * the matching applied_ value. The four type boxes edit FileTypeMask in place, and closing posts
 * WM_SETUP_CLOSED with the dialog pointer and a saved flag.
 */
#include "demo/setup_dlg.h"

#include <windows.h>

#include <cstdio>

#include "demo/camsdk_imports.h"
#include "demo/resource.h"

BEGIN_MESSAGE_MAP(CSetupDlg, CDialog)
ON_BN_CLICKED(IDC_ONE_PUSH_WB, OnOnePushWB)
ON_BN_CLICKED(IDC_AE_ENABLE, OnAeEnable)
ON_BN_CLICKED(IDC_ENHANCEMENT_ENABLE, OnEnhancementEnable)
ON_BN_CLICKED(IDC_SPEED_NORMAL, OnSpeedNormal)
ON_BN_CLICKED(IDC_SPEED_HIGH, OnSpeedHigh)
ON_BN_CLICKED(IDC_SPEED_SUPER, OnSpeedSuper)
ON_BN_CLICKED(IDC_50HZ, On50Hz)
ON_BN_CLICKED(IDC_60HZ, On60Hz)
ON_BN_CLICKED(IDC_B2RGB_LINE, OnLine)
ON_BN_CLICKED(IDC_B2RGB_HAMILTON, OnHamilton)
ON_BN_CLICKED(IDC_B2RGB_LAROCHE, OnLaroche)
ON_BN_CLICKED(IDC_H_FLIP, OnHFlip)
ON_BN_CLICKED(IDC_V_FLIP, OnVFlip)
ON_BN_CLICKED(IDC_MONO, OnMono)
ON_BN_CLICKED(IDC_FILE_JPG, OnFileType)
ON_BN_CLICKED(IDC_FILE_BMP, OnFileType)
ON_BN_CLICKED(IDC_FILE_RAW, OnFileType)
ON_BN_CLICKED(IDC_FILE_PNG, OnFileType)
ON_BN_CLICKED(IDC_GROUP_A, OnGroupA)
ON_BN_CLICKED(IDC_GROUP_B, OnGroupB)
ON_BN_CLICKED(IDC_GROUP_C, OnGroupC)
ON_BN_CLICKED(IDC_GROUP_D, OnGroupD)
ON_BN_CLICKED(IDC_SETUP_SAVE, OnSave)
ON_BN_CLICKED(IDC_SETUP_DEFAULT, OnDefault)
ON_NOTIFY(NM_CUSTOMDRAW, IDC_TARGET, OnDrawTarget)
ON_NOTIFY(NM_CUSTOMDRAW, IDC_CONTRAST, OnDrawContrast)
ON_NOTIFY(NM_CUSTOMDRAW, IDC_TIME, OnDrawTime)
ON_NOTIFY(NM_CUSTOMDRAW, IDC_GAIN, OnDrawGain)
ON_NOTIFY(NM_CUSTOMDRAW, IDC_GAMMA, OnDrawGamma)
ON_NOTIFY(NM_CUSTOMDRAW, IDC_R_GAIN, OnDrawWhiteBalance)
ON_NOTIFY(NM_CUSTOMDRAW, IDC_G_GAIN, OnDrawWhiteBalance)
ON_NOTIFY(NM_CUSTOMDRAW, IDC_B_GAIN, OnDrawWhiteBalance)
ON_NOTIFY(NM_CUSTOMDRAW, IDC_ENHANCEMENT_LEVEL, OnDrawEnhancementLevel)
END_MESSAGE_MAP()

namespace {

// Formats value into a 32-byte buffer, truncating longer text, and sets it as the control's text.
void SetText(CWnd* dialog, int id, const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  dialog->SetDlgItemText(id, text);
}

void SetInt(CWnd* dialog, int id, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  dialog->SetDlgItemText(id, text);
}

}  // namespace

CSetupDlg::CSetupDlg(CWnd* mainWindow) : CDialog(IDD_SETUP, mainWindow), mainWindow_(mainWindow) {}

// DDX_Radio stores the index of the checked radio in a group: m_nSpeed counts from the
// normal-speed radio, and m_nGroup counts from group A, 0 to 3.
void CSetupDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Check(pDX, IDC_AE_ENABLE, m_bAutoExposure);
  DDX_Slider(pDX, IDC_TARGET, m_nTarget);
  DDX_Slider(pDX, IDC_GAIN, m_nGain);
  DDX_Slider(pDX, IDC_TIME, m_nTime);
  DDX_Slider(pDX, IDC_R_GAIN, m_nRed);
  DDX_Slider(pDX, IDC_G_GAIN, m_nGreen);
  DDX_Slider(pDX, IDC_B_GAIN, m_nBlue);
  DDX_Slider(pDX, IDC_GAMMA, m_nGamma);
  DDX_Slider(pDX, IDC_CONTRAST, m_nContrast);
  DDX_Check(pDX, IDC_ENHANCEMENT_ENABLE, m_bEnhancement);
  DDX_Slider(pDX, IDC_ENHANCEMENT_LEVEL, m_nEnhancementLevel);
  DDX_Radio(pDX, IDC_SPEED_NORMAL, m_nSpeed);
  DDX_Check(pDX, IDC_MONO, m_bMono);
  DDX_Check(pDX, IDC_H_FLIP, m_bHFlip);
  DDX_Check(pDX, IDC_V_FLIP, m_bVFlip);
  DDX_Check(pDX, IDC_FILE_JPG, m_bJpg);
  DDX_Check(pDX, IDC_FILE_BMP, m_bBmp);
  DDX_Check(pDX, IDC_FILE_RAW, m_bRaw);
  DDX_Check(pDX, IDC_FILE_PNG, m_bPng);
  DDX_Radio(pDX, IDC_GROUP_A, m_nGroup);
}

// Reads the trackbar position directly, so the draw handlers need no UpdateData round trip.
int CSetupDlg::SliderPos(int id) {
  return static_cast<int>(SendDlgItemMessageA(m_hWnd, id, TBM_GETPOS, 0, 0));
}

BOOL CSetupDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // 1000 remains the longest exposure if the library leaves it unwritten.
  DWORD longest = 1000;
  g_CamSdk.CameraGetMaxExposureTime(&longest);
  struct Range {
    int id, low, high;
  };
  // The time slider's range is 16 bits wide: a longest exposure above
  // 65535 rows is cut to its low 16 bits.
  const Range ranges[] = {
      {IDC_R_GAIN, 20, 200},
      {IDC_G_GAIN, 20, 200},
      {IDC_B_GAIN, 20, 200},
      {IDC_GAMMA, 20, 150},
      {IDC_CONTRAST, 0, 255},
      {IDC_ENHANCEMENT_LEVEL, 0, 255},
      {IDC_TARGET, 40, 200},
      {IDC_GAIN, 1, 48},
      {IDC_TIME, 1, static_cast<int>(longest & 0xFFFF)},
  };
  // For example, a longest exposure of 70000 rows gives a time slider maximum of 70000 & 0xFFFF =
  // 4464.
  for (const Range& range : ranges) {
    SendDlgItemMessageA(m_hWnd, range.id, TBM_SETRANGE, FALSE, MAKELONG(range.low, range.high));
  }
  BYTE group = 0;
  g_CamSdk.CameraGetParamGroup(&group);
  // A group outside 0 to 3 shows group A, keeping the DDX_Radio index valid.
  m_nGroup = group <= 3 ? group : 0;
  // These are the same bits as the headless run's file types: jpg 0x01, bmp 0x02, raw 0x04, png
  // 0x08.
  m_bJpg = (FileTypeMask & 0x01) != 0;
  m_bBmp = (FileTypeMask & 0x02) != 0;
  m_bRaw = (FileTypeMask & 0x04) != 0;
  m_bPng = (FileTypeMask & 0x08) != 0;
  // The ranges are set before Load pushes positions with UpdateData(FALSE), so each trackbar
  // clamps to its own range and not to the default one.
  Load();
  Place();
  return TRUE;
}

void CSetupDlg::Load() {
  // Seeded with the current value so the member is unchanged if the getter does not write. The
  // result is cut to 16 bits to match the time slider's range.
  DWORD time = static_cast<DWORD>(m_nTime);
  g_CamSdk.CameraGetExposureTime(&time);
  m_nTime = static_cast<int>(time & 0xFFFF);
  g_CamSdk.CameraGetAE(&m_bAutoExposure);
  BYTE target = static_cast<BYTE>(m_nTarget);
  g_CamSdk.CameraGetAETarget(&target);
  m_nTarget = target;
  g_CamSdk.CameraGetEnhancement(&m_bEnhancement);
  BYTE gamma = static_cast<BYTE>(m_nGamma);
  g_CamSdk.CameraGetGamma(&gamma);
  m_nGamma = gamma;
  DWORD unused = 0;
  g_CamSdk.CameraGetVersion(&unused);
  g_CamSdk.CameraGetMono(&m_bMono);
  BYTE flip = static_cast<BYTE>(m_bHFlip);
  g_CamSdk.CameraGetFlip(0, &flip);
  m_bHFlip = flip;
  flip = static_cast<BYTE>(m_bVFlip);
  g_CamSdk.CameraGetFlip(1, &flip);
  m_bVFlip = flip;
  WORD gain = 0;
  g_CamSdk.CameraGetGain(&gain);
  m_nGain = gain;
  BYTE red = 64, green = 64, blue = 64;
  g_CamSdk.CameraGetWBGain(&red, &green, &blue);
  m_nRed = red;
  m_nGreen = green;
  m_nBlue = blue;
  BYTE level = 128;
  g_CamSdk.CameraGetEnhancementLevel(&level);
  m_nEnhancementLevel = level;
  BYTE contrast = 0;
  g_CamSdk.CameraGetContrast(&contrast);
  m_nContrast = contrast;

  int speed = 0;
  g_CamSdk.CameraGetSpeed(&speed);
  // Only speed 1 selects the high radio; every other value shows normal, and the third radio is
  // never selected.
  m_nSpeed = speed == 1 ? 1 : 0;
  int sixty = 0;
  g_CamSdk.CameraGetLightFrequency(&sixty);
  // Any nonzero frequency value checks 60 Hz.
  CheckRadioButton(IDC_50HZ, IDC_60HZ, sixty != 0 ? IDC_60HZ : IDC_50HZ);
  int mode = -1;
  g_CamSdk.CameraGetB2RGBMode(&mode);
  const int modeRadio[] = {IDC_B2RGB_LINE, IDC_B2RGB_HAMILTON, IDC_B2RGB_LAROCHE};
  // A B2RGB mode outside 0 to 2 leaves those radios as they were.
  if (mode >= 0 && mode <= 2) CheckRadioButton(IDC_B2RGB_LAROCHE, IDC_B2RGB_LINE, modeRadio[mode]);
  // ShowExposureText uses the row time to convert the time slider's rows to milliseconds.
  g_CamSdk.CameraGetRowTime(&rowTime_);

  // What the library holds now counts as applied.
  appliedTarget_ = m_nTarget;
  appliedContrast_ = m_nContrast;
  appliedTime_ = m_nTime;
  appliedGain_ = m_nGain;
  appliedGamma_ = m_nGamma;
  appliedLevel_ = m_nEnhancementLevel;
  appliedWb_[0] = m_nRed;
  appliedWb_[1] = m_nGreen;
  appliedWb_[2] = m_nBlue;
  // Setting the positions repaints the sliders. Because the applied values now equal the members,
  // the draw handlers that follow do not send them back to the library.
  UpdateData(FALSE);
  // Cleared after DDX so the third speed radio is never shown checked.
  CheckDlgButton(IDC_SPEED_SUPER, BST_UNCHECKED);

  SetInt(this, IDC_TARGET_TEXT, m_nTarget);
  SetInt(this, IDC_CONTRAST_TEXT, m_nContrast);
  SetInt(this, IDC_GAIN_TEXT, m_nGain);
  SetInt(this, IDC_ENHANCEMENT_TEXT, m_nEnhancementLevel);
  // Gamma is in hundredths, so 100 shows as 1.00.
  SetText(this, IDC_GAMMA_TEXT, "%4.2f", m_nGamma * 0.01);
  ShowWhiteBalanceTexts();
  ShowExposureText();
  EnableControls();
}

// With automatic exposure on, gain and time are disabled and the target is enabled; manual
// exposure swaps them. The third speed radio stays disabled.
void CSetupDlg::EnableControls() {
  const BOOL manual = !m_bAutoExposure;
  GetDlgItem(IDC_GAIN)->EnableWindow(manual);
  GetDlgItem(IDC_GAIN_LABEL)->EnableWindow(manual);
  GetDlgItem(IDC_TIME)->EnableWindow(manual);
  GetDlgItem(IDC_TIME_LABEL)->EnableWindow(manual);
  GetDlgItem(IDC_TARGET)->EnableWindow(!manual);
  GetDlgItem(IDC_TARGET_LABEL)->EnableWindow(!manual);
  GetDlgItem(IDC_ENHANCEMENT_LEVEL)->EnableWindow(m_bEnhancement != 0);
  GetDlgItem(IDC_SPEED_SUPER)->EnableWindow(FALSE);
}

void CSetupDlg::ShowExposureText() {
  // The text is rows times row time times 0.001: 500 rows with a row time of 30 show 15.000 ms.
  SetText(this, IDC_TIME_TEXT, "%.3f ms", m_nTime * static_cast<double>(rowTime_) * 0.001);
}

void CSetupDlg::ShowWhiteBalanceTexts() {
  // Gains are shown relative to 64, so 64 reads 1.00 and 128 reads 2.00.
  SetText(this, IDC_R_GAIN_TEXT, "%5.2f", m_nRed / 64.0);
  SetText(this, IDC_G_GAIN_TEXT, "%5.2f", m_nGreen / 64.0);
  SetText(this, IDC_B_GAIN_TEXT, "%5.2f", m_nBlue / 64.0);
}

// Puts the dialog's right edge 3 pixels past the right edge of a centred image of the camera's
// size. Example on a 1920x1080 screen with a 640x480 image and a 300-wide dialog: x = 640 + 640 +
// 3 - 300 = 983, top = 300, y = 324. An image wider than the screen width less 48 sends the dialog
// to the screen's right edge at y 24.
void CSetupDlg::Place() {
  int w = 640, h = 480;
  // Any result but 1 resets both dimensions to 640x480.
  if (g_CamSdk.CameraGetImageSize(&w, &h) != 1) {
    w = 640;
    h = 480;
  }
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  CRect rect;
  GetWindowRect(&rect);
  int x, y;
  if (w < cx - 48) {
    x = (cx - w) / 2 + w + 3 - rect.Width();
    const int top = (cy - h) / 2;
    y = (top > 0 ? top : 0) + 24;
  } else {
    x = cx - rect.Width();
    y = 24;
  }
  SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
}

// ------------------------------------------------------------ sliders
// Each slider applies its position when it draws and the position differs
// from what it last gave the library.
void CSetupDlg::OnDrawTarget(NMHDR*, LRESULT* result) {
  *result = CDRF_DODEFAULT;
  // Custom draw fires on every repaint, so the comparison keeps repaints from resending an
  // unchanged target.
  m_nTarget = SliderPos(IDC_TARGET);
  if (m_nTarget != appliedTarget_) {
    g_CamSdk.CameraSetAETarget(m_nTarget);
    appliedTarget_ = m_nTarget;
  }
  SetInt(this, IDC_TARGET_TEXT, m_nTarget);
}

void CSetupDlg::OnDrawContrast(NMHDR*, LRESULT* result) {
  *result = CDRF_DODEFAULT;
  m_nContrast = SliderPos(IDC_CONTRAST);
  if (m_nContrast != appliedContrast_) {
    g_CamSdk.CameraSetContrast(m_nContrast);
    appliedContrast_ = m_nContrast;
  }
  SetInt(this, IDC_CONTRAST_TEXT, m_nContrast);
}

void CSetupDlg::OnDrawTime(NMHDR*, LRESULT* result) {
  *result = CDRF_DODEFAULT;
  if (m_bAutoExposure) return;  // automatic exposure owns the time
  // With automatic exposure on, the position is neither read nor applied, so the member keeps the
  // last manual or loaded time.
  m_nTime = SliderPos(IDC_TIME);
  if (m_nTime != appliedTime_) {
    g_CamSdk.CameraSetExposureTime(m_nTime);
    appliedTime_ = m_nTime;
  }
  ShowExposureText();
}

void CSetupDlg::OnDrawGain(NMHDR*, LRESULT* result) {
  *result = CDRF_DODEFAULT;
  m_nGain = SliderPos(IDC_GAIN);
  if (m_nGain != appliedGain_) {
    g_CamSdk.CameraSetGain(m_nGain);
    appliedGain_ = m_nGain;
  }
  SetInt(this, IDC_GAIN_TEXT, m_nGain);
}

void CSetupDlg::OnDrawGamma(NMHDR*, LRESULT* result) {
  *result = CDRF_DODEFAULT;
  m_nGamma = SliderPos(IDC_GAMMA);
  if (m_nGamma != appliedGamma_) {
    g_CamSdk.CameraSetGamma(m_nGamma);
    appliedGamma_ = m_nGamma;
  }
  SetText(this, IDC_GAMMA_TEXT, "%4.2f", m_nGamma * 0.01);
}

void CSetupDlg::OnDrawWhiteBalance(NMHDR*, LRESULT* result) {
  *result = CDRF_DODEFAULT;
  m_nRed = SliderPos(IDC_R_GAIN);
  m_nGreen = SliderPos(IDC_G_GAIN);
  m_nBlue = SliderPos(IDC_B_GAIN);
  ShowWhiteBalanceTexts();
  // All three gains go in one call whenever any of them moved, while the labels refresh on every
  // draw.
  if (m_nRed != appliedWb_[0] || m_nGreen != appliedWb_[1] || m_nBlue != appliedWb_[2]) {
    g_CamSdk.CameraSetWBGain(m_nRed, m_nGreen, m_nBlue);
    appliedWb_[0] = m_nRed;
    appliedWb_[1] = m_nGreen;
    appliedWb_[2] = m_nBlue;
  }
}

void CSetupDlg::OnDrawEnhancementLevel(NMHDR*, LRESULT* result) {
  *result = CDRF_DODEFAULT;
  m_nEnhancementLevel = SliderPos(IDC_ENHANCEMENT_LEVEL);
  if (m_nEnhancementLevel != appliedLevel_) {
    g_CamSdk.CameraSetEnhancementLevel(m_nEnhancementLevel);
    appliedLevel_ = m_nEnhancementLevel;
  }
  SetInt(this, IDC_ENHANCEMENT_TEXT, m_nEnhancementLevel);
}

// ------------------------------------------------------------ buttons and boxes
void CSetupDlg::OnOnePushWB() {
  // After the one-push balance, the resulting gains are read back and recorded as applied, so
  // moving the sliders to them below does not resend them.
  g_CamSdk.CameraOnePushWB(1);
  BYTE red = static_cast<BYTE>(m_nRed), green = static_cast<BYTE>(m_nGreen),
       blue = static_cast<BYTE>(m_nBlue);
  g_CamSdk.CameraGetWBGain(&red, &green, &blue);
  m_nRed = appliedWb_[0] = red;
  m_nGreen = appliedWb_[1] = green;
  m_nBlue = appliedWb_[2] = blue;
  ShowWhiteBalanceTexts();
  SendDlgItemMessageA(m_hWnd, IDC_R_GAIN, TBM_SETPOS, TRUE, m_nRed);
  SendDlgItemMessageA(m_hWnd, IDC_G_GAIN, TBM_SETPOS, TRUE, m_nGreen);
  SendDlgItemMessageA(m_hWnd, IDC_B_GAIN, TBM_SETPOS, TRUE, m_nBlue);
}

void CSetupDlg::OnAeEnable() {
  m_bAutoExposure = IsDlgButtonChecked(IDC_AE_ENABLE) == BST_CHECKED;
  g_CamSdk.CameraSetAE(m_bAutoExposure);
  EnableControls();
  // On leaving automatic exposure, the time and gain it reached become the applied values and the
  // slider positions, so manual control starts from them.
  if (!m_bAutoExposure) {
    // Show what automatic exposure reached.
    DWORD time = static_cast<DWORD>(m_nTime);
    g_CamSdk.CameraGetExposureTime(&time);
    m_nTime = appliedTime_ = static_cast<int>(time & 0xFFFF);
    WORD gain = 0;
    g_CamSdk.CameraGetGain(&gain);
    m_nGain = appliedGain_ = gain;
    SendDlgItemMessageA(m_hWnd, IDC_TIME, TBM_SETPOS, TRUE, m_nTime);
    SendDlgItemMessageA(m_hWnd, IDC_GAIN, TBM_SETPOS, TRUE, m_nGain);
    ShowExposureText();
    SetInt(this, IDC_GAIN_TEXT, m_nGain);
  }
}

void CSetupDlg::OnEnhancementEnable() {
  m_bEnhancement = IsDlgButtonChecked(IDC_ENHANCEMENT_ENABLE) == BST_CHECKED;
  g_CamSdk.CameraSetEnhancement(m_bEnhancement);
  GetDlgItem(IDC_ENHANCEMENT_LEVEL)->EnableWindow(m_bEnhancement);
}

void CSetupDlg::OnSpeedNormal() {
  // Load re-reads every setting after the change, including the row time behind the exposure text.
  g_CamSdk.CameraSetSpeed(0);
  Load();
}

void CSetupDlg::OnSpeedHigh() {
  g_CamSdk.CameraSetSpeed(1);
  Load();
}

void CSetupDlg::OnSpeedSuper() {
  // Only reloads; Load unchecks this radio again and shows the library's speed.
  Load();
}

void CSetupDlg::On50Hz() {
  g_CamSdk.CameraSetLightFrequency(0);
}

void CSetupDlg::On60Hz() {
  g_CamSdk.CameraSetLightFrequency(1);
}

void CSetupDlg::OnLine() {
  g_CamSdk.CameraSetB2RGBMode(0);
}

void CSetupDlg::OnHamilton() {
  g_CamSdk.CameraSetB2RGBMode(1);
}

void CSetupDlg::OnLaroche() {
  g_CamSdk.CameraSetB2RGBMode(2);
}

void CSetupDlg::OnHFlip() {
  g_CamSdk.CameraSetFlip(0, IsDlgButtonChecked(IDC_H_FLIP) == BST_CHECKED);
}

void CSetupDlg::OnVFlip() {
  g_CamSdk.CameraSetFlip(1, IsDlgButtonChecked(IDC_V_FLIP) == BST_CHECKED);
}

void CSetupDlg::OnMono() {
  g_CamSdk.CameraSetMono(IsDlgButtonChecked(IDC_MONO) == BST_CHECKED);
}

void CSetupDlg::OnFileType() {
  const struct {
    int id;
    BYTE bit;
  } boxes[] = {
      {IDC_FILE_JPG, 0x01}, {IDC_FILE_BMP, 0x02}, {IDC_FILE_RAW, 0x04}, {IDC_FILE_PNG, 0x08}};
  // The mask is rebuilt from all four boxes on any click, and unchecking every box leaves 0.
  for (const auto& box : boxes) {
    if (IsDlgButtonChecked(box.id) == BST_CHECKED) {
      FileTypeMask = static_cast<BYTE>(FileTypeMask | box.bit);
    } else {
      FileTypeMask = static_cast<BYTE>(FileTypeMask & ~box.bit);
    }
  }
}

// Loads the group's stored parameters into the library, then Load shows them.
void CSetupDlg::SelectGroup(int group) {
  m_nGroup = group;
  g_CamSdk.CameraLoadParamGroup(group);
  Load();
}

void CSetupDlg::OnGroupA() {
  SelectGroup(0);
}
void CSetupDlg::OnGroupB() {
  SelectGroup(1);
}
void CSetupDlg::OnGroupC() {
  SelectGroup(2);
}
void CSetupDlg::OnGroupD() {
  SelectGroup(3);
}

void CSetupDlg::OnSave() {
  // The posted message closes the dialog after this handler.
  mainWindow_->PostMessage(WM_SETUP_CLOSED, reinterpret_cast<WPARAM>(this), 1);
  g_CamSdk.CameraSaveParamGroup(m_nGroup);
  Load();
}

void CSetupDlg::OnDefault() {
  // Load then shows the defaults and records them as applied.
  g_CamSdk.CameraSetDefault();
  Load();
}

// OK and Cancel both come here with saved 0; OnSave posts its own message with 1.
void CSetupDlg::Close(LPARAM saved) {
  mainWindow_->PostMessage(WM_SETUP_CLOSED, reinterpret_cast<WPARAM>(this), saved);
  EndDialog(IDCANCEL);
}

void CSetupDlg::OnOK() {
  Close(0);
}

void CSetupDlg::OnCancel() {
  Close(0);
}
