// The demo run without a window: start the camera, play for a while, snap,
// say what happened. `ARVCAMDEMO --snap 3 --format png` plays three seconds
// and leaves one PNG snapshot in the program's folder.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

struct HeadlessOptions {
  int seconds = 3;       // play this long before the first snapshot
  BYTE typeMask = 0x08;  // PNG
  int previewMode = 2;   // 640 × 480
  int captureMode = -1;  // -1: the preview's
  int count = 1;         // snapshots, one after the other
  std::string folder;    // empty: the program's folder
};

// Reads the command line. Returns 1 when it asks for a headless run (options
// filled), 0 when it does not (--snap absent), -1 on a mistake (message in
// `error`).
int ParseHeadlessOptions(int argc, char** argv, HeadlessOptions* options, std::string* error);

// The usage text.
const char* HeadlessUsage();

// Runs it, printing progress to `out`. Exit codes: 0 done, 1 no camera or
// the camera failed, 3 another instance runs.
int RunHeadless(const HeadlessOptions& options, std::FILE* out);
