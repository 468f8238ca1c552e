/*
 * Replaces every global operator new and delete in the program. Each new first reports the
 * requested size to the observer, a single atomic function pointer that can be swapped while other
 * threads allocate. It then takes memory from malloc, or from aligned_alloc for over-aligned
 * requests. Each delete returns the memory with free.
 */
#include "tests/support/allocation_hook.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<vireo::testing::AllocationObserver> observer{nullptr};

void* Allocate(std::size_t size, std::size_t alignment) {
  // The observer gets the size that was asked for, so a zero-byte new is reported as 0 before it
  // is raised to 1.
  if (auto report = observer.load(std::memory_order_acquire)) report(size);
  size = size == 0 ? 1 : size;
  // Alignment 0, from the plain forms, always takes the malloc branch. aligned_alloc wants a size
  // that is a multiple of the alignment, so 100 bytes at 64 become 128.
  void* p = alignment <= alignof(std::max_align_t)
                ? std::malloc(size)
                : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace vireo::testing {
void SetAllocationObserver(AllocationObserver newObserver) {
  observer.store(newObserver, std::memory_order_release);
}
}  // namespace vireo::testing

void* operator new(std::size_t size) { return Allocate(size, 0); }
void* operator new[](std::size_t size) { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
