// Critical sections and interlocked operations.
//
// A critical section keeps a heap std::recursive_mutex behind LockSemaphore:
// recursive for its owner as on Windows, and understood by ThreadSanitizer.
// OwningThread and RecursionCount are maintained by the owner while it holds
// the lock, for whoever inspects the structure in a debugger.
#include <windows.h>

#include <mutex>

#include "kernel_objects.h"

namespace {

std::recursive_mutex* LockOf(LPCRITICAL_SECTION section) {
  return static_cast<std::recursive_mutex*>(section->LockSemaphore);
}

void NoteEntered(LPCRITICAL_SECTION section) {
  section->OwningThread =
      reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(vireo::win32::kernel::CurrentThreadId()));
  ++section->RecursionCount;
}

}  // namespace

extern "C" {

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
  *section = CRITICAL_SECTION{};
  section->LockCount = -1;
  section->LockSemaphore = new std::recursive_mutex;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
  LockOf(section)->lock();
  NoteEntered(section);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  if (!LockOf(section)->try_lock()) return FALSE;
  NoteEntered(section);
  return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
  if (--section->RecursionCount == 0) section->OwningThread = nullptr;
  LockOf(section)->unlock();
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
  delete LockOf(section);
  *section = CRITICAL_SECTION{};
}

LONG WINAPI InterlockedIncrement(LONG volatile* value) {
  return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedDecrement(LONG volatile* value) {
  return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

}  // extern "C"
