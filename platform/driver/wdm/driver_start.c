// The driver image's entry point. The camera model needs the C and C++
// runtimes (runtime relocations, static constructors), which a DLL's
// start-up code initialises and a driver's loader does not run. A host that
// loads this driver like a DLL (because it imports user-mode DLLs, as
// Wine's driver host does) calls the entry point as DllMain first and as
// DriverEntry later; a kernel calls it once, as DriverEntry. The first
// argument tells the two apart: only the DllMain call passes the image base.
#include <windows.h>

typedef LONG NTSTATUS;

BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);
NTSTATUS DriverEntry(void* driver, void* registryPath);
extern IMAGE_DOS_HEADER __ImageBase;

static BOOL runtimeStarted = FALSE;

NTSTATUS DriverStart(void* first, void* second, void* third) {
  if (first == (void*)&__ImageBase) {
    const DWORD reason = (DWORD)(ULONG_PTR)second;
    const BOOL ok = DllMainCRTStartup(first, reason, third);
    if (reason == DLL_PROCESS_ATTACH) runtimeStarted = ok;
    return ok;
  }
  if (!runtimeStarted) {
    if (!DllMainCRTStartup((HANDLE)&__ImageBase, DLL_PROCESS_ATTACH, NULL)) {
      return (NTSTATUS)0xC0000001L;  // STATUS_UNSUCCESSFUL
    }
    runtimeStarted = TRUE;
  }
  return DriverEntry(first, second);
}
