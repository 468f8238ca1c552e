/*
 * Starts the windowed demo. It loads the camera library, parses the command line and runs headless
 * when asked. Otherwise it allows only one instance through a named mutex and runs the main dialog
 * modally. InitInstance always returns FALSE, so MFC goes on to ExitInstance, and the exitCode_
 * that ExitInstance returns becomes the process exit code.
 */
#include "demo/demo_app.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "demo/camsdk_imports.h"
#include "demo/demo_app_names.h"
#include "demo/demo_dlg.h"
#include "demo/headless_run.h"

CDemoApp theApp;

BOOL CDemoApp::InitInstance() {
  AfxEnableControlContainer();
  Enable3dControlsStatic();

  char missing[128] = {};
  // Exit codes: 4 when the library is missing, 2 for bad options, 3 when another instance runs, or
  // else the result of the headless run.
  if (!LoadCamSdk(missing, sizeof missing)) {
    std::fprintf(stderr, "ARVCAMDEMO cannot start: %s is missing\n", missing);
    exitCode_ = 4;
    return FALSE;
  }
  HeadlessOptions options;
  std::string error;
  const int parsed = ParseHeadlessOptions(m_argc, m_argv, &options, &error);
  if (parsed < 0) {
    std::fprintf(stderr, "%s\n%s", error.c_str(), HeadlessUsage());
    exitCode_ = 2;
    return FALSE;
  }
  // A positive result means a headless run was asked for; 0 falls through to the window.
  if (parsed > 0) {
    exitCode_ = RunHeadless(options, stdout);
    return FALSE;
  }

  // Another instance runs: end at once, showing nothing.
  HANDLE other = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kDemoMutexName);
  if (other != NULL) {
    CloseHandle(other);
    exitCode_ = 3;
    return FALSE;
  }
  // Created already owned; ExitInstance releases it and closes it.
  mutex_ = CreateMutexA(NULL, TRUE, kDemoMutexName);

  CDemoDlg dialog(options.folder, options.play);
  if (options.setup) dialog.OpenSetupAtStart();
  if (options.previewMode >= 0 || options.captureMode >= 0) {
    dialog.ChooseModes(options.previewMode,
                       options.captureMode >= 0 ? options.captureMode : options.previewMode);
  }
  // The dialog lives on the stack, so m_pMainWnd is cleared before the dialog goes away.
  m_pMainWnd = &dialog;
  dialog.DoModal();
  m_pMainWnd = nullptr;
  return FALSE;
}

int CDemoApp::ExitInstance() {
  if (mutex_ != NULL) {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
    mutex_ = NULL;
  }
  return exitCode_;
}
