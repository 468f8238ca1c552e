// Owners of the kernel objects the camera core keeps: critical sections and
// handles, released when their owner goes away.
#pragma once

#include <windows.h>

class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSection(&section_); }
  ~CriticalSection() { DeleteCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  CRITICAL_SECTION* get() { return &section_; }

 private:
  CRITICAL_SECTION section_;
};

// Holds a critical section for one scope.
class CriticalSectionHolder {
 public:
  explicit CriticalSectionHolder(CRITICAL_SECTION* section) : section_(section) {
    EnterCriticalSection(section_);
  }
  ~CriticalSectionHolder() { LeaveCriticalSection(section_); }
  CriticalSectionHolder(const CriticalSectionHolder&) = delete;
  CriticalSectionHolder& operator=(const CriticalSectionHolder&) = delete;

 private:
  CRITICAL_SECTION* section_;
};

// An event, thread or other handle; NULL when there is none.
class KernelHandle {
 public:
  KernelHandle() = default;
  explicit KernelHandle(HANDLE handle) : handle_(handle) {}
  ~KernelHandle() { Reset(); }
  KernelHandle(const KernelHandle&) = delete;
  KernelHandle& operator=(const KernelHandle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != NULL; }
  void Reset(HANDLE handle = NULL) {
    if (handle_ != NULL) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = NULL;
};
