// regsvr: registers (DllRegisterServer) or unregisters (DllUnregisterServer)
// an in-process COM server module in the platform's registry, as regsvr32
// does: COM initialised, the module loaded, the export called.
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "tool_messages.h"
#include "vireo/testing/platform_testing.h"

namespace {

typedef HRESULT(STDAPICALLTYPE* RegistrationProc)();

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "Usage: regsvr [/u] [/s] MODULE\n"
               "Registers an in-process COM server module (calls its DllRegisterServer) in the\n"
               "platform's registry ($VIREO_PLATFORM_ROOT).\n"
               "\n"
               "  /u, -u   unregister instead (DllUnregisterServer)\n"
               "  /s, -s   silent: print nothing on success\n"
               "  /?, -h, --help   show this text\n");
}

bool IsOption(const std::string& arg, char letter) {
  return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') &&
         (arg[1] == letter || arg[1] == letter - 'a' + 'A');
}

// Why a module could not be loaded, in words, for the errors a loader gives
// (NULL: the system's own message says it best).
const char* LoadFailureText(DWORD error) {
  switch (error) {
    case ERROR_BAD_EXE_FORMAT:
      return "it is not a valid module for this system (damaged, truncated or built for "
             "another machine)";
    case ERROR_ACCESS_DENIED:
      return "it cannot be read (access denied)";
    case ERROR_DLL_INIT_FAILED:
      return "its initialisation (DllMain) failed";
    default:
      return NULL;
  }
}

// Why a registration export failed, where the cause is the registry itself.
std::string RegistrationFailureText() {
  if (!vireo::testing::RegistryIsReadOnly()) return "";
  return ": the registry is read-only for this user (its store in " +
         vireo::testing::PlatformRoot() + " cannot be written)";
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  bool silent = false;
  std::string module;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "/?" || arg == "-h" || arg == "--help") {
      PrintUsage(stdout);
      return 0;
    }
    if (IsOption(arg, 'u')) {
      unregister = true;
    } else if (IsOption(arg, 's')) {
      silent = true;
    } else if (module.empty() && !arg.empty() && arg[0] != '-' &&
               !(arg.size() == 2 && arg[0] == '/')) {
      module = arg;
    } else {
      std::fprintf(stderr, "regsvr: unexpected argument '%s' (see --help)\n", arg.c_str());
      return 2;
    }
  }
  if (module.empty()) {
    PrintUsage(stderr);
    return 2;
  }

  const char* exportName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  // A registry that cannot be read is named before the module touches it.
  const std::string registry = vireo::tools::CheckRegistryReadable();
  if (!registry.empty()) {
    std::fprintf(stderr, "regsvr: %s\n", registry.c_str());
    return 3;
  }
  HRESULT hr = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) {
    std::fprintf(stderr, "regsvr: COM could not be initialised: %s\n",
                 vireo::tools::HresultMessage(hr).c_str());
    return 3;
  }
  int status = 0;
  HMODULE library = LoadLibraryA(module.c_str());
  if (library == NULL) {
    const DWORD error = GetLastError();
    const char* why = LoadFailureText(error);
    std::fprintf(stderr, "regsvr: the module %s could not be loaded: %s (error %u)\n",
                 module.c_str(), why != NULL ? why : vireo::tools::Win32Message(error).c_str(),
                 static_cast<unsigned>(error));
    status = 3;
  } else {
    RegistrationProc proc = reinterpret_cast<RegistrationProc>(GetProcAddress(library, exportName));
    if (proc == NULL) {
      std::fprintf(stderr, "regsvr: %s was loaded, but its entry point %s was not found\n",
                   module.c_str(), exportName);
      status = 4;
    } else {
      hr = proc();
      if (FAILED(hr)) {
        // A failure of the registry's store itself names the database.
        const std::string store = vireo::tools::CheckRegistryReadable();
        std::fprintf(stderr, "regsvr: %s in %s failed: %s%s\n", exportName, module.c_str(),
                     vireo::tools::HresultMessage(hr).c_str(), RegistrationFailureText().c_str());
        if (!store.empty()) std::fprintf(stderr, "regsvr: %s\n", store.c_str());
        status = 5;
      } else if (!silent) {
        std::printf("%s in %s succeeded.\n", exportName, module.c_str());
      }
    }
    FreeLibrary(library);
  }
  CoUninitialize();
  return status;
}
