// Handles that ReadFile, WriteFile, DeviceIoControl and the overlapped calls
// work on: POSIX files and devices of the device namespace.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "kernel_objects.h"

namespace vireo::win32::kernel {

// Each call sets the last error itself on failure, as the API it serves does.
class IoObject : public KernelObject {
 public:
  virtual BOOL Read(LPVOID buffer, DWORD length, LPDWORD bytesRead, LPOVERLAPPED overlapped) = 0;
  virtual BOOL Write(LPCVOID buffer, DWORD length, LPDWORD bytesWritten, LPOVERLAPPED overlapped);
  virtual BOOL Control(DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength,
                       LPDWORD bytesReturned, LPOVERLAPPED overlapped);
  virtual BOOL OverlappedResult(LPOVERLAPPED overlapped, LPDWORD bytes, BOOL wait);
  // Asks the device to cancel reads in flight: those of the calling thread,
  // or the one using `overlapped`, or all. Returns how many were found.
  virtual size_t Cancel(bool callingThreadOnly, LPOVERLAPPED overlapped) { return 0; }
  virtual DWORD Size(LPDWORD high);
  virtual DWORD Seek(LONG distance, PLONG distanceHigh, DWORD method);

 protected:
  // Reports the result kept in a completed OVERLAPPED.
  static BOOL CompletedResult(const OVERLAPPED* overlapped, ULONG_PTR status, LPDWORD bytes);
};

// "\\.\NAME" (either separator) names a device; returns NAME.
bool IsDevicePath(const char* path, std::string* name);
HANDLE OpenDevice(const std::string& name, DWORD access, DWORD shareMode, DWORD flags);

}  // namespace vireo::win32::kernel
