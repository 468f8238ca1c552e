// The process-wide handle table, CloseHandle and DuplicateHandle.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kernel_objects.h"
#include "vireo/testing/platform_testing.h"

namespace vireo::win32::kernel {
namespace {

constexpr DWORD kDuplicateCloseSource = 0x00000001;

// Never-ending process object: what a handle from GetCurrentProcess refers to
// once duplicated.
class Process : public KernelObject {
 public:
  bool IsWaitable() const override { return true; }
};

struct HandleTable {
  using Entries = std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>>;
  std::mutex lock;
  Entries entries;
  // Nodes of closed handles, refilled by the next inserts: handles that are
  // opened and closed all the time (a device read's events) cost no heap work.
  // Only the storage is reused; the values come from `next`.
  std::vector<Entries::node_type> spareNodes;
  // Multiples of 4 from 0x1000: never NULL, never INVALID_HANDLE_VALUE, never
  // one of the pseudo handles, and never reused.
  std::uintptr_t next = 0x1000;
};

constexpr std::size_t kMaxSpareNodes = 256;

// Kept for the life of the process: threads still running at exit may use it.
HandleTable& Table() {
  static auto* table = new HandleTable;
  return *table;
}

}  // namespace

std::mutex& SyncLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

void KernelObject::AddWaiter(WaitLink* link) {
  link->prev = nullptr;
  link->next = waiters_;
  if (waiters_ != nullptr) waiters_->prev = link;
  waiters_ = link;
}

void KernelObject::RemoveWaiter(WaitLink* link) {
  if (link->prev != nullptr) {
    link->prev->next = link->next;
  } else if (waiters_ == link) {
    waiters_ = link->next;
  }
  if (link->next != nullptr) link->next->prev = link->prev;
  link->prev = link->next = nullptr;
}

void KernelObject::WakeWaiters(PendingWakes& wakes) {
  // Every waiter re-checks; the first to take the lock and find the object
  // signalled acquires it, so an auto-reset event still releases only one.
  for (WaitLink* link = waiters_; link != nullptr; link = link->next) wakes.Add(link->waiter);
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& table = Table();
  object->HandleCount().fetch_add(1);
  std::lock_guard lock(table.lock);
  std::uintptr_t value = table.next;
  table.next += 4;
  if (table.spareNodes.empty()) {
    table.entries.emplace(value, std::move(object));
  } else {
    HandleTable::Entries::node_type node = std::move(table.spareNodes.back());
    table.spareNodes.pop_back();
    node.key() = value;
    node.mapped() = std::move(object);
    table.entries.insert(std::move(node));
  }
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard lock(table.lock);
  auto it = table.entries.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == table.entries.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object;
  {
    HandleTable& table = Table();
    std::lock_guard lock(table.lock);
    auto it = table.entries.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == table.entries.end()) return false;
    HandleTable::Entries::node_type node = table.entries.extract(it);
    object = std::move(node.mapped());
    if (table.spareNodes.size() < kMaxSpareNodes) table.spareNodes.push_back(std::move(node));
  }
  if (object->HandleCount().fetch_sub(1) == 1) object->OnLastHandleClosed();
  // The object itself goes when the last call still using it returns.
  return true;
}

}  // namespace vireo::win32::kernel

using namespace vireo::win32::kernel;

extern "C" {

HANDLE WINAPI GetCurrentProcess(void) {
  return VIREO_CURRENT_PROCESS_HANDLE;
}

HANDLE WINAPI GetCurrentThread(void) {
  return VIREO_CURRENT_THREAD_HANDLE;
}

BOOL WINAPI CloseHandle(HANDLE object) {
  // Pseudo handles and INVALID_HANDLE_VALUE are not in the table, so closing
  // them is reported as a bad handle.
  if (!RemoveHandle(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess,
                            LPHANDLE target, DWORD access, BOOL inherit, DWORD options) {
  // Only handles of this process, into this process.
  if (sourceProcess != VIREO_CURRENT_PROCESS_HANDLE ||
      targetProcess != VIREO_CURRENT_PROCESS_HANDLE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (target == nullptr && !(options & kDuplicateCloseSource)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<KernelObject> object;
  if (source == VIREO_CURRENT_THREAD_HANDLE) {
    object = CurrentThreadObject();
  } else if (source == VIREO_CURRENT_PROCESS_HANDLE) {
    static auto* process = new std::shared_ptr<KernelObject>(std::make_shared<Process>());
    object = *process;
  } else {
    object = LookupHandle(source);
  }
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (target != nullptr) *target = InsertHandle(object);
  if (options & kDuplicateCloseSource) RemoveHandle(source);
  return TRUE;
}

}  // extern "C"

namespace vireo::testing {

std::size_t OpenHandleCount() {
  auto& table = win32::kernel::Table();
  std::lock_guard lock(table.lock);
  return table.entries.size();
}

}  // namespace vireo::testing
