// The part of the platform linked into every module by vireo_add_module: it
// gives the module its HINSTANCE, registers its resources and runs its
// DllMain. Attach runs from the module's ELF constructor (dllmain_entry.cpp,
// placed after every static initialiser of the module), so it runs the same
// under LoadLibraryA and under a plain dlopen (a standard Linux TWAIN manager
// loading Vireo.ds).
#include <dlfcn.h>
#include <windows.h>

#include "vireo/win32/module.h"
#include "vireo/win32/resources.h"

// The module's entry point, if it has one. Hidden, so the reference binds to
// this module's own DllMain and never to another module's.
extern "C" __attribute__((weak, visibility("hidden"))) BOOL WINAPI DllMain(HINSTANCE instance,
                                                                           DWORD reason,
                                                                           LPVOID reserved);

// Registers a function to run when this module is unloaded or the process
// exits (the way destructors of static objects are registered).
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dso);
extern "C" __attribute__((visibility("hidden"))) void* __dso_handle;

// Named on the link line (--undefined), so the linker takes this object from
// the archive although the module need not call into it.
extern "C" __attribute__((visibility("hidden"))) const int VireoDllMainAnchor = 1;

namespace vireo::win32 {

HINSTANCE ThisModuleInstance() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&ThisModuleInstance), &info) == 0) return nullptr;
  return static_cast<HINSTANCE>(info.dli_fbase);
}

}  // namespace vireo::win32

namespace {

bool detached = false;

// At process exit (with `reserved` non-NULL, as Windows marks it) from the
// handler registered at attach, before the module's static objects are
// destroyed; on unloading (reserved NULL) from the module's last destructor,
// which runs before any of them. Whichever comes first detaches.
void Detach(LPVOID reserved) {
  if (detached) return;
  detached = true;
  HINSTANCE self = vireo::win32::ThisModuleInstance();
  if (DllMain != nullptr) DllMain(self, DLL_PROCESS_DETACH, reserved);
  if (&VireoModuleResources != nullptr) {
    vireo::win32::UnregisterModuleResources(self, &VireoModuleResources);
  }
  vireo::win32::NoteModuleDetached(self);
}

void DetachAtExit(void*) {
  Detach(reinterpret_cast<LPVOID>(1));
}

}  // namespace

// Called from the module's last constructor.
extern "C" __attribute__((visibility("hidden"))) void VireoDllMainAttach() {
  HINSTANCE self = vireo::win32::ThisModuleInstance();
  if (&VireoModuleResources != nullptr) {
    vireo::win32::RegisterModuleResources(self, &VireoModuleResources);
  }
  BOOL attached = TRUE;
  if (DllMain != nullptr) attached = DllMain(self, DLL_PROCESS_ATTACH, nullptr);
  // Exit handlers run in reverse order of registration: this one runs before
  // the destructors of every static object that exists by now.
  __cxa_atexit(&DetachAtExit, nullptr, &__dso_handle);
  vireo::win32::NoteModuleAttached(self, attached);
}

// Called from the module's last destructor. Also runs after an attach that
// returned FALSE, as on Windows, so the module can release what a partial
// attach set up.
extern "C" __attribute__((visibility("hidden"))) void VireoDllMainDetach() {
  Detach(nullptr);
}
