// Resources of a module instance (what a resource script compiles to on
// Windows): C++ tables registered for an HINSTANCE, found by LoadStringA/W
// (and, as they join, by the dialog and icon functions) by instance and id.
//
// A module built with vireo_add_module defines
//
//   extern "C" const vireo::win32::ModuleResources VireoModuleResources = {
//       .strings = kStrings,
//   };
//
// and vireo_dllmain registers it for the module's HINSTANCE before
// DllMain(DLL_PROCESS_ATTACH) and withdraws it after DLL_PROCESS_DETACH. A
// program, or code that adds tables at run time, uses RegisterModuleResources.
#pragma once

#include <windows.h>

#include <span>

namespace vireo::win32 {

// One entry of a string table. Text is UTF-8 (the A functions' code page).
struct StringResource {
  UINT id;
  const char* text;
};

// Everything one registration offers. Written with designated initialisers,
// so kinds added later (dialog templates, icons) start out empty in tables
// that do not name them.
struct ModuleResources {
  std::span<const StringResource> strings;
};

// Adds `resources` (kept by pointer; it must outlive the registration) to the
// tables searched for `instance`. Tables are searched in registration order;
// the first entry with the id wins.
VIREO_WIN32_API void RegisterModuleResources(HINSTANCE instance, const ModuleResources* resources);
VIREO_WIN32_API void UnregisterModuleResources(HINSTANCE instance,
                                               const ModuleResources* resources);

}  // namespace vireo::win32

// Optional per module; private to it (hidden) and found by vireo_dllmain.
extern "C" __attribute__((weak, visibility("hidden")))
const vireo::win32::ModuleResources VireoModuleResources;
