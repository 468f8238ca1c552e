// Loads one module from a given working folder and prints the path it came
// from, or "error <code>". Usage: module_search_helper <folder> <module name>
#include <unistd.h>
#include <windows.h>

#include <iostream>

int main(int argc, char** argv) {
  if (argc != 3 || chdir(argv[1]) != 0) return 2;
  HMODULE module = LoadLibraryA(argv[2]);
  if (module == nullptr) {
    std::cout << "error " << GetLastError() << "\n";
    return 0;
  }
  char path[4096];
  if (GetModuleFileNameA(module, path, sizeof(path)) == 0) return 3;
  std::cout << path << "\n";
  return FreeLibrary(module) ? 0 : 4;
}
