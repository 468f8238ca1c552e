// ARVCAMDEMO's entry point. With --snap it runs without a window (see
// headless_run.h).
#include <windows.h>

#include <cstdio>
#include <string>

#include "demo/camsdk_imports.h"
#include "demo/headless_run.h"

// Console entry with the same library check and option parsing as CDemoApp::InitInstance. With no
// window to fall back on, a command line that asks for no headless run (parsed 0) prints usage and
// returns 2.
int main(int argc, char** argv) {
  char missing[128] = {};
  if (!LoadCamSdk(missing, sizeof missing)) {
    std::fprintf(stderr, "ARVCAMDEMO cannot start: %s is missing\n", missing);
    return 4;
  }
  HeadlessOptions options;
  std::string error;
  const int parsed = ParseHeadlessOptions(argc, argv, &options, &error);
  if (parsed < 0) {
    std::fprintf(stderr, "%s\n%s", error.c_str(), HeadlessUsage());
    return 2;
  }
  if (parsed == 0) {
    std::fprintf(stderr, "%s", HeadlessUsage());
    return 2;
  }
  return RunHeadless(options, stdout);
}
