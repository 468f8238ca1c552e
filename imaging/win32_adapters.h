// What a camera object hands the pipeline from the platform: its critical
// section as the settings lock, and the processor count for the row-band
// threads. Header-only, so the pipeline library itself needs no platform
// library; whoever includes this links vireo_win32.
#pragma once

#include <windows.h>

#include "imaging/settings_lock.h"

// The camera object's critical section (recursive for its owner, so a sink
// that takes it again on the frame thread is fine).
class CriticalSectionLock final : public SettingsLock {
 public:
  explicit CriticalSectionLock(CRITICAL_SECTION* section) : section_(section) {}
  void Lock() override { EnterCriticalSection(section_); }
  void Unlock() override { LeaveCriticalSection(section_); }

 private:
  CRITICAL_SECTION* section_;
};

namespace vireo::imaging {

// Processors of this machine, from the system information.
inline unsigned ProcessorCount() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

}  // namespace vireo::imaging
