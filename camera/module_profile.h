// What differs between the two modules that embed the camera core: the
// capture filter and the TWAIN data source.
#pragma once

#include <windows.h>

struct ModuleProfile {
  // The registry value the group's gain is loaded from. Both names are
  // written on every save, so either module loads what the other saved.
  LPCSTR gainValueName;
  // The TWAIN module also keeps its RGB/BGR option in the group ("BGR").
  bool storesBgr;
  // AEAverage of a new camera object, before the first frame is measured.
  BYTE aeAverageStart;
  // The filter creates the acquisition events on every machine; the TWAIN
  // module only where a reader thread will use them (several processors).
  bool createsEventsAlways;
  // Longest wait of GrabFrame for a frame from the reader thread: the filter
  // waits until a frame or its wake-up handle comes, the TWAIN module gives
  // up after a second and is called again.
  DWORD frameWaitMs;
};

inline constexpr ModuleProfile kFilterModuleProfile{"AnalogGain", false, 100, true, INFINITE};
inline constexpr ModuleProfile kTwainModuleProfile{"Gain", true, 80, false, 1000};
