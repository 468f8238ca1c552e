// Property sheets: placeholder until the sheet lands.
#include <commctrl.h>
#include <windows.h>

#include "user_internal.h"

namespace vireo::user {
LRESULT CALLBACK PropertySheetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefDlgProcA(hwnd, message, wParam, lParam);
}
}  // namespace vireo::user
