// What a loadable module (Vireo.ax, Vireo.ds, twain_32.dll, ARVCAMSDK.dll …)
// needs from the platform beyond <windows.h>: its own instance handle and the
// table through which it exports functions by ordinal.
//
// Every module is built with vireo_add_module, which links the vireo_dllmain
// object last. That object runs the module's
//   extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
// with DLL_PROCESS_ATTACH from the module's last ELF constructor (after every
// static initialiser of the module), under LoadLibraryA and under a plain
// dlopen alike. DLL_PROCESS_DETACH comes when the module is unloaded (reserved
// NULL) or the process exits (reserved non-NULL), before the destructors of
// the module's static objects that existed at attach. A module without
// DllMain simply has no entry point.
#pragma once

#include <windows.h>

namespace vireo::win32 {

// The HINSTANCE of the module (or program) this code is linked into: its load
// base, the value its DllMain receives and LoadLibraryA returns. Usable from
// the module's first static initialiser on. Each module has its own copy
// (provided by vireo_dllmain).
__attribute__((visibility("hidden"))) HINSTANCE ThisModuleInstance();

// ------------------------------------------------------------ ordinals
// A module that exports functions by ordinal defines the table
//
//   extern "C" const vireo::win32::OrdinalExport VireoOrdinalExports[] = {
//       {1, "CamOpen", reinterpret_cast<vireo::win32::ExportedProc>(&CamOpen)},
//       {2, nullptr, reinterpret_cast<vireo::win32::ExportedProc>(&CamClose)},
//       {0, nullptr, nullptr},  // end of the table
//   };
//
// and lists `VireoOrdinalExports` in its version script. GetProcAddress(h,
// MAKEINTRESOURCE(n)) finds entry n; GetProcAddress(h, "CamOpen") also finds a
// named entry whose symbol is not exported under that name.
using ExportedProc = void (*)();

struct OrdinalExport {
  WORD ordinal;       // 1 … 65535; 0 ends the table
  const char* name;   // the export's name, or nullptr for an ordinal-only export
  ExportedProc proc;  // the function, cast to ExportedProc
};

// The symbol GetProcAddress looks for in a module's exports.
inline constexpr const char kOrdinalExportsSymbol[] = "VireoOrdinalExports";

// ------------------------------------------------------------ loader hooks
// Called by vireo_dllmain, not by module code: the result of a module's
// DllMain(DLL_PROCESS_ATTACH), and its unloading after DLL_PROCESS_DETACH.
// LoadLibraryA fails (ERROR_DLL_INIT_FAILED) and unloads a module whose
// attach returned FALSE.
VIREO_WIN32_API void NoteModuleAttached(HINSTANCE instance, BOOL attachResult);
VIREO_WIN32_API void NoteModuleDetached(HINSTANCE instance);

}  // namespace vireo::win32

extern "C" __attribute__((visibility("default")))
const vireo::win32::OrdinalExport VireoOrdinalExports[];
