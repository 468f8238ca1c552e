// Shared between the module loader and the resource functions.
#pragma once

#include <windows.h>

namespace vireo::win32::modules {

// The main program's HINSTANCE (what GetModuleHandleA(NULL) returns).
HMODULE ProgramInstance();

}  // namespace vireo::win32::modules
