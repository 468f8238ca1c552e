// Registry values as the settings store reads them: any type, size and
// contents under the settings keys (the names the store reads, their case
// variants and others), then a camera object's record loaded from them.
// Every field must come out within its range; every value must read back
// through RegQueryValueExA and RegEnumValueA by the Windows rules, whatever
// buffer the caller offers.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "camera/camera_settings.h"
#include "camera/module_profile.h"
#include "camera/settings_fields.h"
#include "camera/settings_store.h"
#include "fuzz_input.h"

namespace {

const char* const kNames[] = {
    "ParaTeam",     "eVireoSize",   "bAutoWB",    "r",     "g",     "b",        "AutoExposure",
    "AETarget",     "ExposureTime", "AnalogGain", "Gain",  "Gamma", "Contrast", "EnableSaturation",
    "Saturation",   "WhiteBlack",   "VFlip",      "HFlip", "Speed", "HZ",       "BGR",
    "exposuretime", "PARATEAM",     "",
};
const char* const kKeys[] = {
    "Software\\Arvenza \\Vireo\\dshow",
    "Software\\Arvenza \\Vireo\\dshowB",
    "Software\\Arvenza \\Vireo\\dshowC",
    "Software\\Arvenza \\Vireo\\dshowD",
};
const DWORD kTypes[] = {REG_NONE,  REG_SZ,       REG_EXPAND_SZ, REG_BINARY,
                        REG_DWORD, REG_MULTI_SZ, REG_QWORD,     0xFFFFFFFF};

// Names the failed condition's line before stopping, so a kept input says
// at once which rule it breaks.
void CheckAt(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d of %s\n", line, __FILE__);
  std::abort();
}
#define Check(condition) CheckAt((condition), __LINE__)

// Every stored field of the record within its range.
void CheckRecord(const CameraSettings& settings) {
  for (const vireo::camera::SettingField& field : vireo::camera::kSettingFields) {
    const DWORD value = field.get(settings);
    Check(value >= field.range.minimum && value <= field.range.maximum);
  }
}

// Reads the value back with a buffer of `offered` bytes and checks the answer.
void CheckQuery(HKEY key, const char* name, DWORD type, const std::vector<BYTE>& data,
                DWORD offered) {
  std::vector<BYTE> buffer(offered + 1, 0xCD);
  DWORD gotType = 0;
  DWORD size = offered;
  LSTATUS status = RegQueryValueExA(key, name, nullptr, &gotType, buffer.data(), &size);
  Check(gotType == type);
  Check(size == data.size());
  if (offered >= data.size()) {
    Check(status == ERROR_SUCCESS);
    Check(data.empty() || std::memcmp(buffer.data(), data.data(), data.size()) == 0);
  } else {
    Check(status == ERROR_MORE_DATA);
  }
  Check(buffer[offered] == 0xCD);  // nothing written past the buffer
  // Size only.
  DWORD sizeOnly = 0;
  Check(RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &sizeOnly) == ERROR_SUCCESS);
  Check(sizeOnly == data.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where there is such a folder: the store's syncs cost nothing there.
  std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  std::string pattern = (base / "vireo-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  setenv("VIREO_PLATFORM_ROOT", pattern.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vireo::fuzz::FuzzInput input(data, size);
  for (const char* path : kKeys) RegDeleteTreeA(HKEY_CURRENT_USER, path);
  // The group a camera object switches to after loading its stored one.
  const BYTE other = static_cast<BYTE>(input.Below(4));

  struct Written {
    int key;
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
  };
  std::vector<Written> written;
  while (!input.Empty() && written.size() < 32) {
    Written value;
    value.key = static_cast<int>(input.Below(4));
    value.name = kNames[input.Below(sizeof(kNames) / sizeof(kNames[0]))];
    value.type = kTypes[input.Below(sizeof(kTypes) / sizeof(kTypes[0]))];
    value.data = input.Bytes(input.Below(12));
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kKeys[value.key], 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      std::abort();
    }
    Check(RegSetValueExA(key, value.name.c_str(), 0, value.type,
                         value.data.empty() ? nullptr : value.data.data(),
                         static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS);
    RegCloseKey(key);
    // A later write of the same name (any case) replaces an earlier one's
    // type and data; the value keeps the spelling it was created with.
    for (Written& earlier : written) {
      if (earlier.key == value.key && strcasecmp(earlier.name.c_str(), value.name.c_str()) == 0) {
        value.name = earlier.name;
        earlier.key = -1;
      }
    }
    written.push_back(std::move(value));
  }

  // Both modules' records load within range: a new record (the stored
  // group), then a switch to another group over it.
  for (const ModuleProfile* profile : {&kFilterModuleProfile, &kTwainModuleProfile}) {
    SettingsStore store(*profile);
    CameraSettings settings;
    store.LoadNewRecord(settings);
    CheckRecord(settings);
    settings.ParaTeam = other;
    store.LoadGroup(settings);
    CheckRecord(settings);
  }

  // Every value reads back as written, with buffers of every size around it.
  for (const Written& value : written) {
    if (value.key < 0) continue;
    HKEY key = nullptr;
    Check(RegOpenKeyExA(HKEY_CURRENT_USER, kKeys[value.key], 0, KEY_READ, &key) == ERROR_SUCCESS);
    DWORD size = static_cast<DWORD>(value.data.size());
    for (DWORD offered : {DWORD{0}, size > 0 ? size - 1 : 0, size, size + 1}) {
      CheckQuery(key, value.name.c_str(), value.type, value.data, offered);
    }
    // Enumeration finds it with its name as written.
    bool found = false;
    for (DWORD index = 0; !found; ++index) {
      char name[300];
      DWORD nameSize = sizeof(name);
      BYTE bytes[64];
      DWORD bytesSize = sizeof(bytes);
      DWORD type = 0;
      LSTATUS status =
          RegEnumValueA(key, index, name, &nameSize, nullptr, &type, bytes, &bytesSize);
      if (status == ERROR_NO_MORE_ITEMS) break;
      Check(status == ERROR_SUCCESS);
      if (value.name == std::string(name, nameSize)) {
        found = true;
        Check(type == value.type && bytesSize == value.data.size());
      }
    }
    Check(found);
    RegCloseKey(key);
  }
  return 0;
}
