// CDemoDlg: the demo's main window (dialog 102): Play/Stop, Snap, Setup,
// Resolution, Exit, the camera selector and the video area the camera
// library draws into. CAboutDlg: the about box (dialog 100).
#pragma once

#include <afxwin.h>

#include <string>

class CSetupDlg;
class CResolutionDlg;

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();
};

class CDemoDlg : public CDialog {
 public:
  // snapshotFolder: where snapshots go (empty: the program's folder);
  // playAtStart: press Play as soon as the window is up.
  explicit CDemoDlg(std::string snapshotFolder, bool playAtStart = false, CWnd* parent = nullptr);
  ~CDemoDlg() override;

  bool Playing() const { return playing_; }
  // Preview and capture modes chosen on the command line, used in place of
  // the camera library's at the start (-1: the library's).
  // Press Setup as soon as the window is up (after Play, with playAtStart).
  void OpenSetupAtStart() { setupAtStart_ = true; }
  void ChooseModes(int previewMode, int captureMode) {
    chosenPreviewMode_ = previewMode;
    chosenCaptureMode_ = captureMode;
  }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;      // Enter does not close the window
  void OnCancel() override;  // Esc, close box: as Exit

  void OnPlay();
  void OnSnap();
  void OnSetup();
  void OnResolution();
  void OnExit();
  void OnSysCommand(UINT id, LPARAM lParam);
  void OnPaint();
  HCURSOR OnQueryDragIcon();
  LRESULT OnSetupClosed(WPARAM wParam, LPARAM lParam);
  LRESULT OnResolutionClosed(WPARAM wParam, LPARAM lParam);
  LRESULT OnCameraNotify(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  static int WINAPI FrameCallback(DWORD frameNumber, DWORD size, LPVOID context);
  void Layout();
  void CloseSetup();
  void CloseResolution();
  void ShutDown();

  std::string snapshotFolder_;
  bool playAtStart_ = false;
  bool setupAtStart_ = false;
  int chosenPreviewMode_ = -1;
  int chosenCaptureMode_ = -1;
  bool playing_ = false;
  CSetupDlg* m_pSetupDlg = nullptr;
  CResolutionDlg* m_pResolutionDlg = nullptr;
  CComboBox m_Camera;
  HICON m_hIcon = NULL;
  int m_Roi[4] = {640, 480, 1024, 768};  // HOffset, VOffset, Width, Height
  BYTE FileTypeMask = 1;
  int PreviewMode = 0;
  int CaptureMode = 0;
};
