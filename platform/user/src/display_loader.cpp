// Choosing the display: headless, or the Qt back end loaded from its own
// library so that the window layer and everything linking it stay free of Qt.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "user_internal.h"

namespace vireo::user {

namespace {

using CreateBackendFunction = DisplayBackend* (*)();

// loadMutex guards qtBackend so that concurrent calls from ChooseDisplayOnce and UseQtDisplay
// never create a second back end once one exists.
std::mutex loadMutex;
DisplayBackend* qtBackend = nullptr;  // lives until the process ends

// A screen counts as present only when DISPLAY or WAYLAND_DISPLAY is set to a non-empty value; an
// empty variable counts as unset.
bool HaveScreen() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// The folder holding this library, where libvireo_user_qt.so sits too.
std::string LibraryDirectory() {
  Dl_info info{};
  // dladdr on this function's own address yields the path of the shared object that contains it;
  // if that fails, or the path has no slash, the current directory "." is used.
  if (dladdr(reinterpret_cast<void*>(&LibraryDirectory), &info) == 0 ||
      info.dli_fname == nullptr) {
    return ".";
  }
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

DisplayBackend* LoadQtBackend() {
  std::lock_guard lock(loadMutex);
  if (qtBackend != nullptr) return qtBackend;
  // With no screen, Qt is pointed at its offscreen platform before the library is loaded and its
  // factory runs; the final 0 keeps any QT_QPA_PLATFORM the user already set.
  if (!HaveScreen()) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::string path = LibraryDirectory() + "/libvireo_user_qt.so";
  // RTLD_NOW resolves every symbol at load time, so a missing Qt dependency fails here and is
  // reported, instead of failing later.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "vireo: the Qt display is not available (%s); windows stay hidden\n",
                 dlerror());
    return nullptr;
  }
  auto create =
      reinterpret_cast<CreateBackendFunction>(dlsym(library, "VireoCreateQtDisplayBackend"));
  if (create == nullptr) return nullptr;
  // A null result leaves qtBackend null, so a later call loads and tries again.
  qtBackend = create();
  return qtBackend;
}

}  // namespace

void ChooseDisplayOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* choice = std::getenv("VIREO_DISPLAY");
    // A non-empty VIREO_DISPLAY decides on its own: only "qt" selects Qt, and any other value
    // stays headless. When it is unset or empty, the choice follows HaveScreen.
    bool qt = choice != nullptr && *choice != '\0' ? std::strcmp(choice, "qt") == 0 : HaveScreen();
    if (!qt) return;
    if (DisplayBackend* backend = LoadQtBackend()) InstallDisplayBackend(backend);
  });
}

DisplayBackend* CurrentDisplayBackend() {
  return Backend();
}

DisplayBackend* UseQtDisplay() {
  // Running the one-time choice first means it cannot run later and replace what is installed
  // here. The back end is installed only when it differs from the current one.
  ChooseDisplayOnce();
  DisplayBackend* backend = LoadQtBackend();
  if (backend != nullptr && Backend() != backend) InstallDisplayBackend(backend);
  return backend;
}

bool SaveWindowScreenshot(HWND window, const std::string& path) {
  DisplayBackend* backend = Backend();
  // Headless, with no back end, this always gives false.
  return backend != nullptr && backend->SaveScreenshot(window, path);
}

}  // namespace vireo::user
