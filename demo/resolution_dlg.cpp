/*
 * Runs the resolution dialog. Radio handlers record a preview and a capture mode index, 0 to 5, in
 * PreviewMode and CaptureMode, and DDX keeps the four region edits in HOffset, VOffset, Width and
 * Height. The region edits are enabled only while the preview mode is 3, the ROI radio. The dialog
 * applies nothing itself: on OK or Cancel it posts WM_RESOLUTION_CLOSED to the main window with
 * lParam 1 or 0 and ends.
 */
#include "demo/resolution_dlg.h"

#include <windows.h>

#include "demo/resource.h"

BEGIN_MESSAGE_MAP(CResolutionDlg, CDialog)
ON_BN_CLICKED(IDC_PREVIEW_2048, OnPreview2048)
ON_BN_CLICKED(IDC_PREVIEW_1024, OnPreview1024)
ON_BN_CLICKED(IDC_PREVIEW_640, OnPreview640)
ON_BN_CLICKED(IDC_PREVIEW_NOT_USE_1, OnPreviewNotUse1)
ON_BN_CLICKED(IDC_PREVIEW_NOT_USE_2, OnPreviewNotUse2)
ON_BN_CLICKED(IDC_PREVIEW_ROI, OnPreviewRoi)
ON_BN_CLICKED(IDC_CAPTURE_2048, OnCapture2048)
ON_BN_CLICKED(IDC_CAPTURE_1024, OnCapture1024)
ON_BN_CLICKED(IDC_CAPTURE_640, OnCapture640)
ON_BN_CLICKED(IDC_CAPTURE_NOT_USE_1, OnCaptureNotUse1)
ON_BN_CLICKED(IDC_CAPTURE_NOT_USE_2, OnCaptureNotUse2)
ON_BN_CLICKED(IDC_CAPTURE_ROI, OnCaptureRoi)
ON_EN_CHANGE(IDC_ROI_HOFFSET, OnRegionChange)
ON_EN_CHANGE(IDC_ROI_VOFFSET, OnRegionChange)
ON_EN_CHANGE(IDC_ROI_WIDTH, OnRegionChange)
ON_EN_CHANGE(IDC_ROI_HEIGHT, OnRegionChange)
END_MESSAGE_MAP()

namespace {

// Radio of each mode index 0 … 5, preview and capture.
constexpr int kPreviewRadio[6] = {IDC_PREVIEW_2048, IDC_PREVIEW_1024,      IDC_PREVIEW_640,
                                  IDC_PREVIEW_ROI,  IDC_PREVIEW_NOT_USE_1, IDC_PREVIEW_NOT_USE_2};
constexpr int kCaptureRadio[6] = {IDC_CAPTURE_2048, IDC_CAPTURE_1024,      IDC_CAPTURE_640,
                                  IDC_CAPTURE_ROI,  IDC_CAPTURE_NOT_USE_1, IDC_CAPTURE_NOT_USE_2};
// Captions are indexed by mode; indices 4 and 5 belong to the radios disabled in OnInitDialog.
constexpr const char* kCaptions[6] = {"2048*1536", "1024*768", "640*480",
                                      "ROI",       "Not Use",  "Not use"};
constexpr int kRegionEdits[4] = {IDC_ROI_HOFFSET, IDC_ROI_VOFFSET, IDC_ROI_WIDTH, IDC_ROI_HEIGHT};

}  // namespace

CResolutionDlg::CResolutionDlg(CWnd* mainWindow)
    : CDialog(IDD_RESOLUTION, mainWindow), mainWindow_(mainWindow) {}

void CResolutionDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_ROI_HOFFSET, HOffset);
  DDX_Text(pDX, IDC_ROI_VOFFSET, VOffset);
  DDX_Text(pDX, IDC_ROI_WIDTH, Width);
  DDX_Text(pDX, IDC_ROI_HEIGHT, Height);
}

void CResolutionDlg::EnableRegion(BOOL enable) {
  for (int id : kRegionEdits) GetDlgItem(id)->EnableWindow(enable);
}

BOOL CResolutionDlg::OnInitDialog() {
  CDialog::OnInitDialog();  // the region into its edits
  EnableRegion(FALSE);
  // Both groups get the same captions, and only modes 0 to 3 stay enabled.
  for (int mode = 0; mode < 6; ++mode) {
    SetDlgItemText(kPreviewRadio[mode], kCaptions[mode]);
    SetDlgItemText(kCaptureRadio[mode], kCaptions[mode]);
    const BOOL usable = mode < 4;
    GetDlgItem(kPreviewRadio[mode])->EnableWindow(usable);
    GetDlgItem(kCaptureRadio[mode])->EnableWindow(usable);
  }
  // A mode outside 0 … 5 leaves its group without a selection.
  if (PreviewMode < 6)
    CheckRadioButton(IDC_PREVIEW_2048, IDC_PREVIEW_ROI, kPreviewRadio[PreviewMode]);
  if (PreviewMode == 3) EnableRegion(TRUE);
  if (CaptureMode < 6)
    CheckRadioButton(IDC_CAPTURE_2048, IDC_CAPTURE_ROI, kCaptureRadio[CaptureMode]);
  // Moves the dialog to (150, 50) without resizing it and shows it.
  SetWindowPos(nullptr, 150, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  return TRUE;
}

// Preview radios route here so the region edits follow the choice; capture radios only store their
// index.
void CResolutionDlg::SetPreview(BYTE mode) {
  PreviewMode = mode;
  EnableRegion(mode == 3);
}

void CResolutionDlg::OnPreview2048() {
  SetPreview(0);
}
void CResolutionDlg::OnPreview1024() {
  SetPreview(1);
}
void CResolutionDlg::OnPreview640() {
  SetPreview(2);
}
void CResolutionDlg::OnPreviewNotUse1() {
  SetPreview(4);
}
void CResolutionDlg::OnPreviewNotUse2() {
  SetPreview(5);
}
void CResolutionDlg::OnPreviewRoi() {
  SetPreview(3);
}
void CResolutionDlg::OnCapture2048() {
  CaptureMode = 0;
}
void CResolutionDlg::OnCapture1024() {
  CaptureMode = 1;
}
void CResolutionDlg::OnCapture640() {
  CaptureMode = 2;
}
void CResolutionDlg::OnCaptureNotUse1() {
  CaptureMode = 4;
}
void CResolutionDlg::OnCaptureNotUse2() {
  CaptureMode = 5;
}
void CResolutionDlg::OnCaptureRoi() {
  CaptureMode = 3;
}

void CResolutionDlg::OnRegionChange() {
  // Pulls every edit into its field on each keystroke, so the fields track the region as it is
  // typed, not only at OK.
  UpdateData(TRUE);
}

void CResolutionDlg::OnOK() {
  // The message is posted, not sent, so the main window handles it after this handler has stored
  // the edits and ended the dialog.
  mainWindow_->PostMessage(WM_RESOLUTION_CLOSED, 0, 1);
  UpdateData(TRUE);
  EndDialog(IDOK);
}

void CResolutionDlg::OnCancel() {
  // lParam 0 reports a cancel. The fields are not re-read here, yet OnRegionChange may already
  // have changed them.
  mainWindow_->PostMessage(WM_RESOLUTION_CLOSED, 0, 0);
  EndDialog(IDCANCEL);
}
