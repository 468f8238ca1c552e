// What differs between the modules that embed the camera core: the capture
// filter and the TWAIN data source (and, later, the camera library).
#pragma once

#include <windows.h>

// The base key of the camera settings under HKEY_CURRENT_USER: the
// active-group index and group A; groups B, C and D append their letter to
// its name. The company word carries a trailing space.
inline constexpr char kSettingsBaseKey[] = "Software\\Arvenza \\Vireo\\dshow";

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
  // SetWhiteBalance with the one-push request set: the filter stores the
  // gains passed as well (until the measurement replaces them); the TWAIN
  // module keeps its gains and stores only the request.
  bool whiteBalanceRequestStoresGains;
  // The filter recomputes the exposure timing when the mains frequency
  // changes, and when the speed changes on an open camera; in the TWAIN
  // module both reach the timing at the next capture start.
  bool timingFollowsSetters;
  // Base key of the settings (see kSettingsBaseKey); both modules share it.
  LPCSTR settingsKey = kSettingsBaseKey;
  // The camera library also offers a region of the full frame as a fourth
  // video size (kResolutionRegion).
  bool offersRegion = false;
  // The camera library asks for exposures over 65,535 rows: every exposure
  // write then sets register 0x08 (the high word) before register 0x09.
  bool longExposure = false;
};

inline constexpr ModuleProfile kFilterModuleProfile{
    .gainValueName = "AnalogGain",
    .storesBgr = false,
    .aeAverageStart = 100,
    .createsEventsAlways = true,
    .frameWaitMs = INFINITE,
    .whiteBalanceRequestStoresGains = true,
    .timingFollowsSetters = true,
};
inline constexpr ModuleProfile kTwainModuleProfile{
    .gainValueName = "Gain",
    .storesBgr = true,
    .aeAverageStart = 80,
    .createsEventsAlways = false,
    .frameWaitMs = 1000,
    .whiteBalanceRequestStoresGains = false,
    .timingFollowsSetters = false,
};
