// CSetupDlg: the demo's modeless camera setup window (dialog 130). Every
// control acts on the camera at once through the camera library; the
// snapshot file types go back to the main window when the dialog closes.
#pragma once

#include <afxcmn.h>
#include <afxwin.h>

class CSetupDlg : public CDialog {
 public:
  explicit CSetupDlg(CWnd* mainWindow);

  BYTE FileTypeMask = 1;  // set by the main window before Create

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;      // "&Exit"
  void OnCancel() override;  // close box, Esc

  void OnOnePushWB();
  void OnAeEnable();
  void OnEnhancementEnable();
  void OnSpeedNormal();
  void OnSpeedHigh();
  void OnSpeedSuper();
  void On50Hz();
  void On60Hz();
  void OnLine();
  void OnHamilton();
  void OnLaroche();
  void OnHFlip();
  void OnVFlip();
  void OnMono();
  void OnFileType();
  void OnGroupA();
  void OnGroupB();
  void OnGroupC();
  void OnGroupD();
  void OnSave();
  void OnDefault();
  void OnDrawTarget(NMHDR* header, LRESULT* result);
  void OnDrawContrast(NMHDR* header, LRESULT* result);
  void OnDrawTime(NMHDR* header, LRESULT* result);
  void OnDrawGain(NMHDR* header, LRESULT* result);
  void OnDrawGamma(NMHDR* header, LRESULT* result);
  void OnDrawWhiteBalance(NMHDR* header, LRESULT* result);
  void OnDrawEnhancementLevel(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  // Reads every value from the library into the controls.
  void Load();
  void EnableControls();
  void SelectGroup(int group);
  void ShowExposureText();
  void ShowWhiteBalanceTexts();
  void Place();
  void Close(LPARAM saved);
  int SliderPos(int id);

  CWnd* mainWindow_;
  int m_bAutoExposure = 0;
  int m_nTarget = 0;
  int m_nGain = 0;
  int m_nTime = 0;
  int m_nRed = 64, m_nGreen = 64, m_nBlue = 64;
  int m_nGamma = 0;
  int m_nContrast = 0;
  int m_bEnhancement = 0;
  int m_nEnhancementLevel = 128;
  int m_nSpeed = -1;
  int m_bMono = 0, m_bHFlip = 0, m_bVFlip = 0;
  int m_bJpg = 0, m_bBmp = 0, m_bRaw = 0, m_bPng = 0;
  int m_nGroup = 0;
  DWORD rowTime_ = 0;
  // What each slider last gave the library: a repaint with the position
  // unchanged calls nothing (a disabled slider cannot undo what automatic
  // exposure chose).
  int appliedTarget_ = -1, appliedContrast_ = -1, appliedTime_ = -1, appliedGain_ = -1;
  int appliedGamma_ = -1, appliedLevel_ = -1;
  int appliedWb_[3] = {-1, -1, -1};
};
