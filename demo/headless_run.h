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
  int previewMode = -1;  // -1: 640 × 480 without a window, the camera library's with one
  int captureMode = -1;  // -1: the preview's (with a window and no --preview: the library's)
  int count = 1;         // snapshots, one after the other
  std::string folder;    // empty: the program's folder
  bool play = false;     // the window: press Play as it opens
  bool setup = false;    // the window: then press Setup (with play)
};

// Reads the command line. Returns 1 when it asks for a headless run (options
// filled), 0 when it asks for the window (--snap absent; --dir, --play, --setup
// apply), -1 on a mistake (message in `error`).
int ParseHeadlessOptions(int argc, char** argv, HeadlessOptions* options, std::string* error);

// The usage text.
const char* HeadlessUsage();

// Runs it, printing progress to `out`. Exit codes: 0 done, 1 no camera or
// the camera failed, 3 another instance runs.
int RunHeadless(const HeadlessOptions& options, std::FILE* out);
