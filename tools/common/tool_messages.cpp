/*
 * Turns Win32 and HRESULT codes into printable text from two fixed tables, and checks the platform
 * registry's database before a tool uses it. HresultMessage looks in its own table first and falls
 * back to the Win32 table for codes built from Win32 errors. RegistryFailureMessage adds the
 * database path for the store's I/O failure code. CheckRegistryReadable reports nothing when the
 * database file is absent and otherwise proves readability by listing the current user's root.
 */
#include "tool_messages.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "vireo/testing/platform_testing.h"

namespace vireo::tools {
namespace {

// Prints eight uppercase hex digits after "0x", e.g. 0x80040154 gives "0x80040154"; the 16-byte
// buffer holds those 10 characters and the NUL.
std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", value);
  return text;
}

struct Text {
  unsigned code;
  const char* text;
};

// Win32Message searches this table by exact code, so order does not matter; a code that is not
// listed gets the generic "Unknown error" text.
constexpr Text kWin32Texts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {14, "Not enough memory resources are available to complete this operation."},
    {31, "A device attached to the system is not functioning."},
    {87, "The parameter is incorrect."},
    {112, "There is not enough space on the disk."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {193, "The module is not a valid application or library."},
    {1016,
     "An I/O operation initiated by the Registry failed unrecoverably: the registry's "
     "database could not be read or written."},
    {1048, "The device is not connected."},
    {1114, "A dynamic link library (DLL) initialization routine failed."},
    {1167, "The device is not connected."},
};

constexpr Text kHresultTexts[] = {
    {0x00000000u, "Success."},
    {0x00000001u, "Success (false)."},
    {0x8000FFFFu, "Catastrophic failure (unexpected)."},
    {0x80004001u, "Not implemented."},
    {0x80004002u, "No such interface supported."},
    {0x80004003u, "Invalid pointer."},
    {0x80004004u, "Operation aborted."},
    {0x80004005u, "Unspecified error."},
    {0x8000000Au, "The data necessary to complete this operation is not yet available."},
    {0x80040110u, "Class does not support aggregation."},
    {0x80040111u, "The class factory cannot supply the requested class."},
    {0x80040150u, "Could not read key from registry."},
    {0x80040151u, "Could not write key to registry."},
    {0x80040152u, "Could not find the key in the registry."},
    {0x80040153u, "Invalid value for registry."},
    {0x80040154u, "Class not registered."},
    {0x800401F0u, "CoInitialize has not been called."},
    {0x800401F1u, "CoInitialize has already been called."},
    {0x800401F3u, "Invalid class string."},
    {0x800401F8u, "The module for the class could not be found."},
    {0x800401F9u, "The module for the class failed."},
    // DirectShow.
    {0x80040204u, "The pin is already connected."},
    {0x80040209u, "The pin is not connected."},
    {0x80040217u, "No combination of intermediate filters could be found to make the connection."},
    {0x80040224u, "The operation could not be performed because the filter is not stopped."},
    {0x80040227u, "The operation could not be performed because the filter is in the wrong state."},
};

}  // namespace

std::string Win32Message(DWORD code) {
  for (const Text& t : kWin32Texts) {
    if (t.code == code) return t.text;
  }
  return "Unknown error " + std::to_string(code) + ".";
}

std::string HresultMessage(HRESULT hr) {
  // The cast to unsigned lets negative failure codes compare equal to the table entries, which are
  // written as unsigned literals.
  const unsigned code = static_cast<unsigned>(hr);
  std::string text;
  for (const Text& t : kHresultTexts) {
    if (t.code == code) text = t.text;
  }
  // An HRESULT of the form 0x8007xxxx carries a Win32 code in its low 16 bits: 0x80070005 becomes
  // code 5, "Access is denied."
  if (text.empty() && (code & 0xFFFF0000u) == 0x80070000u) text = Win32Message(code & 0xFFFFu);
  if (text.empty()) text = "Unknown error.";
  // The final period is dropped so the code can follow the text, as in "Access is denied
  // (0x80070005)".
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text + " (" + Hex(code) + ")";
}

std::string RegistryDatabasePath() {
  return vireo::testing::PlatformRoot() + "/registry.sqlite3";
}

bool RegistryDatabaseExists() {
  std::error_code error;
  // The error_code overload reports a failed check as false instead of throwing.
  return std::filesystem::exists(RegistryDatabasePath(), error);
}

std::string CheckRegistryReadable() {
  // A missing database means there is nothing to read yet, and that counts as readable.
  if (!RegistryDatabaseExists()) return "";
  HKEY key = nullptr;
  // A null subkey name opens the root itself again.
  const LSTATUS status = RegOpenKeyExA(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &key);
  if (status == ERROR_SUCCESS) {
    // Opening a root key may not touch the store; listing it does.
    char name[256];
    DWORD size = sizeof(name);
    const LSTATUS listed = RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    // An empty root answers ERROR_NO_MORE_ITEMS, which still proves the store could be read.
    if (listed == ERROR_SUCCESS || listed == ERROR_NO_MORE_ITEMS) return "";
    return RegistryFailureMessage(listed);
  }
  return RegistryFailureMessage(status);
}

std::string RegistryFailureMessage(LSTATUS status) {
  // Only the store's own I/O failure names the database file; every other code gets its plain
  // Win32 text.
  if (status == kRegistryIoFailed) {
    return "the registry database " + RegistryDatabasePath() +
           " is damaged or cannot be read (move it aside to start with an empty registry)";
  }
  return Win32Message(static_cast<DWORD>(status));
}

}  // namespace vireo::tools
