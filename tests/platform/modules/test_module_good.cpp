// "ModTestGood.dll": a module whose attach succeeds. It exports by name and by
// ordinal, carries English and Chinese strings, and reports its static
// initialiser, DllMain calls and static destructor to the probe.
#include <windows.h>

#include "module_probe.h"
#include "module_statics.h"
#include "vireo/win32/module.h"
#include "vireo/win32/resources.h"

using vireo::modtest::ProbeEvent;
using vireo::modtest::Record;

namespace {

constexpr char kModule[] = "good";

// Its constructor runs as a static initialiser and sets ready, so the attach record shows whether
// statics were built before DllMain ran; the destructor records when they are torn down.
struct StaticState {
  StaticState() {
    Record({kModule, ProbeEvent::kStaticInitialised, vireo::win32::ThisModuleInstance()});
    ready = true;
  }
  ~StaticState() {
    Record({kModule, ProbeEvent::kStaticDestroyed, vireo::win32::ThisModuleInstance()});
  }
  bool ready = false;
};
StaticState staticState;

int Multiply(int a, int b) {
  return a * b;
}
int Negate(int a) {
  return -a;
}

constexpr vireo::win32::StringResource kStrings[] = {
    {1, "Vireo test module"},
    {2, "设置视频尺寸"},
    {113, "Size 尺寸"},
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    // The flag is true only when this module's statics and the static libraries were both ready by
    // the attach.
    Record({kModule, ProbeEvent::kAttach, instance,
            staticState.ready && vireo::modtest::StaticLibrariesReady()});
  } else if (reason == DLL_PROCESS_DETACH) {
    // The detach record carries ready and the reserved argument as given.
    Record({kModule, ProbeEvent::kDetach, instance, staticState.ready, reserved});
  }
  return TRUE;
}

extern "C" __attribute__((visibility("default"))) int ModTestAdd(int a, int b) {
  return a + b;
}

extern "C" __attribute__((visibility("default"))) HINSTANCE ModTestInstance() {
  return vireo::win32::ThisModuleInstance();
}

// The ordinal table ends with the all-zero entry. Multiply is listed under a name it does not have
// in code, and ordinal 7 has no name, so Negate has only its number.
extern "C" const vireo::win32::OrdinalExport VireoOrdinalExports[] = {
    {1, "ModTestAdd", reinterpret_cast<vireo::win32::ExportedProc>(&ModTestAdd)},
    {2, "ModTestMultiply", reinterpret_cast<vireo::win32::ExportedProc>(&Multiply)},
    {7, nullptr, reinterpret_cast<vireo::win32::ExportedProc>(&Negate)},
    {0, nullptr, nullptr},
};

extern "C" const vireo::win32::ModuleResources VireoModuleResources = {
    .strings = kStrings,
};
