// Controls of the platform that only tests and tools use; never included by
// the system's code.
#pragma once

#include <cstddef>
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

// How many kernel-object handles (events, threads, files, devices, mutexes)
// the process has open: what a leak check counts.
__attribute__((visibility("default"))) std::size_t OpenHandleCount();

// Whether this process can only read the registry (its store in the platform
// root is write-protected for this user); false too when it cannot be opened.
// Tools use it to tell a read-only store from other refusals.
__attribute__((visibility("default"))) bool RegistryIsReadOnly();

}  // namespace vireo::testing
