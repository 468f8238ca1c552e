// Recycled storage for kernel objects and read requests. A streaming camera
// creates and closes events and read requests with every frame; once the
// pool holds as many blocks of a size as were ever in use at once, that
// churn no longer reaches the heap.
#pragma once

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace vireo::win32::kernel {

// Blocks of one size and alignment. Freed blocks are kept on a list for the
// next allocation and never go back to the heap. While on the list a block is
// poisoned under AddressSanitizer past its link, so a use after free is still
// reported and the leak checker still follows the list.
template <std::size_t Size, std::size_t Align>
class BlockPool {
 public:
  static BlockPool& Instance() {
    // Kept for the life of the process: objects may be freed by threads
    // still running at exit.
    static auto* pool = new BlockPool;
    return *pool;
  }

  void* Allocate() {
    {
      std::lock_guard lock(lock_);
      if (FreeBlock* block = free_) {
        ASAN_UNPOISON_MEMORY_REGION(block + 1, kBlockSize - sizeof(FreeBlock));
        free_ = block->next;
        return block;
      }
    }
    return ::operator new (kBlockSize, std::align_val_t{kAlign});
  }

  void Free(void* pointer) {
    auto* block = static_cast<FreeBlock*>(pointer);
    std::lock_guard lock(lock_);
    block->next = free_;
    free_ = block;
    ASAN_POISON_MEMORY_REGION(block + 1, kBlockSize - sizeof(FreeBlock));
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  static constexpr std::size_t kBlockSize = Size < sizeof(FreeBlock) ? sizeof(FreeBlock) : Size;
  static constexpr std::size_t kAlign = Align < alignof(FreeBlock) ? alignof(FreeBlock) : Align;

  std::mutex lock_;
  FreeBlock* free_ = nullptr;
};

// Allocator for std::allocate_shared: the object and its control block come
// from the pool of their combined size.
template <class T>
struct PoolAllocator {
  using value_type = T;

  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n != 1)
      return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{alignof(T)}));
    return static_cast<T*>(BlockPool<sizeof(T), alignof(T)>::Instance().Allocate());
  }
  void deallocate(T* pointer, std::size_t n) {
    if (n != 1) {
      ::operator delete (pointer, std::align_val_t{alignof(T)});
      return;
    }
    BlockPool<sizeof(T), alignof(T)>::Instance().Free(pointer);
  }

  template <class U>
  bool operator==(const PoolAllocator<U>&) const {
    return true;
  }
};

template <class T, class... Args>
std::shared_ptr<T> MakePooled(Args&&... args) {
  return std::allocate_shared<T>(PoolAllocator<T>(), std::forward<Args>(args)...);
}

}  // namespace vireo::win32::kernel
