// The TWAIN data source manager. Data sources are the "*.ds" modules in the
// platform root's "twain_32" folder and its subfolders (one folder per
// maker, as installers lay them out). A source is loaded when the manager
// first looks at it and stays loaded until the last application closes the
// manager, so its state (its capability values) survives closing and
// reopening it in one process.
//
// Every request runs on the calling application's thread; sources call back
// (DAT_NULL) from inside their own DS_Entry or from their dialog procedures
// on that thread, so the manager is re-entrant: it holds its lock only
// around its own bookkeeping, never across a call into a source or an
// application.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "twain.h"
#include "vireo/testing/platform_testing.h"

namespace {

template <typename T>
T Load(const void* from) {
  T value;
  std::memcpy(&value, from, sizeof value);
  return value;
}

template <typename T>
void Store(void* to, const T& value) {
  std::memcpy(to, &value, sizeof value);
}

struct Source {
  std::string path;
  HMODULE module = NULL;
  DSENTRYPROC entry = nullptr;
  TW_IDENTITY identity{};     // Id non-zero while open
  TW_UINT32 application = 0;  // the application that has it open
  TW_CALLBACKPROC callback = nullptr;
  std::deque<TW_UINT16> queued;  // notifications without a callback
};

struct Application {
  TW_IDENTITY identity{};
  HWND window = NULL;
  size_t cursor = 0;  // GETNEXT position
};

struct Manager {
  std::recursive_mutex lock;
  std::list<Source> sources;  // stable addresses
  bool scanned = false;
  std::list<Application> applications;
  TW_UINT32 nextId = 1;
  TW_UINT16 conditionCode = TWCC_SUCCESS;
};

// Lives as long as the module: an application may unload the manager and
// load it again.
Manager& State() {
  static Manager manager;
  return manager;
}

bool EndsWithDs(const std::string& name) {
  if (name.size() < 3) return false;
  std::string tail = name.substr(name.size() - 3);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return tail == ".ds";
}

// The "*.ds" files of the sources folder and of its direct subfolders, in
// name order.
std::vector<std::string> SourceFiles() {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  const fs::path folder = fs::path(vireo::testing::PlatformRoot()) / "twain_32";
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it.depth() > 1) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(error) && EndsWithDs(it->path().filename().string())) {
      files.push_back(it->path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Loads every source not yet known and asks it who it is. Sources that do
// not load or do not answer are left out. Under the lock: loading runs the
// module's DllMain, which does not call back into the manager.
void ScanSources(Manager& manager) {
  if (manager.scanned) return;
  manager.scanned = true;
  for (const std::string& path : SourceFiles()) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == NULL) continue;
    auto entry = reinterpret_cast<DSENTRYPROC>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DS_Entry")));
    TW_IDENTITY identity{};
    if (entry == nullptr ||
        entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity) != TWRC_SUCCESS) {
      FreeLibrary(module);
      continue;
    }
    identity.Id = 0;
    Source source;
    source.path = path;
    source.module = module;
    source.entry = entry;
    source.identity = identity;
    manager.sources.push_back(std::move(source));
  }
}

void UnloadSources(Manager& manager) {
  for (Source& source : manager.sources) FreeLibrary(source.module);
  manager.sources.clear();
  manager.scanned = false;
}

Application* FindApplication(Manager& manager, const TW_IDENTITY* origin) {
  if (origin == nullptr) return nullptr;
  const TW_UINT32 id = Load<TW_UINT32>(origin);
  for (Application& application : manager.applications) {
    if (id != 0 && application.identity.Id == id) return &application;
  }
  return nullptr;
}

Source* FindOpenSource(Manager& manager, TW_UINT32 id) {
  for (Source& source : manager.sources) {
    if (id != 0 && source.identity.Id == id) return &source;
  }
  return nullptr;
}

bool SameText(const char* a, const char* b) {
  return std::strncmp(a, b, sizeof(TW_STR32)) == 0;
}

// The source an application names in an identity: by ProductName (and the
// maker and family when given); an empty name means the default source.
Source* FindNamedSource(Manager& manager, const TW_IDENTITY& wanted) {
  if (wanted.ProductName[0] == '\0') {
    return manager.sources.empty() ? nullptr : &manager.sources.front();
  }
  for (Source& source : manager.sources) {
    const TW_IDENTITY& id = source.identity;
    if (!SameText(id.ProductName, wanted.ProductName)) continue;
    if (wanted.Manufacturer[0] != '\0' && !SameText(id.Manufacturer, wanted.Manufacturer)) {
      continue;
    }
    if (wanted.ProductFamily[0] != '\0' && !SameText(id.ProductFamily, wanted.ProductFamily)) {
      continue;
    }
    return &source;
  }
  return nullptr;
}

TW_UINT16 Fail(Manager& manager, TW_UINT16 conditionCode) {
  manager.conditionCode = conditionCode;
  return TWRC_FAILURE;
}

TW_UINT16 Parent(Manager& manager, pTW_IDENTITY origin, TW_UINT16 msg, TW_MEMREF data) {
  std::lock_guard hold(manager.lock);
  switch (msg) {
    case MSG_OPENDSM: {
      if (FindApplication(manager, origin) != nullptr) return Fail(manager, TWCC_SEQERROR);
      Application application;
      application.identity = Load<TW_IDENTITY>(origin);
      application.identity.Id = manager.nextId++;
      if (data != nullptr) application.window = Load<HWND>(data);
      Store<TW_UINT32>(origin, application.identity.Id);
      manager.applications.push_back(application);
      manager.conditionCode = TWCC_SUCCESS;
      return TWRC_SUCCESS;
    }
    case MSG_CLOSEDSM: {
      Application* application = FindApplication(manager, origin);
      if (application == nullptr) return Fail(manager, TWCC_SEQERROR);
      for (const Source& source : manager.sources) {
        if (source.application == application->identity.Id) return Fail(manager, TWCC_SEQERROR);
      }
      manager.applications.remove_if([&](const Application& a) { return &a == application; });
      if (manager.applications.empty()) UnloadSources(manager);
      return TWRC_SUCCESS;
    }
    default:
      return Fail(manager, TWCC_BADPROTOCOL);
  }
}

TW_UINT16 ManagerIdentity(Manager& manager, pTW_IDENTITY origin, TW_UINT16 msg, TW_MEMREF data) {
  std::unique_lock hold(manager.lock);
  Application* application = FindApplication(manager, origin);
  if (application == nullptr) return Fail(manager, TWCC_SEQERROR);
  if (data == nullptr) return Fail(manager, TWCC_BADVALUE);
  ScanSources(manager);
  switch (msg) {
    case MSG_GETFIRST:
      application->cursor = 0;
      [[fallthrough]];
    case MSG_GETNEXT: {
      if (application->cursor >= manager.sources.size()) return TWRC_ENDOFLIST;
      auto it = std::next(manager.sources.begin(), static_cast<long>(application->cursor++));
      Store(data, it->identity);
      return TWRC_SUCCESS;
    }
    case MSG_GETDEFAULT:
    case MSG_USERSELECT:
      // Nobody to ask on this platform: the user's choice is the default.
      if (manager.sources.empty()) return Fail(manager, TWCC_NODS);
      Store(data, manager.sources.front().identity);
      return TWRC_SUCCESS;
    case MSG_OPENDS: {
      Source* source = FindNamedSource(manager, Load<TW_IDENTITY>(data));
      if (source == nullptr) return Fail(manager, TWCC_NODS);
      if (source->identity.Id != 0) return Fail(manager, TWCC_MAXCONNECTIONS);
      TW_IDENTITY identity = source->identity;
      identity.Id = manager.nextId++;
      const TW_UINT32 applicationId = application->identity.Id;
      DSENTRYPROC entry = source->entry;
      source->identity.Id = identity.Id;
      source->application = applicationId;
      hold.unlock();
      const TW_UINT16 result = entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity);
      hold.lock();
      if (result != TWRC_SUCCESS) {
        source->identity.Id = 0;
        source->application = 0;
        manager.conditionCode = TWCC_SUCCESS;
        return result;
      }
      Store(data, identity);
      return TWRC_SUCCESS;
    }
    case MSG_CLOSEDS: {
      Source* source = FindOpenSource(manager, Load<TW_UINT32>(data));
      if (source == nullptr || source->application != application->identity.Id) {
        return Fail(manager, TWCC_BADDEST);
      }
      DSENTRYPROC entry = source->entry;
      hold.unlock();
      const TW_UINT16 result = entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, data);
      hold.lock();
      if (result == TWRC_SUCCESS) {
        source->identity.Id = 0;
        source->application = 0;
        source->callback = nullptr;
        source->queued.clear();
      }
      return result;
    }
    default:
      return Fail(manager, TWCC_BADPROTOCOL);
  }
}

// A source's notification for its application.
TW_UINT16 SourceNotification(Manager& manager, pTW_IDENTITY origin, pTW_IDENTITY dest,
                             TW_UINT16 msg) {
  std::unique_lock hold(manager.lock);
  Source* source = FindOpenSource(manager, Load<TW_UINT32>(origin));
  if (source == nullptr) return Fail(manager, TWCC_BADPROTOCOL);
  if (source->callback != nullptr) {
    TW_CALLBACKPROC callback = source->callback;
    TW_IDENTITY application{};
    for (const Application& a : manager.applications) {
      if (a.identity.Id == source->application) application = a.identity;
    }
    hold.unlock();
    callback(origin, dest != nullptr ? dest : &application, DG_CONTROL, DAT_NULL, msg, nullptr);
    return TWRC_SUCCESS;
  }
  // Kept for the application's next MSG_PROCESSEVENT to this source. An
  // application waiting in GetMessage would not call that until some other
  // message came, so an empty message to the window it gave at MSG_OPENDSM
  // wakes its loop.
  source->queued.push_back(msg);
  HWND window = NULL;
  for (const Application& a : manager.applications) {
    if (a.identity.Id == source->application) window = a.window;
  }
  hold.unlock();
  if (window != NULL) PostMessageA(window, WM_NULL, 0, 0);
  return TWRC_SUCCESS;
}

TW_UINT16 Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT,
                TW_UINT16 MSG, TW_MEMREF pData) {
  Manager& manager = State();
  if (pOrigin == nullptr) return TWRC_FAILURE;

  if (DG == DG_CONTROL && DAT == DAT_NULL) return SourceNotification(manager, pOrigin, pDest, MSG);
  if (pDest == nullptr) {
    if (DG == DG_CONTROL && DAT == DAT_PARENT) return Parent(manager, pOrigin, MSG, pData);
    if (DG == DG_CONTROL && DAT == DAT_IDENTITY) {
      return ManagerIdentity(manager, pOrigin, MSG, pData);
    }
    if (DG == DG_CONTROL && DAT == DAT_STATUS && MSG == MSG_GET) {
      std::lock_guard hold(manager.lock);
      if (pData == nullptr) return TWRC_FAILURE;
      TW_STATUS status = Load<TW_STATUS>(pData);
      status.ConditionCode = manager.conditionCode;
      Store(pData, status);
      manager.conditionCode = TWCC_SUCCESS;
      return TWRC_SUCCESS;
    }
    std::lock_guard hold(manager.lock);
    return Fail(manager, TWCC_BADPROTOCOL);
  }

  std::unique_lock hold(manager.lock);
  Application* application = FindApplication(manager, pOrigin);
  Source* source = FindOpenSource(manager, Load<TW_UINT32>(pDest));
  if (application == nullptr) return Fail(manager, TWCC_SEQERROR);
  if (source == nullptr || source->application != application->identity.Id) {
    return Fail(manager, TWCC_BADDEST);
  }
  if (DG == DG_CONTROL && DAT == DAT_CALLBACK) {
    if (MSG != MSG_REGISTER_CALLBACK || pData == nullptr) return Fail(manager, TWCC_BADPROTOCOL);
    source->callback = reinterpret_cast<TW_CALLBACKPROC>(Load<TW_CALLBACK>(pData).CallBackProc);
    return TWRC_SUCCESS;
  }
  DSENTRYPROC entry = source->entry;
  const TW_UINT32 sourceId = source->identity.Id;
  hold.unlock();
  TW_UINT16 result = entry(pOrigin, DG, DAT, MSG, pData);
  if (MSG == MSG_PROCESSEVENT && pData != nullptr) {
    hold.lock();
    // The source may have been closed meanwhile; look it up again.
    Source* still = FindOpenSource(manager, sourceId);
    if (still != nullptr && !still->queued.empty()) {
      TW_EVENT event = Load<TW_EVENT>(pData);
      event.TWMessage = still->queued.front();
      still->queued.pop_front();
      Store(pData, event);
      result = TWRC_DSEVENT;
    }
  }
  return result;
}

}  // namespace

extern "C" TW_UINT16 DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG,
                               TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
  return Entry(pOrigin, pDest, DG, DAT, MSG, pData);
}
