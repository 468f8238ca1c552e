// Class lookup and creation: built-in classes, then in-process servers
// registered under HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, loaded
// with LoadLibraryA and asked for their class objects with
// DllGetClassObject. Modules loaded this way stay loaded until
// CoFreeUnusedLibraries finds them unused (DllCanUnloadNow).
#include <dlfcn.h>
#include <objbase.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "com_internal.h"
#include "vireo/com/builtin_classes.h"

namespace {

// Orders GUIDs by their raw bytes so they can key a std::map. The order has no meaning, but it is
// total and consistent, which is all lookup needs.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const {
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
  }
};

// Process-wide state shared by lookup, registration and unloading. librariesLoaded makes the
// built-in library scan run once.
struct Registry {
  std::mutex lock;
  std::map<GUID, vireo::com::BuiltinCreateFunction, GuidLess> builtins;  // under lock
  // Server modules COM loaded, by InprocServer32 path; one LoadLibraryA
  // reference each.
  std::map<std::string, HMODULE> servers;  // under lock
  std::once_flag librariesLoaded;
};

Registry& State() {
  // Never destroyed: modules may create objects while the process exits.
  static auto* registry = new Registry;
  return *registry;
}

// Finds the folder of the shared object holding this code by asking dladdr about one of its own
// functions. For example, "/opt/lib/libcom.so" gives "/opt/lib". It returns empty when dladdr
// fails and "." when the file name has no slash.
std::string ThisLibraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&ThisLibraryFolder), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  std::string path = info.dli_fname;
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Loads the built-in class libraries first, since their initialisers register the classes. Returns
// null when the CLSID has no built-in entry, and both callers then fall back to the registered
// server.
vireo::com::BuiltinCreateFunction FindBuiltin(REFCLSID clsid) {
  vireo::com::LoadBuiltinClassLibraries();
  Registry& registry = State();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto found = registry.builtins.find(clsid);
  return found == registry.builtins.end() ? nullptr : found->second;
}

// The class object of a built-in class.
class BuiltinFactory final : public IClassFactory {
 public:
  // The object starts with one reference, owned by whoever called new. CoGetClassObject hands out
  // a second one through QueryInterface and then drops this first one.
  explicit BuiltinFactory(vireo::com::BuiltinCreateFunction create) : create_(create) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
  // Deletes the object when the count reaches zero, and returns the count after the decrement.
  STDMETHODIMP_(ULONG) Release() override {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    // With an outer object, only IUnknown may be requested, so any other interface is refused
    // before create_ runs.
    if (pUnkOuter != nullptr && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    return create_(pUnkOuter, riid, ppvObject);
  }
  // Built-in classes live in this module, so locking the server has nothing to keep loaded and
  // always succeeds.
  STDMETHODIMP LockServer(BOOL /*fLock*/) override { return S_OK; }

 private:
  vireo::com::BuiltinCreateFunction create_;
  volatile LONG refs_ = 1;
};

// The InprocServer32 path registered for the class, or empty.
std::string RegisteredServerPath(REFCLSID clsid) {
  // 40 characters hold the 38-character braced text plus its terminator. The loop below narrows
  // each OLECHAR to char, since the text is hex digits, braces and hyphens.
  OLECHAR wide[40];
  StringFromGUID2(clsid, wide, 40);
  std::string key = "CLSID\\";
  for (int i = 0; wide[i] != L'\0'; ++i) key += static_cast<char>(wide[i]);
  key += "\\InprocServer32";
  HKEY server = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &server) != ERROR_SUCCESS)
    return {};
  std::string path;
  DWORD type = 0;
  DWORD size = 0;
  // This first query passes no buffer, so it only fetches the value's type and size. Only string
  // types with a nonzero size are read.
  if (RegQueryValueExA(server, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
    // The extra zero byte keeps the text terminated even if the stored value has no NUL of its
    // own.
    std::vector<char> value(size + 1, '\0');
    if (RegQueryValueExA(server, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                         &size) == ERROR_SUCCESS) {
      path = value.data();
    }
  }
  RegCloseKey(server);
  return path;
}

// The module for `path`, loaded once by COM; on failure the HRESULT.
HRESULT ServerModule(const std::string& path, HMODULE* module) {
  Registry& registry = State();
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    auto found = registry.servers.find(path);
    if (found != registry.servers.end()) {
      *module = found->second;
      return S_OK;
    }
  }
  // Loading runs the module's DllMain, which may use COM: not under the lock.
  HMODULE loaded = LoadLibraryA(path.c_str());
  if (loaded == nullptr) {
    DWORD error = GetLastError();
    // A failed load that reports no error code becomes CO_E_DLLNOTFOUND.
    return error != 0 ? HRESULT_FROM_WIN32(error) : CO_E_DLLNOTFOUND;
  }
  bool extraReference = false;
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    auto inserted = registry.servers.emplace(path, loaded);
    // The insertion fails when another caller inserted the same path between the two locked
    // sections. This thread's load is then a second reference, and it is freed so that each path
    // keeps one reference.
    extraReference = !inserted.second;
  }
  if (extraReference) FreeLibrary(loaded);  // another thread loaded it meanwhile
  *module = loaded;
  return S_OK;
}

// An export found by GetProcAddress, as the function type it has.
template <typename Function>
Function Export(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Resolves the registry path, then the module, then the export. A missing registration gives
// REGDB_E_CLASSNOTREG and a missing export gives CO_E_ERRORINDLL. Otherwise it returns what
// DllGetClassObject returns, and the module stays loaded in every case.
HRESULT ServerClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  std::string path = RegisteredServerPath(rclsid);
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  HMODULE module = nullptr;
  HRESULT hr = ServerModule(path, &module);
  if (FAILED(hr)) return hr;
  auto getClassObject = Export<LPFNGETCLASSOBJECT>(module, "DllGetClassObject");
  if (getClassObject == nullptr) return CO_E_ERRORINDLL;
  return getClassObject(rclsid, riid, ppv);
}

// For example, CLSCTX_LOCAL_SERVER alone is rejected, while CLSCTX_LOCAL_SERVER |
// CLSCTX_INPROC_SERVER is accepted.
bool InProcess(DWORD context) {
  return (context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) != 0;
}

}  // namespace

namespace vireo::com {

void RegisterBuiltinClass(REFCLSID clsid, BuiltinCreateFunction create) {
  Registry& registry = State();
  std::lock_guard<std::mutex> guard(registry.lock);
  // Registering the same CLSID again replaces the earlier create function.
  registry.builtins[clsid] = create;
}

void UnregisterBuiltinClass(REFCLSID clsid) {
  Registry& registry = State();
  std::lock_guard<std::mutex> guard(registry.lock);
  // Erasing a CLSID that is not registered does nothing.
  registry.builtins.erase(clsid);
}

void LoadBuiltinClassLibraries() {
  // Concurrent first lookups scan the folder only once, and every later call returns at once.
  std::call_once(State().librariesLoaded, [] {
    std::string folder = ThisLibraryFolder();
    for (const char* name : kBuiltinClassLibraries) {
      std::string path = folder + "/" + name;
      struct stat info {};
      // Libraries that are absent from the folder are skipped without trying dlopen.
      if (stat(path.c_str(), &info) != 0) continue;
      // Stays loaded for the life of the process; its static initialisers
      // register its classes.
      dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    }
  });
}

}  // namespace vireo::com

HRESULT STDAPICALLTYPE CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID /*pvReserved*/,
                                        REFIID riid, LPVOID* ppv) {
  // A null ppv gives E_INVALIDARG here, whereas CoCreateInstance returns E_POINTER for it.
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  // Checked before the context, so an uninitialised thread gets CO_E_NOTINITIALIZED whatever
  // context it asks for.
  if (!vireo::com::ThreadInitialised()) return CO_E_NOTINITIALIZED;
  if (!InProcess(dwClsContext)) return REGDB_E_CLASSNOTREG;
  if (vireo::com::BuiltinCreateFunction create = FindBuiltin(rclsid)) {
    auto* factory = new (std::nothrow) BuiltinFactory(create);
    if (factory == nullptr) return E_OUTOFMEMORY;
    // QueryInterface adds the caller's reference. Releasing the first reference then leaves *ppv
    // as the only owner, or deletes the factory when riid was refused.
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
  }
  return ServerClassObject(rclsid, riid, ppv);
}

HRESULT STDAPICALLTYPE CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                        REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!vireo::com::ThreadInitialised()) return CO_E_NOTINITIALIZED;
  if (!InProcess(dwClsContext)) return REGDB_E_CLASSNOTREG;
  if (vireo::com::BuiltinCreateFunction create = FindBuiltin(rclsid)) {
    // Applies the same aggregation rule as BuiltinFactory::CreateInstance, directly, since no
    // factory object is created on this path.
    if (pUnkOuter != nullptr && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    HRESULT hr = create(pUnkOuter, riid, ppv);
    // A failed create leaves *ppv null whatever the create function wrote into it.
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
  }
  IClassFactory* factory = nullptr;
  // A registered server is asked for its class factory first. That factory reference is released
  // whether or not CreateInstance succeeds.
  HRESULT hr = ServerClassObject(rclsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

void STDAPICALLTYPE CoFreeUnusedLibraries(void) {
  Registry& registry = State();
  // Takes a copy under the lock, so each DllCanUnloadNow call runs without the registry lock held.
  std::vector<std::pair<std::string, HMODULE>> servers;
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    servers.assign(registry.servers.begin(), registry.servers.end());
  }
  for (const auto& [path, module] : servers) {
    auto canUnloadNow = Export<LPFNCANUNLOADNOW>(module, "DllCanUnloadNow");
    if (canUnloadNow == nullptr || canUnloadNow() != S_OK) continue;
    bool ours = false;
    {
      std::lock_guard<std::mutex> guard(registry.lock);
      auto found = registry.servers.find(path);
      // Erases the entry only if it still names the same module, so two concurrent calls free each
      // module only once.
      if (found != registry.servers.end() && found->second == module) {
        registry.servers.erase(found);
        ours = true;
      }
    }
    // Only the call that removed the entry drops the module's reference.
    if (ours) FreeLibrary(module);
  }
}
