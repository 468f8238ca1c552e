// The platform's device namespace ("\\.\NAME"): how a driver stand-in makes a
// device available to CreateFileA, DeviceIoControl and overlapped ReadFile.
// Used by driver stand-ins only; the system's code sees just the Win32 calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vireo::win32 {

// One overlapped read in flight. The platform creates it in ReadFile and
// hands it to the device; the device fills Buffer() with up to Length() bytes
// and calls Complete() exactly once, from any thread. Complete() publishes the
// result into the caller's OVERLAPPED and signals its event.
class ReadRequest {
 public:
  virtual ~ReadRequest() = default;
  virtual std::uint8_t* Buffer() = 0;
  virtual std::uint32_t Length() const = 0;
  // error: a Win32 error code, 0 for success (ERROR_OPERATION_ABORTED when
  // cancelled, ERROR_DEVICE_NOT_CONNECTED when the device went away).
  virtual void Complete(std::uint32_t error, std::uint32_t bytes) = 0;
};

// One open handle on a device. Destroyed when the handle is closed, after the
// platform has asked it to cancel every read still in flight.
class DeviceFile {
 public:
  virtual ~DeviceFile() = default;

  // Synchronous DeviceIoControl. Returns a Win32 error code (0 = success) and
  // the number of output bytes in *returned.
  virtual std::uint32_t Control(std::uint32_t code, const void* in, std::uint32_t inLength,
                                void* out, std::uint32_t outLength,
                                std::uint32_t* returned) = 0;

  // Queues an overlapped read. Returns 0 when the request was accepted (it
  // will be completed later, possibly already from inside this call), or a
  // Win32 error code when it failed at once (it is then never completed).
  virtual std::uint32_t QueueRead(std::shared_ptr<ReadRequest> request) = 0;

  // Cancels one queued read, or all of them when request is null; cancelled
  // reads complete with ERROR_OPERATION_ABORTED before this returns.
  virtual void Cancel(ReadRequest* request) = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  // Opens a new handle. On failure returns null and sets *error.
  virtual std::unique_ptr<DeviceFile> Open(std::uint32_t access, std::uint32_t shareMode,
                                           std::uint32_t flags, std::uint32_t* error) = 0;
};

// Makes "\\.\<name>" openable (names compare case-insensitively). Registering
// a name again replaces the device; handles already open keep the old one.
__attribute__((visibility("default"))) void RegisterDevice(const std::string& name,
                                                           std::shared_ptr<Device> device);
__attribute__((visibility("default"))) void UnregisterDevice(const std::string& name);

}  // namespace vireo::win32
