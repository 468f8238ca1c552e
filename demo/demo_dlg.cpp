/*
 * Runs the demo's main window. The camera selector is filled from CameraEnum, Play starts the
 * library drawing into the video control and Stop shuts it down, and Snap saves a file named from
 * the local time. Setup and Resolution open modeless dialogs that report back by WM_SETUP_CLOSED
 * and WM_RESOLUTION_CLOSED. playing_ records whether the camera runs and controls the button
 * states and the restart after a device error. PreviewMode, CaptureMode and m_Roi are handed to
 * the library at each Play or Snap, and Exit and Esc go through ShutDown.
 */
#include "demo/demo_dlg.h"

#include <windows.h>

#include <string>

#include "demo/camsdk_imports.h"
#include "demo/demo_app_names.h"
#include "demo/resolution_dlg.h"
#include "demo/resource.h"
#include "demo/setup_dlg.h"
#include "demo/snapshot_name.h"

// The camera library's notifications; registered by a static initialiser,
// before the application object runs.
extern const UINT WM_CAMERA_NOTIFY;
// RegisterWindowMessage returns the same id for the same name throughout the session; the id is
// passed to the library by CameraSetMessage in OnPlay.
const UINT WM_CAMERA_NOTIFY = RegisterWindowMessageA(kCameraMessageName);

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

BEGIN_MESSAGE_MAP(CDemoDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_PLAY, OnPlay)
ON_BN_CLICKED(IDC_SNAP, OnSnap)
ON_BN_CLICKED(IDC_SETUP, OnSetup)
ON_BN_CLICKED(IDC_RESOLUTION, OnResolution)
ON_BN_CLICKED(IDC_EXIT, OnExit)
ON_MESSAGE(WM_SETUP_CLOSED, OnSetupClosed)
ON_MESSAGE(WM_RESOLUTION_CLOSED, OnResolutionClosed)
ON_REGISTERED_MESSAGE(WM_CAMERA_NOTIFY, OnCameraNotify)
END_MESSAGE_MAP()

CDemoDlg::CDemoDlg(std::string snapshotFolder, bool playAtStart, CWnd* parent)
    : CDialog(IDD_ARVCAMDEMO_DIALOG, parent),
      snapshotFolder_(std::move(snapshotFolder)),
      playAtStart_(playAtStart) {
  // Without an application object there is no icon, and m_hIcon stays NULL.
  m_hIcon = AfxGetApp() != nullptr ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : NULL;
}

CDemoDlg::~CDemoDlg() {
  // CloseSetup and CloseResolution null these pointers, so each child dialog is deleted only once.
  delete m_pSetupDlg;
  delete m_pResolutionDlg;
}

void CDemoDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_CAMERA, m_Camera);
}

int WINAPI CDemoDlg::FrameCallback(DWORD, DWORD, LPVOID) {
  // On the library's thread: touches nothing of the program.
  return 1;
}

BOOL CDemoDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  CString about;
  about.LoadString(IDS_ABOUTBOX);
  if (CMenu* menu = GetSystemMenu(FALSE); menu != nullptr && !about.IsEmpty()) {
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
  }
  // Snap and Setup need a running camera, so they start disabled, and OnPlay enables them.
  GetDlgItem(IDC_SNAP)->EnableWindow(FALSE);
  GetDlgItem(IDC_SETUP)->EnableWindow(FALSE);
  GetDlgItem(IDC_RESOLUTION)->EnableWindow(TRUE);
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  BYTE count = 0, preview = 0, capture = 0;
  // Reports the camera count and the library's default modes. Cameras are numbered from 1, so a
  // count of 2 adds entries #1 and #2.
  g_CamSdk.CameraEnum(&count, &preview, &capture);
  for (int i = 1; i <= count; ++i) {
    CString entry;
    entry.Format("%s #%d", "Vireo", i);
    m_Camera.AddString(entry);
  }
  // With no cameras the list is empty and nothing gets selected; OnPlay handles the -1 this
  // leaves.
  m_Camera.SetCurSel(0);
  // A mode given on the command line (0 or more) takes precedence over the library's.
  PreviewMode = chosenPreviewMode_ >= 0 ? chosenPreviewMode_ : preview;
  CaptureMode = chosenCaptureMode_ >= 0 ? chosenCaptureMode_ : capture;

  SetWindowText("Vireo");
  Layout();
  // As the buttons' own clicks, once the window runs.
  if (playAtStart_) {
    // Posted rather than called, so the clicks are handled after OnInitDialog returns; Play is
    // posted first and is handled before Setup.
    PostMessage(WM_COMMAND, MAKEWPARAM(IDC_PLAY, BN_CLICKED),
                reinterpret_cast<LPARAM>(GetDlgItem(IDC_PLAY)->GetSafeHwnd()));
  }
  if (setupAtStart_) {
    PostMessage(WM_COMMAND, MAKEWPARAM(IDC_SETUP, BN_CLICKED),
                reinterpret_cast<LPARAM>(GetDlgItem(IDC_SETUP)->GetSafeHwnd()));
  }
  return TRUE;
}

void CDemoDlg::Layout() {
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  int w = 640, h = 480;
  if (g_CamSdk.CameraGetImageSize(&w, &h) != 1) {
    w = 640;
    h = 480;
  }
  int videoW, videoH, windowW, windowH;
  // With a 1280 × 1024 image on a 1920-wide screen, 1280 < 1872, so the video is 1280 × 1024 and
  // the window 1283 × 1072. A 320 × 240 image gets a 640 × 480 window. An image within 48 pixels
  // of the screen width makes the window fill the screen.
  if (w < cx - 48) {
    videoW = w;
    videoH = h;
    windowW = w < 640 ? 640 : w + 3;
    windowH = w < 640 ? 480 : h + 48;
  } else {
    videoW = cx - 4;
    videoH = cy - 36;
    windowW = cx;
    windowH = cy;
  }
  const UINT place = SWP_NOZORDER | SWP_SHOWWINDOW;
  GetDlgItem(IDC_VIDEO)->SetWindowPos(nullptr, 0, 25, videoW, videoH, place);
  SetWindowPos(nullptr, 0, 0, windowW, windowH, place);
  const int buttons[] = {IDC_PLAY, IDC_SNAP, IDC_SETUP, IDC_RESOLUTION, IDC_EXIT};
  for (int i = 0; i < 5; ++i) {
    // Buttons are 70 pixels wide and 72 apart, so the fifth (Exit) sits at x = 288.
    GetDlgItem(buttons[i])->SetWindowPos(nullptr, 72 * i, 0, 70, 24, SWP_NOZORDER);
  }
  m_Camera.SetWindowPos(nullptr, 452, 2, 120, 72, SWP_NOZORDER);
}

void CDemoDlg::OnPlay() {
  CWnd* video = GetDlgItem(IDC_VIDEO);
  // The same button states as at start: Snap and Setup are disabled again.
  if (playing_) {
    g_CamSdk.CameraStop();
    g_CamSdk.CameraUninit();
    SetDlgItemText(IDC_PLAY, "&Play");
    GetDlgItem(IDC_PLAY)->SetFocus();
    GetDlgItem(IDC_SNAP)->EnableWindow(FALSE);
    GetDlgItem(IDC_SETUP)->EnableWindow(FALSE);
    GetDlgItem(IDC_RESOLUTION)->EnableWindow(TRUE);
    playing_ = false;
    video->Invalidate();
    return;
  }
  // An empty selector (no camera) still tries camera 1.
  const int selected = m_Camera.GetCurSel();
  // Selector index 0 is camera 1.
  const BYTE camera = static_cast<BYTE>(selected < 0 ? 1 : selected + 1);
  // Mode 3 takes the region from m_Roi, which is passed to the library before CameraInit.
  if (PreviewMode == 3) {
    g_CamSdk.CameraSetROI(static_cast<WORD>(m_Roi[0]), static_cast<WORD>(m_Roi[1]),
                          static_cast<WORD>(m_Roi[2]), static_cast<WORD>(m_Roi[3]));
  }
  // On failure nothing changes: playing_ stays false and the buttons keep their state.
  if (g_CamSdk.CameraInit(&FrameCallback, PreviewMode, video->m_hWnd, camera, m_hWnd, this) != 1) {
    MessageBox("Init Camera failed", "Error", MB_ICONERROR);
    return;
  }
  int w = 0, h = 0;
  g_CamSdk.CameraGetImageSize(&w, &h);
  // The AE window is the centre quarter; for a 1024 × 768 image it starts at 256, 192 and is 512 ×
  // 384.
  g_CamSdk.CameraSetAEWindow(w / 4, h / 4, w / 2, h / 2);
  SetDlgItemText(IDC_PLAY, "Sto&p");
  GetDlgItem(IDC_SNAP)->EnableWindow(TRUE);
  GetDlgItem(IDC_SETUP)->EnableWindow(TRUE);
  GetDlgItem(IDC_RESOLUTION)->EnableWindow(TRUE);
  g_CamSdk.CameraSetMessage(WM_CAMERA_NOTIFY);
  // Laid out again because the image size now comes from the running camera.
  Layout();
  g_CamSdk.CameraPlay();
  playing_ = true;
  SetWindowText("Vireo");
  video->Invalidate();
}

void CDemoDlg::OnSnap() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  const std::string folder = snapshotFolder_.empty() ? ProgramFolder() : snapshotFolder_;
  const std::string base = SnapshotBasePath(folder, now);
  // Capture mode 3 passes the region again before the snapshot.
  if (CaptureMode == 3) {
    g_CamSdk.CameraSetROI(static_cast<WORD>(m_Roi[0]), static_cast<WORD>(m_Roi[1]),
                          static_cast<WORD>(m_Roi[2]), static_cast<WORD>(m_Roi[3]));
  }
  // The file type mask is the one copied back when Setup last closed.
  g_CamSdk.CameraSnap(base.c_str(), FileTypeMask, 90, CaptureMode);
}

void CDemoDlg::CloseSetup() {
  if (m_pSetupDlg == nullptr) return;
  // The mask is copied back before the window is destroyed, so Setup's choice carries over to the
  // next Snap and the next Setup.
  FileTypeMask = m_pSetupDlg->FileTypeMask;
  m_pSetupDlg->DestroyWindow();
  delete m_pSetupDlg;
  m_pSetupDlg = nullptr;
}

void CDemoDlg::CloseResolution() {
  if (m_pResolutionDlg == nullptr) return;
  m_pResolutionDlg->DestroyWindow();
  delete m_pResolutionDlg;
  m_pResolutionDlg = nullptr;
}

void CDemoDlg::OnSetup() {
  // A second click closes the open dialog, so at most one Setup dialog exists.
  if (m_pSetupDlg != nullptr) {
    CloseSetup();
    return;
  }
  m_pSetupDlg = new CSetupDlg(this);
  m_pSetupDlg->FileTypeMask = FileTypeMask;
  // If Create fails, the object is deleted and the pointer returns to null, so a later click can
  // try again.
  if (!m_pSetupDlg->Create(IDD_SETUP, this)) {
    delete m_pSetupDlg;
    m_pSetupDlg = nullptr;
  }
}

void CDemoDlg::OnResolution() {
  if (m_pResolutionDlg != nullptr) {
    CloseResolution();  // its choice is discarded
    return;
  }
  m_pResolutionDlg = new CResolutionDlg(this);
  m_pResolutionDlg->PreviewMode = static_cast<BYTE>(PreviewMode);
  m_pResolutionDlg->CaptureMode = static_cast<BYTE>(CaptureMode);
  m_pResolutionDlg->HOffset = m_Roi[0];
  m_pResolutionDlg->VOffset = m_Roi[1];
  m_pResolutionDlg->Width = m_Roi[2];
  m_pResolutionDlg->Height = m_Roi[3];
  if (!m_pResolutionDlg->Create(IDD_RESOLUTION, this)) {
    delete m_pResolutionDlg;
    m_pResolutionDlg = nullptr;
  }
}

// Stops the camera even when it is not playing, then closes any child dialogs; closing Setup keeps
// its file type mask.
void CDemoDlg::ShutDown() {
  g_CamSdk.CameraStop();
  g_CamSdk.CameraUninit();
  playing_ = false;
  CloseSetup();
  CloseResolution();
}

void CDemoDlg::OnExit() {
  ShutDown();
  EndDialog(IDCANCEL);
}

void CDemoDlg::OnCancel() {
  OnExit();
}

void CDemoDlg::OnOK() {
  // Enter: nothing. Ending the dialog here would leave the camera running.
}

void CDemoDlg::OnSysCommand(UINT id, LPARAM lParam) {
  // The system uses the low four bits of a system command id, so they are masked off before
  // comparing.
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal();
    return;
  }
  DefWindowProcA(m_hWnd, WM_SYSCOMMAND, id, lParam);
}

void CDemoDlg::OnPaint() {
  if (!IsIconic()) {
    // Not minimised: only default painting.
    DefWindowProcA(m_hWnd, WM_PAINT, 0, 0);
    return;
  }
  CPaintDC dc(this);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
  const int cxIcon = GetSystemMetrics(SM_CXICON), cyIcon = GetSystemMetrics(SM_CYICON);
  CRect rect;
  GetClientRect(&rect);
  // Centres the icon: with a client width of 100 and a 32-pixel icon, x = (100 − 32 + 1) / 2 = 34.
  dc.DrawIcon((rect.Width() - cxIcon + 1) / 2, (rect.Height() - cyIcon + 1) / 2, m_hIcon);
}

HCURSOR CDemoDlg::OnQueryDragIcon() {
  return reinterpret_cast<HCURSOR>(m_hIcon);
}

LRESULT CDemoDlg::OnSetupClosed(WPARAM, LPARAM) {
  if (m_pSetupDlg != nullptr) {
    CloseSetup();
    Invalidate();
  }
  return 0;
}

LRESULT CDemoDlg::OnResolutionClosed(WPARAM, LPARAM lParam) {
  // Every value is read before CloseResolution deletes the dialog.
  if (m_pResolutionDlg == nullptr) return 0;
  const int preview = m_pResolutionDlg->PreviewMode;
  const int capture = m_pResolutionDlg->CaptureMode;
  const int roi[4] = {m_pResolutionDlg->HOffset, m_pResolutionDlg->VOffset, m_pResolutionDlg->Width,
                      m_pResolutionDlg->Height};
  CloseResolution();
  // Only lParam 1 applies the choices; any other value discards them.
  if (lParam != 1) return 0;
  // The capture mode needs no restart; it takes effect at the next Snap.
  CaptureMode = capture;
  // A preview that did not change is not restarted; a region always is, so
  // new values take effect.
  if (preview != 3 && preview == PreviewMode) return 0;
  PreviewMode = preview;
  for (int i = 0; i < 4; ++i) m_Roi[i] = roi[i];
  // Two OnPlay calls restart the camera: the first stops it, and after a short pause the second
  // starts it with the new mode.
  if (playing_) {
    OnPlay();
    Sleep(100);
    OnPlay();
  }
  Invalidate();
  return 0;
}

LRESULT CDemoDlg::OnCameraNotify(WPARAM wParam, LPARAM lParam) {
  // Only wParam 0 with an lParam other than 0 and 1 counts as a device error.
  if (wParam != 0 || lParam == 0 || lParam == 1) return 0;
  // A device error. One that arrives after the user stopped is stale.
  if (!playing_) return 0;
  SetWindowText("Device error! Restart...");
  OnPlay();
  Sleep(100);
  OnPlay();
  return 0;
}
