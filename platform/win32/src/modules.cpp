// The module loader: LoadLibraryA, FreeLibrary, GetProcAddress,
// GetModuleHandleA, GetModuleFileNameA on top of the dynamic linker.
//
// An HMODULE is the module's load base (dladdr's dli_fbase), the value its
// DllMain receives from vireo_dllmain. Every LoadLibraryA that succeeds holds
// one dlopen reference and every FreeLibrary drops one, so the dynamic
// linker's count and ours agree; modules that others loaded (the program, the
// stand-in libraries, a module a foreign loader dlopen'ed) are still found by
// name and handle.
//
// Like Windows, the loader has one loader lock, recursive, held by every
// loader function across its dynamic-linker calls, DllMain included (so a
// DllMain may load or free modules itself). It orders our reads of the
// dynamic linker's data (object names, link maps) after the loads that
// wrote them. The hooks that module constructors and destructors call
// (NoteModuleAttached/Detached) take only a small lock of their own: a
// foreign loader's dlopen runs them on its thread while another thread may
// hold the loader lock waiting for the dynamic linker.
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "module_image.h"
#include "modules_internal.h"
#include "resources_internal.h"
#include "vireo/win32/module.h"

namespace {

struct LoadedByUs {
  void* handle = nullptr;
  DWORD loadCount = 0;
};

struct LoaderState {
  std::recursive_mutex loaderLock;
  std::unordered_map<HMODULE, LoadedByUs> loaded;  // under loaderLock

  std::mutex attachMutex;
  // DllMain(DLL_PROCESS_ATTACH) results of the modules now in the process.
  std::unordered_map<HMODULE, BOOL> attachResults;  // under attachMutex
};

LoaderState& State() {
  // Never destroyed: module destructors report to it during process exit.
  static auto* state = new LoaderState;
  return *state;
}

// ------------------------------------------------------------ names and paths

char FoldCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Module names compare as on Windows: without regard to (ASCII) case.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldCase(x) == FoldCase(y);
         });
}

std::string WithForwardSlashes(std::string_view path) {
  std::string result(path);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

std::string_view FileNameOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string DirectoryOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// Windows appends ".dll" to a module name without an extension; a trailing
// dot says "no extension".
std::string WithDefaultExtension(std::string_view name) {
  if (!name.empty() && name.back() == '.') return std::string(name.substr(0, name.size() - 1));
  if (name.find('.') == std::string_view::npos) return std::string(name) + ".dll";
  return std::string(name);
}

std::string AbsolutePath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

std::string ProgramPath() {
  std::string buffer(PATH_MAX, '\0');
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0) return {};
  buffer.resize(static_cast<size_t>(length));
  return buffer;
}

// The folder holding the platform's libraries (this one among them); modules
// built with the platform are installed there too.
std::string PlatformModuleDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&LoadLibraryA), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  return DirectoryOf(AbsolutePath(info.dli_fname));
}

bool IsRegularFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// `name` in `directory`, the exact spelling first, else the first (by byte
// order) whose name differs only in case.
std::optional<std::string> FindInDirectory(const std::string& directory, std::string_view name) {
  if (directory.empty() || name.empty()) return std::nullopt;
  std::string prefix = directory == "/" ? directory : directory + "/";
  std::string exact = prefix + std::string(name);
  if (IsRegularFile(exact)) return exact;

  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> matches;
  while (dirent* entry = readdir(dir)) {
    if (SameName(entry->d_name, name)) matches.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(matches.begin(), matches.end());
  for (const std::string& match : matches) {
    if (IsRegularFile(prefix + match)) return prefix + match;
  }
  return std::nullopt;
}

// ------------------------------------------------------------ loaded objects

struct LoadedObject {
  std::string path;  // absolute for the program and for modules loaded by path
  HMODULE base = nullptr;
  bool isProgram = false;
};

struct RawObject {
  std::string name;
  const void* inside;  // an address within the object's first segment
};

int CollectObject(dl_phdr_info* info, size_t, void* data) {
  const ElfW(Phdr)* first = nullptr;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_LOAD && (first == nullptr || header.p_vaddr < first->p_vaddr)) {
      first = &header;
    }
  }
  if (first != nullptr) {
    static_cast<std::vector<RawObject>*>(data)->push_back(
        {info->dlpi_name != nullptr ? info->dlpi_name : "",
         reinterpret_cast<const void*>(info->dlpi_addr + first->p_vaddr)});
  }
  return 0;
}

HMODULE BaseOf(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

HMODULE ProgramBase() {
  return BaseOf(reinterpret_cast<const void*>(getauxval(AT_PHDR)));
}

// Every object in the process, in load order. The bases are taken with
// dladdr, outside the iteration (which holds the dynamic linker's list lock),
// so they are the very values vireo_dllmain hands to DllMain.
std::vector<LoadedObject> LoadedObjects() {
  std::vector<RawObject> raw;
  dl_iterate_phdr(&CollectObject, &raw);
  HMODULE program = ProgramBase();
  std::vector<LoadedObject> objects;
  for (const RawObject& object : raw) {
    HMODULE base = BaseOf(object.inside);
    if (base == nullptr) continue;  // unloaded meanwhile
    if (base == program) {
      objects.push_back({ProgramPath(), base, true});
    } else if (!object.name.empty()) {
      objects.push_back({object.name, base, false});
    }
  }
  return objects;
}

std::optional<LoadedObject> FindLoaded(HMODULE base) {
  for (LoadedObject& object : LoadedObjects()) {
    if (object.base == base) return std::move(object);
  }
  return std::nullopt;
}

std::optional<LoadedObject> FindLoadedByFileName(std::string_view fileName) {
  for (LoadedObject& object : LoadedObjects()) {
    if (SameName(FileNameOf(object.path), fileName)) return std::move(object);
  }
  return std::nullopt;
}

std::optional<LoadedObject> FindLoadedByPath(const std::string& absolutePath) {
  for (LoadedObject& object : LoadedObjects()) {
    if (AbsolutePath(object.path) == absolutePath) return std::move(object);
  }
  return std::nullopt;
}

HMODULE BaseOfHandle(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
  return BaseOf(map->l_ld);
}

// A file named like a module in a folder: its exact name, else one that
// differs only in case.
std::optional<std::string> ResolvePathWithFolder(const std::string& path) {
  std::optional<std::string> found =
      FindInDirectory(DirectoryOf(path), WithDefaultExtension(FileNameOf(path)));
  if (!found) return std::nullopt;
  return AbsolutePath(*found);
}

// ------------------------------------------------------------ loading

// Under the loader lock, like every function below that touches the
// dynamic linker or the table of modules loaded by us.
HMODULE LoadResolved(const std::string& path, bool isProgram) {
  // A damaged or foreign file is refused before the dynamic linker maps it.
  if (!isProgram) {
    DWORD check = vireo::win32::modules::CheckModuleFile(path.c_str());
    if (check != ERROR_SUCCESS) {
      SetLastError(check);
      return nullptr;
    }
  }
  // The program cannot be dlopen'ed by path (it is a PIE); its handle is
  // the global one.
  void* handle =
      isProgram ? dlopen(nullptr, RTLD_NOW) : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  HMODULE base = BaseOfHandle(handle);
  if (base == nullptr) {
    dlclose(handle);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  LoaderState& state = State();
  bool attachFailed = false;
  {
    std::lock_guard lock(state.attachMutex);
    auto attach = state.attachResults.find(base);
    attachFailed = attach != state.attachResults.end() && !attach->second;
  }
  if (attachFailed) {
    // Unloading runs DllMain(DLL_PROCESS_DETACH), as Windows does after a
    // failed attach.
    dlclose(handle);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  LoadedByUs& entry = state.loaded[base];
  entry.handle = handle;
  ++entry.loadCount;
  return base;
}

// A handle for dlsym on `module`, and whether the caller must close it.
struct SymbolScope {
  void* handle = nullptr;
  bool owned = false;
};

SymbolScope ScopeOf(HMODULE module) {
  LoaderState& state = State();
  auto entry = state.loaded.find(module);
  if (entry != state.loaded.end()) return {entry->second.handle, false};
  std::optional<LoadedObject> object = FindLoaded(module);
  if (!object) return {};
  void* handle = object->isProgram ? dlopen(nullptr, RTLD_NOW)
                                   : dlopen(object->path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  return {handle, handle != nullptr};
}

// `symbol` as exported by `module` itself; dlsym would also answer with a
// symbol of one of the module's dependencies.
void* OwnSymbol(void* handle, HMODULE module, const char* symbol) {
  void* address = dlsym(handle, symbol);
  if (address == nullptr || BaseOf(address) != module) return nullptr;
  return address;
}

constexpr char kTwainManagerName[] = "twain_32.dll";

// The first object in the process that exports DSM_Entry itself.
std::optional<LoadedObject> FindLoadedTwainManager() {
  for (LoadedObject& object : LoadedObjects()) {
    void* handle = object.isProgram ? dlopen(nullptr, RTLD_NOW)
                                    : dlopen(object.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) continue;
    bool exports = OwnSymbol(handle, object.base, "DSM_Entry") != nullptr;
    dlclose(handle);
    if (exports) return std::move(object);
  }
  return std::nullopt;
}

const vireo::win32::OrdinalExport* FindOrdinalExport(void* handle, HMODULE module, WORD ordinal,
                                                     const char* name) {
  auto* table = static_cast<const vireo::win32::OrdinalExport*>(
      OwnSymbol(handle, module, vireo::win32::kOrdinalExportsSymbol));
  if (table == nullptr) return nullptr;
  for (const vireo::win32::OrdinalExport* entry = table; entry->ordinal != 0; ++entry) {
    if (name == nullptr ? entry->ordinal == ordinal
                        : (entry->name != nullptr && std::strcmp(entry->name, name) == 0)) {
      return entry;
    }
  }
  return nullptr;
}

}  // namespace

namespace vireo::win32 {

namespace modules {

HMODULE ProgramInstance() {
  std::lock_guard lock(State().loaderLock);
  return ProgramBase();
}

}  // namespace modules

void NoteModuleAttached(HINSTANCE instance, BOOL attachResult) {
  if (instance == nullptr) return;
  LoaderState& state = State();
  std::lock_guard lock(state.attachMutex);
  state.attachResults[instance] = attachResult;
}

void NoteModuleDetached(HINSTANCE instance) {
  if (instance == nullptr) return;
  {
    LoaderState& state = State();
    std::lock_guard lock(state.attachMutex);
    state.attachResults.erase(instance);
  }
  resources::DropModuleResources(instance);
}

}  // namespace vireo::win32

extern "C" {

// Search order: a module already loaded under that file name, the program's
// folder, the platform's module folder. Never the current directory: a
// name with a folder in it ('/' or '\') is used as given.
HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string request = WithForwardSlashes(fileName);
  if (request.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard lock(State().loaderLock);
  if (request.find('/') != std::string::npos) {
    std::optional<std::string> path = ResolvePathWithFolder(request);
    if (!path) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    std::optional<LoadedObject> program = FindLoaded(ProgramBase());
    return LoadResolved(*path, program && program->path == *path);
  }

  std::string name = WithDefaultExtension(request);
  if (std::optional<LoadedObject> loaded = FindLoadedByFileName(name)) {
    return LoadResolved(loaded->isProgram ? loaded->path : AbsolutePath(loaded->path),
                        loaded->isProgram);
  }
  // "twain_32.dll" is the TWAIN manager of the process, whatever its file
  // is called: a data source asks for it by that name to reach the manager
  // that loaded it, which on this platform may be another one than ours.
  if (SameName(name, kTwainManagerName)) {
    if (std::optional<LoadedObject> manager = FindLoadedTwainManager()) {
      return LoadResolved(manager->isProgram ? manager->path : AbsolutePath(manager->path),
                          manager->isProgram);
    }
  }
  for (const std::string& directory : {DirectoryOf(ProgramPath()), PlatformModuleDirectory()}) {
    if (std::optional<std::string> path = FindInDirectory(directory, name)) {
      return LoadResolved(AbsolutePath(*path), false);
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  LoaderState& state = State();
  std::lock_guard lock(state.loaderLock);
  auto entry = state.loaded.find(module);
  if (module == nullptr || entry == state.loaded.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  void* handle = entry->second.handle;
  if (--entry->second.loadCount == 0) state.loaded.erase(entry);
  dlclose(handle);
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  std::lock_guard lock(State().loaderLock);
  if (module == nullptr) module = ProgramBase();
  if (procName == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  SymbolScope scope = ScopeOf(module);
  if (scope.handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* address = nullptr;
  if (IS_INTRESOURCE(procName)) {
    WORD ordinal = LOWORD(procName);
    if (ordinal != 0) {
      if (auto* entry = FindOrdinalExport(scope.handle, module, ordinal, nullptr)) {
        address = reinterpret_cast<void*>(entry->proc);
      }
    }
  } else {
    address = OwnSymbol(scope.handle, module, procName);
    if (address == nullptr) {
      if (auto* entry = FindOrdinalExport(scope.handle, module, 0, procName)) {
        address = reinterpret_cast<void*>(entry->proc);
      }
    }
  }
  if (scope.owned) dlclose(scope.handle);
  if (address == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(address);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
  std::lock_guard lock(State().loaderLock);
  if (moduleName == nullptr) return ProgramBase();
  std::string request = WithForwardSlashes(moduleName);
  std::optional<LoadedObject> object;
  if (request.find('/') != std::string::npos) {
    if (std::optional<std::string> path = ResolvePathWithFolder(request)) {
      object = FindLoadedByPath(*path);
    }
  } else if (!request.empty()) {
    object = FindLoadedByFileName(WithDefaultExtension(request));
  }
  if (!object) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return object->base;
}

// The POSIX path of the module. A buffer too small receives as much as fits
// and a NUL; the result is then `size` and the error
// ERROR_INSUFFICIENT_BUFFER, as on Windows.
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  std::unique_lock lock(State().loaderLock);
  std::string path;
  if (module == nullptr) {
    path = ProgramPath();
  } else if (std::optional<LoadedObject> object = FindLoaded(module)) {
    path = object->isProgram ? object->path : AbsolutePath(object->path);
  }
  lock.unlock();
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (fileName == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() < size) {
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
  }
  std::memcpy(fileName, path.data(), size - 1);
  fileName[size - 1] = '\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

}  // extern "C"
