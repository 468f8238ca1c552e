// The calling thread's last error.
#include <windows.h>

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}  // namespace

extern "C" {

DWORD WINAPI GetLastError(void) {
  return lastError;
}

void WINAPI SetLastError(DWORD error) {
  lastError = error;
}

}  // extern "C"
