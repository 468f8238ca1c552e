// Shared between the COM runtime's source files.
#pragma once

#include <objbase.h>

namespace vireo::com {

// CoInitialize(Ex) is in effect on the calling thread.
bool ThreadInitialised();

}  // namespace vireo::com
