// Messages the command-line tools print for failures: the text of an
// HRESULT or Win32 error code, and the platform registry's database named
// when it is missing, damaged or unreadable.
#pragma once

#include <windows.h>

#include <string>

namespace vireo::tools {

// "The system cannot find the file specified." and the like; a code without
// a known text gives "Unknown error 0x…".
std::string Win32Message(DWORD code);
// The message of an HRESULT followed by its code: "Class not registered
// (0x80040154)". Codes made from Win32 errors give the Win32 text.
std::string HresultMessage(HRESULT hr);

// The registry's database file of the platform root in use.
std::string RegistryDatabasePath();
bool RegistryDatabaseExists();

// Win32 code the registry answers when its database cannot be read or written.
inline constexpr LSTATUS kRegistryIoFailed = 1016;

// Checks that the registry can be read: "" when it can (or does not exist
// yet), otherwise a message that names the database file and says why.
std::string CheckRegistryReadable();

// The message for a registry failure, naming the database for failures of
// the store itself.
std::string RegistryFailureMessage(LSTATUS status);

}  // namespace vireo::tools
