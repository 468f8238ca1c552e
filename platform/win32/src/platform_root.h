// Where the platform keeps its per-user state (the registry database and the
// module registrations), for the stand-ins' own use.
#pragma once

#include <string>

namespace vireo::win32 {

// Absolute path of the platform root. Decided once, at first use: from
// VIREO_PLATFORM_ROOT, else ${XDG_DATA_HOME:-~/.local/share}/vireo-platform.
// The folder is created with its parents when missing; if that fails the path
// is still answered and the stand-ins fail when they open their files there.
const std::string& PlatformRootDirectory();

}  // namespace vireo::win32
