// The camera object's settings lock as the pipeline sees it: held by the tone
// step for a whole frame and while the pipeline rebuilds tables.
#pragma once

#include <windows.h>

class SettingsLock {
 public:
  virtual void Lock() = 0;
  virtual void Unlock() = 0;

 protected:
  ~SettingsLock() = default;
};

class SettingsLockHolder {
 public:
  explicit SettingsLockHolder(SettingsLock& lock) : lock_(lock) { lock_.Lock(); }
  ~SettingsLockHolder() { lock_.Unlock(); }
  SettingsLockHolder(const SettingsLockHolder&) = delete;
  SettingsLockHolder& operator=(const SettingsLockHolder&) = delete;

 private:
  SettingsLock& lock_;
};
