// "ModTestFailing.dll": a module whose DllMain refuses the attach.
#include <windows.h>

#include "module_probe.h"

using vireo::modtest::ProbeEvent;
using vireo::modtest::Record;

// Refusing the attach makes LoadLibraryA fail with ERROR_DLL_INIT_FAILED in the unload test; the
// attach is recorded first, and a detach, if one comes, is recorded too.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    Record({"failing", ProbeEvent::kAttach, instance, true});
    return FALSE;
  }
  if (reason == DLL_PROCESS_DETACH) Record({"failing", ProbeEvent::kDetach, instance});
  return TRUE;
}
