// The device namespace ("\\.\NAME"), loading of driver modules, and device
// handles: synchronous DeviceIoControl and overlapped reads.
//
// Overlapped reads. ReadFile resets the caller's event, marks the OVERLAPPED
// pending and queues a request with the device. A read the device accepts is
// always reported as FALSE + ERROR_IO_PENDING, even when it completed inside
// QueueRead; a read it refuses is reported as FALSE + that error and is never
// completed. Completion (from any thread) happens under the handle's I/O lock:
// it writes the byte count, then the status with release order, then sets the
// event; GetOverlappedResult reads the status with acquire order. After that
// the platform never touches the caller's OVERLAPPED again.
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "io_objects.h"
#include "kernel_objects.h"
#include "object_pool.h"
#include "vireo/win32/device_namespace.h"

namespace vireo::win32 {
namespace kernel {
namespace {

std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct DeviceNamespace {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<Device>> devices;  // by lowercase name
};

DeviceNamespace& Devices() {
  static auto* devices = new DeviceNamespace;
  return *devices;
}

std::shared_ptr<Device> FindDevice(const std::string& name) {
  DeviceNamespace& devices = Devices();
  std::lock_guard lock(devices.lock);
  auto it = devices.devices.find(Lowercase(name));
  return it == devices.devices.end() ? nullptr : it->second;
}

// The platform's module directory: the folder holding this library.
std::string ModuleDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleDirectory), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  char resolved[PATH_MAX];
  std::string path = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
  std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The file in `folder` whose name matches `fileName` ignoring case.
std::string FindFileIgnoringCase(const std::string& folder, const std::string& fileName) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (dir == nullptr) return {};
  std::string found;
  while (dirent* entry = readdir(dir.get())) {
    if (strcmp(entry->d_name, fileName.c_str()) == 0) return folder + "/" + entry->d_name;
    if (found.empty() && strcasecmp(entry->d_name, fileName.c_str()) == 0) {
      found = folder + "/" + entry->d_name;
    }
  }
  return found;
}

// Loads the driver module that provides `deviceName` ("qx71v-0" comes from
// "qx71v.sys"); its constructor registers its devices. Each driver is loaded
// at most once and stays loaded. Returns true when a driver was loaded now.
bool LoadDriverFor(const std::string& deviceName) {
  static auto* loadLock = new std::mutex;
  static auto* loaded = new std::set<std::string>;

  std::string::size_type dash = deviceName.find_last_of('-');
  std::string base = dash == std::string::npos ? deviceName : deviceName.substr(0, dash);
  if (base.empty() || base.find_first_of("/\\") != std::string::npos || base[0] == '.') {
    return false;
  }
  std::string fileName = Lowercase(base) + ".sys";

  std::lock_guard lock(*loadLock);
  if (loaded->count(fileName) != 0) return false;
  std::string path = FindFileIgnoringCase(ModuleDirectory(), fileName);
  if (path.empty()) return false;
  if (dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
    // A driver that is present but cannot load is worth telling someone about.
    const char* reason = dlerror();
    std::fprintf(stderr, "vireo: cannot load driver %s: %s\n", path.c_str(),
                 reason != nullptr ? reason : "unknown error");
    return false;
  }
  loaded->insert(fileName);
  return true;
}

// What a device handle's requests share with it; requests may outlive the
// handle if a device keeps them, so this is shared.
struct IoState;

class Request : public ReadRequest {
 public:
  Request(std::shared_ptr<IoState> io, std::uint8_t* buffer, std::uint32_t length,
          OVERLAPPED* overlapped, std::shared_ptr<Event> event, DWORD threadId)
      : io_(std::move(io)),
        buffer_(buffer),
        length_(length),
        overlapped_(overlapped),
        event_(std::move(event)),
        threadId_(threadId) {}

  std::uint8_t* Buffer() override { return buffer_; }
  std::uint32_t Length() const override { return length_; }
  void Complete(std::uint32_t error, std::uint32_t bytes) override;

  // Under the I/O lock. Ends the request once; later calls are ignored.
  // The waiters it wakes are woken when `wakes` goes.
  void FinishLocked(std::uint32_t error, std::uint32_t bytes, bool signal, PendingWakes& wakes);

  // Under the I/O lock.
  bool Finished() const { return finished_; }
  OVERLAPPED* Overlapped() const { return overlapped_; }
  std::uint32_t Error() const { return error_; }
  std::uint32_t Bytes() const { return bytes_; }

  DWORD ThreadId() const { return threadId_; }
  const std::shared_ptr<Event>& UserEvent() const { return event_; }
  const std::shared_ptr<Event>& Done() const { return done_; }

 private:
  const std::shared_ptr<IoState> io_;
  std::uint8_t* const buffer_;
  const std::uint32_t length_;
  OVERLAPPED* overlapped_;  // null once finished
  const std::shared_ptr<Event> event_;
  const DWORD threadId_;
  const std::shared_ptr<Event> done_ = MakePooled<Event>(true, false);
  bool finished_ = false;
  std::uint32_t error_ = 0;
  std::uint32_t bytes_ = 0;
};

struct IoState {
  std::mutex lock;
  bool closed = false;
  // In issue order; a handful at a time, so a vector that keeps its
  // capacity beats a list that allocates a node per read.
  std::vector<std::shared_ptr<Request>> pending;
};

void Request::Complete(std::uint32_t error, std::uint32_t bytes) {
  std::shared_ptr<IoState> io = io_;
  PendingWakes wakes;  // after the unlock: the woken reader may issue its next read at once
  std::lock_guard lock(io->lock);
  FinishLocked(error, bytes, true, wakes);
}

void Request::FinishLocked(std::uint32_t error, std::uint32_t bytes, bool signal,
                           PendingWakes& wakes) {
  if (finished_) return;
  finished_ = true;
  error_ = error;
  bytes_ = std::min(bytes, length_);
  auto it = std::find_if(io_->pending.begin(), io_->pending.end(),
                         [this](const auto& request) { return request.get() == this; });
  // Whoever called us holds a reference, so dropping the pending entry is safe.
  if (it != io_->pending.end()) io_->pending.erase(it);
  if (overlapped_ != nullptr) {
    overlapped_->InternalHigh = bytes_;
    PublishStatus(overlapped_, StatusFromError(error));
    overlapped_ = nullptr;
  }
  // Still under the I/O lock: a new ReadFile on this handle that reuses the
  // event resets it only after this. Both in one step, so a reader waiting
  // on both wakes once.
  std::lock_guard sync(SyncLock());
  if (signal && event_ != nullptr) event_->SetLocked(wakes);
  done_->SetLocked(wakes);
}

class DeviceHandle : public IoObject {
 public:
  DeviceHandle(std::shared_ptr<Device> device, std::unique_ptr<DeviceFile> file)
      : device_(std::move(device)), file_(std::move(file)) {}

  BOOL Read(LPVOID buffer, DWORD length, LPDWORD bytesRead, LPOVERLAPPED overlapped) override {
    if (bytesRead != nullptr) *bytesRead = 0;
    if (buffer == nullptr && length != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::shared_ptr<Event> event;
    if (overlapped != nullptr && overlapped->hEvent != nullptr) {
      event = LookupHandleAs<Event>(overlapped->hEvent);
      if (event == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
    }
    auto request = MakePooled<Request>(io_, static_cast<std::uint8_t*>(buffer), length, overlapped,
                                       event, CurrentThreadId());
    {
      std::lock_guard lock(io_->lock);
      if (io_->closed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      if (overlapped != nullptr) {
        // One OVERLAPPED serves one read at a time.
        if (FindLocked(overlapped) != nullptr) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return FALSE;
        }
        if (event != nullptr) event->Reset();
        overlapped->InternalHigh = 0;
        PublishStatus(overlapped, STATUS_PENDING);
      }
      io_->pending.push_back(request);
    }
    std::uint32_t error = file_->QueueRead(request);
    if (error != 0) {
      // Refused at once: reported as such, and never left pending.
      PendingWakes wakes;
      std::lock_guard lock(io_->lock);
      request->FinishLocked(error, 0, false, wakes);
      SetLastError(error);
      return FALSE;
    }
    if (overlapped != nullptr) {
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    }
    // Without an OVERLAPPED the read is synchronous.
    WaitObjects({request->Done().get()}, false, INFINITE);
    std::lock_guard lock(io_->lock);
    if (bytesRead != nullptr) *bytesRead = request->Bytes();
    if (request->Error() != 0) {
      SetLastError(request->Error());
      return FALSE;
    }
    return TRUE;
  }

  // Synchronous, whatever the handle was opened with; an OVERLAPPED, if given,
  // receives the result and its event is set.
  BOOL Control(DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength,
               LPDWORD bytesReturned, LPOVERLAPPED overlapped) override {
    if (bytesReturned != nullptr) *bytesReturned = 0;
    std::uint32_t returned = 0;
    std::uint32_t error = file_->Control(code, in, inLength, out, outLength, &returned);
    if (bytesReturned != nullptr) *bytesReturned = returned;
    if (overlapped != nullptr) {
      overlapped->InternalHigh = returned;
      PublishStatus(overlapped, StatusFromError(error));
      if (overlapped->hEvent != nullptr) {
        if (auto event = LookupHandleAs<Event>(overlapped->hEvent)) event->Set();
      }
    }
    if (error != 0) {
      SetLastError(error);
      return FALSE;
    }
    return TRUE;
  }

  BOOL OverlappedResult(LPOVERLAPPED overlapped, LPDWORD bytes, BOOL wait) override {
    ULONG_PTR status = ReadStatus(overlapped);
    if (status == STATUS_PENDING) {
      if (!wait) {
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
      }
      std::shared_ptr<Request> request;
      {
        std::lock_guard lock(io_->lock);
        request = FindLocked(overlapped);
      }
      if (request != nullptr) {
        // As on Windows the wait is on the caller's event (consuming an
        // auto-reset one); the request's own signal ends it should someone
        // else have taken that event's signal.
        Event* done = request->Done().get();
        if (Event* event = request->UserEvent().get()) {
          if (WaitObjects({event, done}, false, INFINITE) == WAIT_OBJECT_0) {
            WaitObjects({done}, false, INFINITE);
          }
        } else {
          WaitObjects({done}, false, INFINITE);
        }
      }
      status = ReadStatus(overlapped);
      if (status == STATUS_PENDING) {
        // Not a read of this handle: waiting would never end.
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
    }
    return CompletedResult(overlapped, status, bytes);
  }

  size_t Cancel(bool callingThreadOnly, LPOVERLAPPED overlapped) override {
    std::vector<std::shared_ptr<Request>> targets;
    {
      const DWORD threadId = CurrentThreadId();
      std::lock_guard lock(io_->lock);
      for (const auto& request : io_->pending) {
        bool match = overlapped != nullptr ? request->Overlapped() == overlapped
                                           : !callingThreadOnly || request->ThreadId() == threadId;
        if (match) targets.push_back(request);
      }
    }
    // Outside the lock: the device completes cancelled reads from inside Cancel.
    for (const auto& request : targets) file_->Cancel(request.get());
    return targets.size();
  }

  // Closing the last handle ends every read still in flight before the
  // DeviceFile goes; a read the device fails to end is ended here, so no
  // caller waits forever on a closed handle.
  void OnLastHandleClosed() override {
    {
      std::lock_guard lock(io_->lock);
      io_->closed = true;
    }
    file_->Cancel(nullptr);
    PendingWakes wakes;
    std::lock_guard lock(io_->lock);
    std::vector<std::shared_ptr<Request>> left(io_->pending.begin(), io_->pending.end());
    for (const auto& request : left) {
      request->FinishLocked(ERROR_OPERATION_ABORTED, 0, true, wakes);
    }
  }

 private:
  std::shared_ptr<Request> FindLocked(const OVERLAPPED* overlapped) const {
    for (const auto& request : io_->pending) {
      if (request->Overlapped() == overlapped) return request;
    }
    return nullptr;
  }

  // The device outlives the file opened on it.
  const std::shared_ptr<Device> device_;
  const std::unique_ptr<DeviceFile> file_;
  const std::shared_ptr<IoState> io_ = std::make_shared<IoState>();
};

}  // namespace

HANDLE OpenDevice(const std::string& name, DWORD access, DWORD shareMode, DWORD flags) {
  std::shared_ptr<Device> device = FindDevice(name);
  if (device == nullptr && !name.empty() && LoadDriverFor(name)) device = FindDevice(name);
  if (device == nullptr) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::uint32_t error = 0;
  std::unique_ptr<DeviceFile> file = device->Open(access, shareMode, flags, &error);
  if (file == nullptr) {
    SetLastError(error != 0 ? error : ERROR_GEN_FAILURE);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = InsertHandle(std::make_shared<DeviceHandle>(std::move(device), std::move(file)));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

}  // namespace kernel

void RegisterDevice(const std::string& name, std::shared_ptr<Device> device) {
  std::shared_ptr<Device> replaced;  // released outside the lock
  kernel::DeviceNamespace& devices = kernel::Devices();
  std::lock_guard lock(devices.lock);
  auto& slot = devices.devices[kernel::Lowercase(name)];
  replaced = std::move(slot);
  slot = std::move(device);
  if (slot == nullptr) devices.devices.erase(kernel::Lowercase(name));
}

void UnregisterDevice(const std::string& name) {
  std::shared_ptr<Device> removed;  // released outside the lock
  kernel::DeviceNamespace& devices = kernel::Devices();
  std::lock_guard lock(devices.lock);
  auto it = devices.devices.find(kernel::Lowercase(name));
  if (it == devices.devices.end()) return;
  removed = std::move(it->second);
  devices.devices.erase(it);
}

}  // namespace vireo::win32
