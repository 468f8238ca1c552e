// Events, mutexes, semaphores, the object namespace, and the waits.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "kernel_objects.h"
#include "object_pool.h"
#include "platform_root.h"

namespace vireo::win32::kernel {
namespace {

constexpr DWORD kErrorNotOwner = 288;
constexpr DWORD kErrorTooManyPosts = 298;

// A named mutex is visible to other processes of the same platform root: each
// process holding one keeps a shared lock on a file named after it, so the
// name lives while any process has a handle open and goes with the last one
// (process death included, the kernel drops the lock). Ownership and waits
// stay within the process; what crosses is whether the name exists (the
// single-instance check of a program).
class NamePresence {
 public:
  NamePresence() = default;
  ~NamePresence() { Close(); }
  NamePresence(const NamePresence&) = delete;
  NamePresence& operator=(const NamePresence&) = delete;

  // Opens the name's file; false when the platform root is not usable.
  bool Open(const std::string& name) {
    const std::string folder = PlatformRootDirectory() + "/named-objects";
    mkdir(folder.c_str(), 0700);
    static const char kHex[] = "0123456789abcdef";
    std::string file = folder + "/mutex-";
    for (unsigned char c : name) {
      file += kHex[c >> 4];
      file += kHex[c & 15];
    }
    fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return fd_ >= 0;
  }
  // Whether another holder has the name (probes with an exclusive lock).
  bool HeldElsewhere() const {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      flock(fd_, LOCK_UN);
      return false;
    }
    return errno == EWOULDBLOCK;
  }
  void Hold() {
    while (flock(fd_, LOCK_SH) != 0 && errno == EINTR) {
    }
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

class Mutex : public KernelObject {
 public:
  bool IsWaitable() const override { return true; }
  bool IsSignaled(DWORD threadId) const override { return owner_ == 0 || owner_ == threadId; }
  bool Acquire(DWORD threadId) override {
    if (owner_ == threadId) {
      ++recursion_;
      return false;
    }
    owner_ = threadId;
    recursion_ = 1;
    OwnedMutexes().push_back(shared_from_this());
    bool abandoned = abandoned_;
    abandoned_ = false;
    return abandoned;
  }
  // Under SyncLock.
  bool Release(DWORD threadId, PendingWakes& wakes) {
    if (owner_ != threadId || owner_ == 0) return false;
    if (--recursion_ == 0) {
      owner_ = 0;
      auto& owned = OwnedMutexes();
      auto it = std::find_if(owned.begin(), owned.end(),
                             [this](const auto& object) { return object.get() == this; });
      if (it != owned.end()) owned.erase(it);
      WakeWaiters(wakes);
    }
    return true;
  }
  // Under SyncLock, when the owning thread ended still holding it.
  void Abandon(DWORD threadId, PendingWakes& wakes) {
    if (owner_ != threadId) return;
    owner_ = 0;
    recursion_ = 0;
    abandoned_ = true;
    WakeWaiters(wakes);
  }
  void OnLastHandleClosed() override {
    KernelObject::OnLastHandleClosed();
    presence_.Close();
  }
  NamePresence& Presence() { return presence_; }

 private:
  DWORD owner_ = 0;
  DWORD recursion_ = 0;
  bool abandoned_ = false;
  NamePresence presence_;
};

class Semaphore : public KernelObject {
 public:
  Semaphore(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}
  bool IsWaitable() const override { return true; }
  bool IsSignaled(DWORD) const override { return count_ > 0; }
  bool Acquire(DWORD) override {
    --count_;
    return false;
  }
  // Under SyncLock.
  bool Release(LONG count, LONG* previous, PendingWakes& wakes) {
    if (count <= 0 || count > maximum_ - count_) return false;
    if (previous != nullptr) *previous = count_;
    count_ += count;
    WakeWaiters(wakes);
    return true;
  }

 private:
  LONG count_;
  const LONG maximum_;
};

// Events, mutexes and semaphores share one namespace within the process;
// a name lives while a handle to its object is open.
struct Namespace {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<KernelObject>> objects;
};

Namespace& Names() {
  static auto* names = new Namespace;
  return *names;
}

// Opens or creates the object called `name` (unnamed when empty). Sets the
// last error as CreateEvent/CreateMutex/CreateSemaphore do: ERROR_ALREADY_EXISTS
// when the name was taken by an object of the same kind, ERROR_INVALID_HANDLE
// when by another kind.
template <class T, class Make>
HANDLE CreateNamed(const std::string& name, Make make, bool* created) {
  *created = false;
  if (name.empty()) {
    std::shared_ptr<T> object = make();
    *created = true;
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(std::move(object));
  }
  Namespace& names = Names();
  std::lock_guard lock(names.lock);
  auto it = names.objects.find(name);
  if (it != names.objects.end()) {
    if (std::shared_ptr<KernelObject> existing = it->second.lock()) {
      if (std::dynamic_pointer_cast<T>(existing) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      HANDLE handle = InsertHandle(std::move(existing));
      SetLastError(ERROR_ALREADY_EXISTS);
      return handle;
    }
  }
  std::shared_ptr<T> object = make();
  object->SetName(name);
  names.objects[name] = object;
  *created = true;
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(std::move(object));
}

template <class T>
HANDLE OpenNamed(LPCSTR name) {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Namespace& names = Names();
  std::lock_guard lock(names.lock);
  auto it = names.objects.find(name);
  std::shared_ptr<KernelObject> existing = it == names.objects.end() ? nullptr : it->second.lock();
  if (existing == nullptr) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (std::dynamic_pointer_cast<T>(existing) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return InsertHandle(std::move(existing));
}

std::string Utf8FromWide(LPCWSTR text) {
  std::string out;
  if (text == nullptr) return out;
  for (; *text != L'\0'; ++text) {
    auto c = static_cast<std::uint32_t>(*text);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

HANDLE CreateEventNamed(const std::string& name, BOOL manualReset, BOOL initialState) {
  bool created = false;
  return CreateNamed<Event>(
      name, [&] { return MakePooled<Event>(manualReset != FALSE, initialState != FALSE); },
      &created);
}

}  // namespace

void KernelObject::OnLastHandleClosed() {
  if (name_.empty()) return;
  Namespace& names = Names();
  std::lock_guard lock(names.lock);
  auto it = names.objects.find(name_);
  // A new handle may have been opened by name since the count reached zero.
  if (it != names.objects.end() && handleCount_.load() == 0 && it->second.lock().get() == this) {
    names.objects.erase(it);
  }
}

bool Event::Acquire(DWORD) {
  if (!manualReset_) signaled_ = false;
  return false;
}

void Event::Set() {
  PendingWakes wakes;
  std::lock_guard lock(SyncLock());
  SetLocked(wakes);
}

void Event::SetLocked(PendingWakes& wakes) {
  signaled_ = true;
  WakeWaiters(wakes);
}

void Event::Reset() {
  std::lock_guard lock(SyncLock());
  signaled_ = false;
}

void AbandonOwnedMutexes() {
  std::vector<std::shared_ptr<KernelObject>> owned;
  DWORD threadId = CurrentThreadId();
  {
    PendingWakes wakes;
    std::lock_guard lock(SyncLock());
    owned.swap(OwnedMutexes());
    for (auto& object : owned) static_cast<Mutex*>(object.get())->Abandon(threadId, wakes);
  }
}

// Waiters not in use, linked through Waiter::nextFree; under SyncLock.
Waiter*& FreeWaiters() {
  static Waiter* free = nullptr;
  return free;
}

DWORD WaitObjects(KernelObject* const* objects, std::size_t count, bool waitAll,
                  DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  const DWORD threadId = CurrentThreadId();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  KernelObject* const* const end = objects + count;
  auto signaled = [threadId](KernelObject* object) { return object->IsSignaled(threadId); };
  WaitLink links[MAXIMUM_WAIT_OBJECTS];
  Waiter* waiter = nullptr;
  DWORD result = WAIT_TIMEOUT;

  std::unique_lock lock(SyncLock());
  for (;;) {
    if (waitAll) {
      if (std::all_of(objects, end, signaled)) {
        result = WAIT_OBJECT_0;
        for (std::size_t i = 0; i < count; ++i) {
          if (objects[i]->Acquire(threadId)) result = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
        }
        break;
      }
    } else {
      // The lowest signalled index wins and only that object is acquired.
      KernelObject* const* it = std::find_if(objects, end, signaled);
      if (it != end) {
        auto index = static_cast<DWORD>(it - objects);
        result = ((*it)->Acquire(threadId) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + index;
        break;
      }
    }
    if (milliseconds == 0) break;
    if (waiter == nullptr) {
      // Waiters outnumber the threads that ever waited at once, so they are
      // few; one is made only when every waiter is in use.
      waiter = FreeWaiters();
      if (waiter != nullptr) {
        FreeWaiters() = waiter->nextFree;
      } else {
        waiter = new Waiter;
      }
      for (std::size_t i = 0; i < count; ++i) {
        links[i].waiter = waiter;
        objects[i]->AddWaiter(&links[i]);
      }
    }
    if (milliseconds == INFINITE) {
      waiter->wake.wait(lock);
    } else if (Clock::now() >= deadline) {
      break;
    } else {
      waiter->wake.wait_until(lock, deadline);
    }
  }
  if (waiter != nullptr) {
    for (std::size_t i = 0; i < count; ++i) objects[i]->RemoveWaiter(&links[i]);
    waiter->nextFree = FreeWaiters();
    FreeWaiters() = waiter;
  }
  return result;
}

}  // namespace vireo::win32::kernel

using namespace vireo::win32::kernel;

extern "C" {

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                           LPCSTR name) {
  return CreateEventNamed(name != nullptr ? name : "", manualReset, initialState);
}

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                           LPCWSTR name) {
  return CreateEventNamed(Utf8FromWide(name), manualReset, initialState);
}

BOOL WINAPI SetEvent(HANDLE event) {
  auto object = LookupHandleAs<Event>(event);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->Set();
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE event) {
  auto object = LookupHandleAs<Event>(event);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->Reset();
  return TRUE;
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) {
  const std::string objectName = name != nullptr ? name : "";
  bool created = false;
  bool elsewhere = false;
  HANDLE handle = CreateNamed<Mutex>(
      objectName,
      [&] {
        auto mutex = std::make_shared<Mutex>();
        // A name another process holds already exists: this is an opening,
        // and only a creator takes the mutex.
        if (!objectName.empty() && mutex->Presence().Open(objectName)) {
          elsewhere = mutex->Presence().HeldElsewhere();
          mutex->Presence().Hold();
        }
        // Taken before the name is visible, so no other thread gets it first.
        // Only a newly created mutex is taken by its creator.
        if (initialOwner && !elsewhere) {
          DWORD threadId = CurrentThreadId();
          std::lock_guard lock(SyncLock());
          mutex->Acquire(threadId);
        }
        return mutex;
      },
      &created);
  if (handle != nullptr && created && elsewhere) SetLastError(ERROR_ALREADY_EXISTS);
  return handle;
}

HANDLE WINAPI OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) {
  HANDLE handle = OpenNamed<Mutex>(name);
  if (handle != nullptr || GetLastError() != ERROR_FILE_NOT_FOUND) return handle;
  // Not in this process: another process may hold the name.
  NamePresence probe;
  if (!probe.Open(name) || !probe.HeldElsewhere()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  probe.Close();
  handle = CreateMutexA(nullptr, FALSE, name);
  if (handle != nullptr) SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL WINAPI ReleaseMutex(HANDLE mutex) {
  auto object = LookupHandleAs<Mutex>(mutex);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD threadId = CurrentThreadId();
  PendingWakes wakes;
  std::lock_guard lock(SyncLock());
  if (!object->Release(threadId, wakes)) {
    SetLastError(kErrorNotOwner);
    return FALSE;
  }
  return TRUE;
}

HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount,
                               LONG maximumCount, LPCSTR name) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool created = false;
  return CreateNamed<Semaphore>(
      name != nullptr ? name : "",
      [&] { return std::make_shared<Semaphore>(initialCount, maximumCount); }, &created);
}

BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  auto object = LookupHandleAs<Semaphore>(semaphore);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PendingWakes wakes;
  std::lock_guard lock(SyncLock());
  if (!object->Release(releaseCount, previousCount, wakes)) {
    SetLastError(kErrorTooManyPosts);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                    DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Held for the wait: a handle closed meanwhile does not end its object.
  std::array<std::shared_ptr<KernelObject>, MAXIMUM_WAIT_OBJECTS> held;
  std::array<KernelObject*, MAXIMUM_WAIT_OBJECTS> objects;
  for (DWORD i = 0; i < count; ++i) {
    // The pseudo handles are refused: waiting on the own process or thread
    // could only end by timing out.
    held[i] = LookupHandle(handles[i]);
    if (held[i] == nullptr || !held[i]->IsWaitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects[i] = held[i].get();
    if (waitAll &&
        std::find(objects.begin(), objects.begin() + i, objects[i]) != objects.begin() + i) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
  }
  return WaitObjects(objects.data(), count, waitAll != FALSE, milliseconds);
}

DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

}  // extern "C"
