// CDialog, the dialog procedure every MFC dialog shares, the application
// object and its loop, AfxMessageBox.
#include <afxwin.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "afx_display.h"
#include "vireo/win32/resources.h"

namespace {

CWinApp* g_app = nullptr;

// The exit code of a run whose screenshot was asked for but not saved.
constexpr int kScreenshotFailed = 5;

// Messages whose answer is the dialog procedure's own result rather than
// DWLP_MSGRESULT.
bool AnswersDirectly(UINT message) {
  return message == WM_QUERYDRAGICON || message == WM_INITDIALOG;
}

}  // namespace

INT_PTR CALLBACK AfxDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<CDialog*>(lParam);
    if (dialog == nullptr) return TRUE;
    dialog->Attach(window);
    return dialog->OnInitDialog();
  }
  CWnd* wnd = CWnd::FromHandlePermanent(window);
  if (wnd == nullptr) return FALSE;  // before WM_INITDIALOG (WM_SETFONT …)
  if (message == WM_NCDESTROY) {
    wnd->OnNcDestroyed();
    return FALSE;
  }
  LRESULT result = 0;
  if (!wnd->OnWndMsg(message, wParam, lParam, &result)) return FALSE;
  if (AnswersDirectly(message)) return static_cast<INT_PTR>(result);
  SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
  return TRUE;
}

// ------------------------------------------------------------ CDialog
INT_PTR CDialog::DoModal() {
  HWND parent = parent_ != nullptr ? parent_->m_hWnd : NULL;
  if (parent == NULL && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != nullptr &&
      AfxGetApp()->m_pMainWnd != this) {
    parent = AfxGetApp()->m_pMainWnd->m_hWnd;
  }
  return DialogBoxParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(templateId_), parent, &AfxDlgProc,
                         reinterpret_cast<LPARAM>(this));
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  templateId_ = templateId;
  parent_ = parent;
  HWND window = CreateDialogParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(templateId),
                                   parent != nullptr ? parent->m_hWnd : NULL, &AfxDlgProc,
                                   reinterpret_cast<LPARAM>(this));
  return window != NULL;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() {
  EndDialog(IDCANCEL);
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (CWnd::OnWndMsg(message, wParam, lParam, result)) return TRUE;
  // OK and Cancel (Enter, Esc, the close box all arrive as these).
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    if (LOWORD(wParam) == IDOK) {
      OnOK();
      *result = 0;
      return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
      OnCancel();
      *result = 0;
      return TRUE;
    }
  }
  return FALSE;
}

// ------------------------------------------------------------ the application
CWinApp::CWinApp() {
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

int CWinApp::Run() {
  MSG msg;
  while (GetMessageA(&msg, NULL, 0, 0) > 0) {
    if (m_pMainWnd != nullptr && m_pMainWnd->m_hWnd != NULL &&
        IsDialogMessageA(m_pMainWnd->m_hWnd, &msg)) {
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  ExitInstance();
  return static_cast<int>(msg.wParam);
}

CWinApp* AfxGetApp() {
  return g_app;
}

HINSTANCE AfxGetResourceHandle() {
  if (g_app != nullptr && g_app->m_hInstance != NULL) return g_app->m_hInstance;
  return GetModuleHandleA(NULL);
}

int AfxMessageBox(LPCSTR text, UINT type) {
  // Captioned with the program's file name, without folder and extension.
  char path[MAX_PATH + 1] = {};
  GetModuleFileNameA(NULL, path, MAX_PATH);
  std::string name = path;
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  HWND owner = g_app != nullptr && g_app->m_pMainWnd != nullptr ? g_app->m_pMainWnd->m_hWnd : NULL;
  return MessageBoxA(owner, text, name.c_str(), type);
}

int AfxWinMain(int argc, char** argv) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return 1;
  app->m_hInstance = GetModuleHandleA(NULL);
  // The program's resources (what the resource script gives a Windows
  // program), when it has a table.
  if (&VireoModuleResources != nullptr) {
    vireo::win32::RegisterModuleResources(app->m_hInstance, &VireoModuleResources);
  }
  // The platform's display options are not the program's.
  vireo::mfc::DisplayOptions display;
  std::string error;
  if (!vireo::mfc::TakeDisplayOptions(&argc, argv, &display, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  vireo::mfc::ScreenshotWatch screenshot;
  if (!display.screenshot.empty() && !screenshot.Start(display)) {
    std::fprintf(stderr, "--screenshot needs the Qt display (libvireo_user_qt.so)\n");
    return kScreenshotFailed;
  }
  app->m_argc = argc;
  app->m_argv = argv;
  // The command line after the program's name, arguments separated by blanks.
  static std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  app->m_lpCmdLine = commandLine.c_str();
  const int result = app->InitInstance() ? app->Run() : app->ExitInstance();
  if (!display.screenshot.empty() && !screenshot.Finish() && result == 0) return kScreenshotFailed;
  return result;
}
