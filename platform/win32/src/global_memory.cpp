// Global memory. A handle is the address of its block, which comes from
// malloc: TWAIN managers on Linux treat TW_HANDLE the same way, so an
// application may release what a data source hands it with GlobalFree or with
// free(). Sizes, flags and lock counts are kept beside the blocks, in a table
// keyed by address; only addresses in it are handles.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

constexpr DWORD kErrorNotLocked = 158;
constexpr UINT kGlobalModify = 0x0080;  // GMEM_MODIFY: change flags, keep the block

struct Block {
  SIZE_T size = 0;
  bool moveable = false;
  DWORD lockCount = 0;
};

struct GlobalState {
  std::mutex mutex;
  std::unordered_map<const void*, Block> blocks;
};

GlobalState& State() {
  static auto* state = new GlobalState;
  return *state;
}

// malloc(0) may answer NULL; a block of any size gets a real address.
size_t BytesToAllocate(SIZE_T bytes) {
  return std::max<SIZE_T>(bytes, 1);
}

}  // namespace

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  void* block = (flags & GMEM_ZEROINIT) ? std::calloc(BytesToAllocate(bytes), 1)
                                        : std::malloc(BytesToAllocate(bytes));
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  GlobalState& state = State();
  std::lock_guard lock(state.mutex);
  // An entry left behind by a block that was released with free() is
  // replaced here when malloc hands the address out again.
  state.blocks[block] = Block{bytes, (flags & GMEM_MOVEABLE) != 0, 0};
  return block;
}

// A block moves (its handle changes) only when GMEM_MOVEABLE is given or it
// is an unlocked moveable block; otherwise it may only shrink in place. On
// failure the original block is untouched.
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
  GlobalState& state = State();
  std::lock_guard lock(state.mutex);
  auto entry = state.blocks.find(memory);
  if (entry == state.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  Block block = entry->second;
  if (flags & kGlobalModify) {
    if (flags & GMEM_MOVEABLE) entry->second.moveable = true;
    return memory;
  }
  bool mayMove = (flags & GMEM_MOVEABLE) != 0 || (block.moveable && block.lockCount == 0);
  void* result = memory;
  if (bytes > block.size) {
    if (!mayMove) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    result = std::realloc(memory, BytesToAllocate(bytes));
    if (result == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (flags & GMEM_ZEROINIT) {
      std::memset(static_cast<char*>(result) + block.size, 0, bytes - block.size);
    }
  }
  block.size = bytes;
  state.blocks.erase(entry);
  state.blocks[result] = block;
  return result;
}

// A zero-byte moveable block has no memory to point at (NULL, as Windows
// gives for a discarded block); a fixed block's pointer is its handle.
LPVOID WINAPI GlobalLock(HGLOBAL memory) {
  GlobalState& state = State();
  std::lock_guard lock(state.mutex);
  auto entry = state.blocks.find(memory);
  if (entry == state.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  Block& block = entry->second;
  if (block.moveable) {
    if (block.size == 0) return nullptr;
    ++block.lockCount;
  }
  return memory;
}

// TRUE while still locked (and always for a fixed block); FALSE with
// NO_ERROR when the last lock went; FALSE with ERROR_NOT_LOCKED when it was
// not locked.
BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
  GlobalState& state = State();
  std::lock_guard lock(state.mutex);
  auto entry = state.blocks.find(memory);
  if (entry == state.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Block& block = entry->second;
  if (!block.moveable) return TRUE;
  if (block.lockCount == 0) {
    SetLastError(kErrorNotLocked);
    return FALSE;
  }
  if (--block.lockCount > 0) return TRUE;
  SetLastError(NO_ERROR);
  return FALSE;
}

SIZE_T WINAPI GlobalSize(HGLOBAL memory) {
  GlobalState& state = State();
  std::lock_guard lock(state.mutex);
  auto entry = state.blocks.find(memory);
  if (entry == state.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return entry->second.size;
}

// NULL on success. A pointer that is not a handle is left alone and returned,
// as Windows returns the handle it could not free.
HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
  if (memory == nullptr) return nullptr;
  {
    GlobalState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.blocks.erase(memory) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return memory;
    }
  }
  std::free(memory);
  return nullptr;
}

// The handle whose locked pointer is `memory`: the block starting there, and
// NULL for every other pointer (inside a block, or not from GlobalAlloc).
HGLOBAL WINAPI GlobalHandle(LPCVOID memory) {
  GlobalState& state = State();
  std::lock_guard lock(state.mutex);
  auto entry = state.blocks.find(memory);
  if (entry == state.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<void*>(memory);
}

}  // extern "C"
