/*
 * Builds snapshot base paths: the running program's folder, taken from its module path, joined to
 * a name of P plus two-digit month, day, hour, minute and second.
 */
#include "demo/snapshot_name.h"

#include <windows.h>

#include <cstdio>

std::string ProgramFolder() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
  std::string folder(path, length < MAX_PATH ? length : MAX_PATH);
  const size_t cut = folder.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
}

std::string SnapshotBasePath(const std::string& folder, const SYSTEMTIME& time) {
  char name[32];
  // Each field modulo 100 prints as exactly two digits, so 3 May 14:07:09 gives P0503140709.
  std::snprintf(name, sizeof name, "P%02u%02u%02u%02u%02u", time.wMonth % 100u, time.wDay % 100u,
                time.wHour % 100u, time.wMinute % 100u, time.wSecond % 100u);
  return folder + name;
}
