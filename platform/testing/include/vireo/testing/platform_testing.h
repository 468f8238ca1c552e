// Controls of the platform that only tests and tools use; never included by
// the system's code.
#pragma once

#include <cstdint>
#include <string>

namespace vireo::testing {

// Makes GetSystemInfo report `count` processors (0 restores the real count).
__attribute__((visibility("default"))) void SetProcessorCountOverride(std::uint32_t count);

// Makes the next `count` CreateThread calls fail (NULL, ERROR_NOT_ENOUGH_MEMORY)
// without starting a thread; 0 cancels failures still pending.
__attribute__((visibility("default"))) void FailNextThreadCreations(std::uint32_t count);

// Makes GetUserDefaultLangID answer `langId` (0 restores the locale's answer).
__attribute__((visibility("default"))) void SetUserDefaultLangIdOverride(std::uint16_t langId);

// The folder holding the registry database and other per-user state; read
// from VIREO_PLATFORM_ROOT at first use. It exists once something has been
// written to the registry; reading alone creates nothing.
__attribute__((visibility("default"))) std::string PlatformRoot();

}  // namespace vireo::testing
