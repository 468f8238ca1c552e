// CDemoApp: ARVCAMDEMO's application object. One instance at a time (the
// named mutex); the main window runs modally and the program ends with it.
// With --snap the program runs without a window (headless_run.h).
#pragma once

#include <afxwin.h>

class CDemoApp : public CWinApp {
 public:
  BOOL InitInstance() override;
  int ExitInstance() override;

 private:
  HANDLE mutex_ = NULL;
  int exitCode_ = 0;
};
