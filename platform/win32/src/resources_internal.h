// Shared between the module loader and the resource functions.
#pragma once

#include <windows.h>

namespace vireo::win32::resources {

// Forgets every table registered for `instance`: the module is gone, and a
// table it failed to withdraw must not be read from unmapped memory.
void DropModuleResources(HINSTANCE instance);

}  // namespace vireo::win32::resources
