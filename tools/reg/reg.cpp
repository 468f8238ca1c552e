// reg: lists and edits the registry from the command line, in the manner of
// the Windows reg.exe. A client of the platform: it uses the registry
// functions only.
#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool_messages.h"

namespace {

// Exit statuses that the usage text promises: usage errors return 2 before any key is opened, and
// registry failures or a declined confirmation return 1.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Largest value and key name lengths in characters. The name buffers below add one byte for the
// NUL, and the value-name buffer is also reused for key names.
constexpr DWORD kMaxValueNameLength = 16383;
constexpr DWORD kMaxKeyNameLength = 255;

constexpr char kUsage[] =
    "Usage:\n"
    "  reg query  KEY [/v NAME | /ve] [/s]\n"
    "  reg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
    "  reg delete KEY [/v NAME | /ve] [/f]\n"
    "  reg --help\n"
    "\n"
    "KEY   ROOT[\\SubKey], ROOT one of HKCU, HKCR, HKLM or HKEY_CURRENT_USER,\n"
    "      HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE. Quote names with spaces.\n"
    "/v    the value NAME; /ve the key's default (unnamed) value.\n"
    "/s    query: every subkey and value below KEY, recursively.\n"
    "/t    add: REG_SZ (default), REG_DWORD, REG_QWORD or REG_BINARY.\n"
    "/d    add: the data: text for REG_SZ, a number (decimal or 0x hex) for\n"
    "      REG_DWORD and REG_QWORD, hex digits for REG_BINARY.\n"
    "/f    add: overwrite an existing value; delete: do not ask.\n"
    "      Without /f, reg asks on standard input before replacing or deleting.\n"
    "\n"
    "add without /v, /ve, /t or /d creates the key only; delete without /v or /ve\n"
    "deletes the key with all its subkeys and values.\n"
    "Exit status: 0 done, 1 failed or cancelled, 2 wrong command line.\n";

struct Root {
  const char* shortName;
  const char* longName;
  HKEY key;
};

// ParseKey stores a pointer into this array, so a KeyPath's root always refers to static storage
// and stays valid for the whole run.
const Root kRoots[] = {
    {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
};

// Compares only ASCII letters without regard to case; any other byte must match exactly, and
// strings of different lengths never match.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// After a successful ParseKey, root is never null, and Display relies on that.
struct KeyPath {
  const Root* root = nullptr;
  std::string subKey;  // empty for the root itself

  std::string Display() const {
    return subKey.empty() ? root->longName : std::string(root->longName) + "\\" + subKey;
  }
};

// Returns nullopt when the text before the first backslash is not one of the six root names. For
// example, "hkcu\Software\\" gives HKCU with subKey "Software", and "HKCU" or "HKCU\" gives the
// root itself.
std::optional<KeyPath> ParseKey(std::string_view text) {
  std::size_t separator = text.find('\\');
  // With no backslash, separator is npos and the whole text becomes the root name.
  std::string_view rootName = text.substr(0, separator);
  for (const Root& root : kRoots) {
    if (EqualsIgnoringCase(rootName, root.shortName) ||
        EqualsIgnoringCase(rootName, root.longName)) {
      KeyPath path;
      path.root = &root;
      if (separator != std::string_view::npos) path.subKey = text.substr(separator + 1);
      // "HKCU\Software\" names HKCU\Software, as reg.exe takes it.
      while (!path.subKey.empty() && path.subKey.back() == '\\') path.subKey.pop_back();
      return path;
    }
  }
  return std::nullopt;
}

// Turns a status into the sentence printed after "ERROR: ". Codes not listed fall back to a
// decimal "Registry error N.".
std::string Message(LSTATUS status) {
  switch (status) {
    case ERROR_FILE_NOT_FOUND:
      return "The system was unable to find the specified registry key or value.";
    case ERROR_ACCESS_DENIED:
      return "Access is denied.";
    case ERROR_INVALID_PARAMETER:
      return "The parameter is incorrect (check the key name: no empty names, at most 255 "
             "characters each).";
    case ERROR_KEY_DELETED:
      return "The key was deleted while reg was using it.";
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_MEMORY:
      return "Not enough memory.";
    case vireo::tools::kRegistryIoFailed: {
      std::string text = vireo::tools::RegistryFailureMessage(status);
      // RegistryFailureMessage's text for this code starts with a lower-case "the", which is
      // raised here to begin a sentence; that text is never empty, so text[0] exists.
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
      return text + ".";
    }
    default:
      return "Registry error " + std::to_string(status) + ".";
  }
}

int Fail(LSTATUS status) {
  std::cerr << "ERROR: " << Message(status) << "\n";
  return kExitFailure;
}

// Used for every command-line mistake, including a bad /t or /d, so these failures exit with
// status 2 rather than 1.
int UsageError(const std::string& why) {
  std::cerr << "ERROR: " << why << "\nType \"reg --help\" for usage.\n";
  return kExitUsage;
}

// Asks a yes/no question on standard input; anything but yes is no.
bool Confirm(const std::string& question) {
  std::cout << question << " (Yes/No)? " << std::flush;
  std::string answer;
  // End of input counts as No, so a run with no terminal attached cancels instead of going ahead.
  if (!std::getline(std::cin, answer)) return false;
  return EqualsIgnoringCase(answer, "y") || EqualsIgnoringCase(answer, "yes");
}

// Closes a key handle when it goes out of scope.
class KeyHandle {
 public:
  // Owns one key handle. Receive hands the open and create calls the slot to fill, and the
  // destructor closes whatever they stored there. Copying is deleted so the handle is never closed
  // twice.
  KeyHandle() = default;
  ~KeyHandle() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  HKEY* Receive() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Returns nullptr for types without a name. Add and EncodeData only ask about the four types they
// support, so they always get a name back.
const char* TypeName(DWORD type) {
  switch (type) {
    case REG_NONE:
      return "REG_NONE";
    case REG_SZ:
      return "REG_SZ";
    case REG_EXPAND_SZ:
      return "REG_EXPAND_SZ";
    case REG_BINARY:
      return "REG_BINARY";
    case REG_DWORD:
      return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN:
      return "REG_DWORD_BIG_ENDIAN";
    case REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    case REG_QWORD:
      return "REG_QWORD";
    default:
      return nullptr;
  }
}

// Two uppercase digits per byte, high nibble first: {0x0A, 0xFF} gives "0AFF".
std::string Hex(const std::vector<BYTE>& data) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (BYTE b : data) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// A DWORD or QWORD of the wrong length falls through to the hex dump. The numbers are copied in
// host byte order, so the stored bytes 2A 00 00 00 print as "0x2a".
std::string FormatData(DWORD type, const std::vector<BYTE>& data) {
  char number[32];
  if (type == REG_DWORD && data.size() == 4) {
    DWORD value;
    std::memcpy(&value, data.data(), 4);
    std::snprintf(number, sizeof number, "0x%x", static_cast<unsigned>(value));
    return number;
  }
  if (type == REG_QWORD && data.size() == 8) {
    ULONGLONG value;
    std::memcpy(&value, data.data(), 8);
    std::snprintf(number, sizeof number, "0x%llx", static_cast<unsigned long long>(value));
    return number;
  }
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    std::string text(data.begin(), data.end());
    // Strings end at their first NUL. When there is none, find returns npos and the whole data is
    // kept.
    return text.substr(0, text.find('\0'));
  }
  if (type == REG_MULTI_SZ) {
    std::string text(data.begin(), data.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    std::string shown;
    for (char c : text) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    return shown;
  }
  return Hex(data);
}

void PrintValue(const std::string& name, DWORD type, const std::vector<BYTE>& data) {
  const char* typeName = TypeName(type);
  std::string typeText = typeName != nullptr ? typeName : "REG_0x" + std::to_string(type);
  // An empty name is the key's default value and prints as (Default), the same way the
  // confirmation prompts name it.
  std::cout << "    " << (name.empty() ? "(Default)" : name) << "    " << typeText << "    "
            << FormatData(type, data) << "\n";
}

// Reads a value; the size is asked first, and asked again if the value grew meanwhile.
LSTATUS ReadValue(HKEY key, const std::string& name, DWORD* type, std::vector<BYTE>* data) {
  for (;;) {
    DWORD size = 0;
    LSTATUS status = RegQueryValueExA(key, name.c_str(), nullptr, type, nullptr, &size);
    if (status != ERROR_SUCCESS) return status;
    data->assign(size, 0);
    status = RegQueryValueExA(key, name.c_str(), nullptr, type, data->data(), &size);
    // The value grew between the two calls, so the size is asked again.
    if (status == ERROR_MORE_DATA) continue;
    // The second call returns the size it actually wrote, which can be smaller if the value shrank
    // meanwhile.
    if (status == ERROR_SUCCESS) data->resize(size);
    return status;
  }
}

// The value's name as stored (names match without regard to case).
std::string StoredValueName(HKEY key, const std::string& name) {
  std::vector<char> buffer(kMaxValueNameLength + 1);
  // Enumeration ends on any failure, including running out of values, and then the name is
  // returned as given. Otherwise the first case-insensitive match wins, so "/v foo" prints the
  // stored spelling "Foo".
  for (DWORD index = 0;; ++index) {
    DWORD size = static_cast<DWORD>(buffer.size());
    if (RegEnumValueA(key, index, buffer.data(), &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      return name;
    }
    std::string stored(buffer.data(), size);
    if (EqualsIgnoringCase(stored, name)) return stored;
  }
}

// Prints the key's header line and then its values. Without recursion it then prints a blank line
// and the full path of each direct subkey. With recursion it opens each subkey and prints it
// depth-first, each with its own header, and it stops at the first failing call.
LSTATUS PrintKey(HKEY key, const std::string& display, bool recursive) {
  std::cout << "\n" << display << "\n";
  std::vector<char> name(kMaxValueNameLength + 1);
  for (DWORD index = 0;; ++index) {
    // nameSize is reset on every pass because RegEnumValueA replaces it with the length of the
    // name it returned.
    DWORD nameSize = static_cast<DWORD>(name.size());
    DWORD type = 0, dataSize = 0;
    LSTATUS status =
        RegEnumValueA(key, index, name.data(), &nameSize, nullptr, &type, nullptr, &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return status;
    std::string valueName(name.data(), nameSize);
    std::vector<BYTE> data;
    // The value is read again through ReadValue rather than taken from the enumeration, so a value
    // that changes size in between is still read whole.
    status = ReadValue(key, valueName, &type, &data);
    if (status != ERROR_SUCCESS) return status;
    PrintValue(valueName, type, data);
  }
  if (!recursive) std::cout << "\n";
  for (DWORD index = 0;; ++index) {
    // Key names fit in 256 bytes, which is well within the shared buffer.
    DWORD nameSize = kMaxKeyNameLength + 1;
    LSTATUS status =
        RegEnumKeyExA(key, index, name.data(), &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return status;
    std::string subName(name.data(), nameSize);
    std::string subDisplay = display + "\\" + subName;
    if (!recursive) {
      std::cout << subDisplay << "\n";
      continue;
    }
    KeyHandle sub;
    status = RegOpenKeyExA(key, subName.c_str(), 0, KEY_READ, sub.Receive());
    if (status != ERROR_SUCCESS) return status;
    status = PrintKey(sub.Get(), subDisplay, true);
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

// valueName is nullopt when neither /v nor /ve is given, and "" for /ve; the key's default value
// is addressed through the empty name.
struct Options {
  std::string operation;
  KeyPath key;
  std::optional<std::string> valueName;  // "" for /ve
  std::optional<std::string> type;
  std::optional<std::string> data;
  bool recursive = false;
  bool force = false;
};

// Accepts '/' or '-' followed by the exact option name in any case. "/V" and "-v" match "v", but
// "/ve" does not, because the whole rest must match.
bool IsOption(std::string_view arg, const char* name) {
  return arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-') &&
         EqualsIgnoringCase(arg.substr(1), name);
}

// Parses the words after the operation and key; an empty answer means they are fine.
std::string ParseOptions(int argc, char** argv, Options* options) {
  bool isQuery = options->operation == "query";
  bool isAdd = options->operation == "add";
  for (int i = 3; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Takes the following word as the option's argument and advances i past it. It returns false
    // at the end of the command line.
    auto next = [&](std::string* into) {
      if (i + 1 >= argc) return false;
      *into = argv[++i];
      return true;
    };
    std::string word;
    if (IsOption(arg, "v")) {
      if (options->valueName || !next(&word)) return "/v needs a value name, once.";
      options->valueName = word;
    } else if (IsOption(arg, "ve")) {
      // /v and /ve fill the same field, so giving both, or either one twice, is an error.
      if (options->valueName) return "Give /v or /ve once.";
      options->valueName = "";
    } else if (IsOption(arg, "s") && isQuery) {
      options->recursive = true;
    } else if (IsOption(arg, "t") && isAdd) {
      if (options->type || !next(&word)) return "/t needs a type, once.";
      options->type = word;
    } else if (IsOption(arg, "d") && isAdd) {
      if (options->data || !next(&word)) return "/d needs data, once.";
      options->data = word;
    } else if (IsOption(arg, "f") && !isQuery) {
      options->force = true;
    } else {
      return "Invalid syntax: unexpected \"" + std::string(arg) + "\".";
    }
  }
  if (options->recursive && options->valueName) return "/s lists a whole key; drop /v or /ve.";
  return "";
}

int Query(const Options& options) {
  KeyHandle key;
  LSTATUS status =
      RegOpenKeyExA(options.key.root->key, options.key.subKey.c_str(), 0, KEY_READ, key.Receive());
  if (status != ERROR_SUCCESS) return Fail(status);
  if (options.valueName) {
    DWORD type = 0;
    std::vector<BYTE> data;
    status = ReadValue(key.Get(), *options.valueName, &type, &data);
    if (status != ERROR_SUCCESS) return Fail(status);
    std::cout << "\n" << options.key.Display() << "\n";
    PrintValue(StoredValueName(key.Get(), *options.valueName), type, data);
    std::cout << "\n";
    return kExitSuccess;
  }
  status = PrintKey(key.Get(), options.key.Display(), options.recursive);
  // A recursive listing ends with a blank line here, because PrintKey prints that line only when
  // it is not recursing.
  if (options.recursive) std::cout << "\n";
  return status == ERROR_SUCCESS ? kExitSuccess : Fail(status);
}

// The bytes of /d for the type of /t; an empty `error` when they are fine.
bool EncodeData(DWORD type, const std::string& text, std::vector<BYTE>* data, std::string* error) {
  data->clear();
  if (type == REG_SZ) {
    data->assign(text.begin(), text.end());
    data->push_back(0);  // stored with its terminating NUL, as Windows programs write strings
    return true;
  }
  if (type == REG_DWORD || type == REG_QWORD) {
    // An add without /d stores 0 for the number types.
    std::string digits = text.empty() ? "0" : text;
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts decimal, 0x hex and a leading 0 as octal, so "010" stores 8.
    unsigned long long value = std::strtoull(digits.c_str(), &end, 0);
    bool fits = type == REG_QWORD || value <= 0xFFFFFFFFull;
    // The '-' check is needed because strtoull accepts a minus sign and wraps the value. The fits
    // check rejects a DWORD above 32 bits, such as 0x100000000.
    if (errno != 0 || *end != '\0' || digits[0] == '-' || !fits) {
      *error = "Invalid " + std::string(TypeName(type)) + " data \"" + text + "\".";
      return false;
    }
    if (type == REG_DWORD) {
      DWORD word = static_cast<DWORD>(value);
      data->resize(4);
      // The number is stored in host byte order, which FormatData reads back the same way.
      std::memcpy(data->data(), &word, 4);
    } else {
      ULONGLONG quad = value;
      data->resize(8);
      std::memcpy(data->data(), &quad, 8);
    }
    return true;
  }
  // REG_BINARY: pairs of hex digits.
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Empty text gives zero bytes. "0aFF" gives {0x0A, 0xFF}, and "abc" is refused for its odd
  // length.
  if (text.size() % 2 != 0) {
    *error = "REG_BINARY data needs an even number of hex digits.";
    return false;
  }
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = digit(text[i]), low = digit(text[i + 1]);
    if (high < 0 || low < 0) {
      *error = "Invalid REG_BINARY data \"" + text + "\".";
      return false;
    }
    data->push_back(static_cast<BYTE>(high * 16 + low));
  }
  return true;
}

int Add(const Options& options) {
  DWORD type = REG_SZ;
  if (options.type) {
    const DWORD kTypes[] = {REG_SZ, REG_DWORD, REG_QWORD, REG_BINARY};
    std::optional<DWORD> found;
    for (DWORD candidate : kTypes) {
      // The /t name matches in any case, e.g. "reg_dword". REG_SZ is the type used without /t.
      if (EqualsIgnoringCase(*options.type, TypeName(candidate))) found = candidate;
    }
    if (!found) return UsageError("Unsupported type \"" + *options.type + "\".");
    type = *found;
  }
  std::vector<BYTE> data;
  std::string error;
  // The data is checked before the key is created, so a bad /d leaves the registry as it was.
  if (!EncodeData(type, options.data.value_or(""), &data, &error)) return UsageError(error);

  KeyHandle key;
  // RegCreateKeyExA opens an existing key or creates a missing one, so the key exists from here
  // on, even if the overwrite is then declined.
  LSTATUS status =
      RegCreateKeyExA(options.key.root->key, options.key.subKey.c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr);
  if (status != ERROR_SUCCESS) return Fail(status);
  // A type or data without a name sets the default value, as reg.exe does.
  bool setsValue = options.valueName || options.type || options.data;
  if (setsValue) {
    std::string name = options.valueName.value_or("");
    // The query with null buffers only tests whether the value exists. The question is asked only
    // when the value exists and /f was not given.
    if (!options.force &&
        RegQueryValueExA(key.Get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS &&
        !Confirm("Value " + (name.empty() ? std::string("(Default)") : name) +
                 " exists, overwrite")) {
      std::cout << "The operation was cancelled.\n";
      return kExitFailure;
    }
    // For REG_SZ, the size includes the NUL that EncodeData appended.
    status = RegSetValueExA(key.Get(), name.c_str(), 0, type, data.data(),
                            static_cast<DWORD>(data.size()));
    if (status != ERROR_SUCCESS) return Fail(status);
  }
  std::cout << "The operation completed successfully.\n";
  return kExitSuccess;
}

int Delete(const Options& options) {
  if (options.valueName) {
    const std::string& name = *options.valueName;
    KeyHandle key;
    // Existence is checked before asking, so a missing value fails with "unable to find" without a
    // question being asked.
    LSTATUS status = RegOpenKeyExA(options.key.root->key, options.key.subKey.c_str(), 0,
                                   KEY_QUERY_VALUE | KEY_SET_VALUE, key.Receive());
    if (status == ERROR_SUCCESS) {
      status = RegQueryValueExA(key.Get(), name.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    if (status != ERROR_SUCCESS) return Fail(status);
    if (!options.force &&
        !Confirm("Delete the registry value " + (name.empty() ? std::string("(Default)") : name))) {
      std::cout << "The operation was cancelled.\n";
      return kExitFailure;
    }
    status = RegDeleteValueA(key.Get(), name.c_str());
    if (status != ERROR_SUCCESS) return Fail(status);
  } else {
    // Checked before anything is opened, so "reg delete HKCU" never reaches the registry.
    if (options.key.subKey.empty()) return UsageError("A root key cannot be deleted.");
    KeyHandle key;
    // The key is opened only to prove that it exists before the question is asked; the deletion
    // goes through the root and the path.
    LSTATUS status = RegOpenKeyExA(options.key.root->key, options.key.subKey.c_str(), 0, KEY_READ,
                                   key.Receive());
    if (status != ERROR_SUCCESS) return Fail(status);
    if (!options.force &&
        !Confirm("Permanently delete the registry key " + options.key.Display())) {
      std::cout << "The operation was cancelled.\n";
      return kExitFailure;
    }
    // RegDeleteTreeA removes the named key together with all its subkeys and values.
    status = RegDeleteTreeA(options.key.root->key, options.key.subKey.c_str());
    if (status != ERROR_SUCCESS) return Fail(status);
  }
  std::cout << "The operation completed successfully.\n";
  return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  // Help is looked for in every position before anything else is checked, so it wins even on an
  // otherwise invalid command line.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "/?" || arg == "-?") {
      std::cout << kUsage;
      return kExitSuccess;
    }
  }
  if (argc < 3) return UsageError(argc < 2 ? "No operation given." : "No key given.");

  Options options;
  std::string operation = argv[1];
  // The operation is matched in any case and stored in lower case, so every later comparison can
  // use the exact strings "query", "add" and "delete".
  for (const char* known : {"query", "add", "delete"}) {
    if (EqualsIgnoringCase(operation, known)) options.operation = known;
  }
  if (options.operation.empty()) return UsageError("Unknown operation \"" + operation + "\".");
  std::optional<KeyPath> key = ParseKey(argv[2]);
  if (!key) {
    return UsageError("Invalid key name \"" + std::string(argv[2]) +
                      "\": it must start with HKCU, HKCR or HKLM.");
  }
  options.key = *key;
  std::string error = ParseOptions(argc, argv, &options);
  if (!error.empty()) return UsageError(error);

  // Reading and deleting never create the registry: without its database
  // every key is missing.
  if (options.operation != "add" && !vireo::tools::RegistryDatabaseExists()) {
    // A query of a bare root without a value shows the root as empty; every other read or delete
    // reports the key as missing.
    if (options.operation == "query" && options.key.subKey.empty() && !options.valueName) {
      std::cout << "\n" << options.key.Display() << "\n";
      return kExitSuccess;
    }
    return Fail(ERROR_FILE_NOT_FOUND);
  }
  // Only add gets here without an existing database.
  if (options.operation == "query") return Query(options);
  if (options.operation == "add") return Add(options);
  return Delete(options);
}
