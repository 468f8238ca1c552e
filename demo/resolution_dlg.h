// CResolutionDlg: the demo's modeless window for the preview and snapshot
// resolution modes and the region of interest (dialog 131). It never calls
// the camera library; the main window applies the choice.
#pragma once

#include <afxwin.h>

class CResolutionDlg : public CDialog {
 public:
  explicit CResolutionDlg(CWnd* mainWindow);

  // Set by the main window before Create, read by it after the dialog
  // reported its close.
  BYTE PreviewMode = 1;
  BYTE CaptureMode = 1;
  int HOffset = 0, VOffset = 0, Width = 0, Height = 0;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  void OnPreview2048();
  void OnPreview1024();
  void OnPreview640();
  void OnPreviewNotUse1();
  void OnPreviewNotUse2();
  void OnPreviewRoi();
  void OnCapture2048();
  void OnCapture1024();
  void OnCapture640();
  void OnCaptureNotUse1();
  void OnCaptureNotUse2();
  void OnCaptureRoi();
  void OnRegionChange();
  DECLARE_MESSAGE_MAP()

 private:
  void SetPreview(BYTE mode);
  void EnableRegion(BOOL enable);

  CWnd* mainWindow_;
};
