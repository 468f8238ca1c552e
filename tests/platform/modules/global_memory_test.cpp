// Global memory: handles that are malloc'd addresses, lock counts,
// reallocation rules, GlobalHandle's answer for foreign pointers.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Named for the error GlobalUnlock sets when there is no lock to release.
constexpr DWORD kErrorNotLocked = 158;

// Checks the half-open range [from, to).
bool AllBytesAre(const void* memory, size_t from, size_t to, unsigned char value) {
  const auto* bytes = static_cast<const unsigned char*>(memory);
  return std::all_of(bytes + from, bytes + to, [&](unsigned char b) { return b == value; });
}

TEST(GlobalMemoryTest, MoveableBlockLocksToItsHandleAndCountsLocks) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 100);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(GlobalSize(memory), 100u);

  void* first = GlobalLock(memory);
  void* second = GlobalLock(memory);
  // A moveable handle locks to its own address, and GlobalHandle maps that address back to the
  // handle.
  EXPECT_EQ(first, memory);
  EXPECT_EQ(second, memory);
  EXPECT_EQ(GlobalHandle(first), memory);

  EXPECT_TRUE(GlobalUnlock(memory)) << "one lock is still held";
  SetLastError(12345);
  // The count falls from 1 to 0: FALSE with the error reset to NO_ERROR, which the 12345 proves.
  // Another unlock at 0 gives FALSE with the not-locked error.
  EXPECT_FALSE(GlobalUnlock(memory));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  EXPECT_FALSE(GlobalUnlock(memory));
  EXPECT_EQ(GetLastError(), kErrorNotLocked);

  EXPECT_EQ(GlobalFree(memory), nullptr);
  SetLastError(0);
  // A freed handle reports size 0 with ERROR_INVALID_HANDLE.
  EXPECT_EQ(GlobalSize(memory), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GlobalHandle(memory), nullptr);
}

TEST(GlobalMemoryTest, FixedBlockHasNoLockCount) {
  HGLOBAL memory = GlobalAlloc(GMEM_FIXED, 8);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(GlobalLock(memory), memory);
  // A fixed block answers TRUE to any number of unlocks.
  EXPECT_TRUE(GlobalUnlock(memory));
  EXPECT_TRUE(GlobalUnlock(memory));
  EXPECT_EQ(GlobalFree(memory), nullptr);
}

TEST(GlobalMemoryTest, ZeroInitZeroesTheBlock) {
  // Dirty the heap first so zeroes are not an accident of fresh pages.
  for (int i = 0; i < 8; ++i) {
    void* dirty = std::malloc(4096);
    std::memset(dirty, 0xA5, 4096);
    std::free(dirty);
  }
  HGLOBAL memory = GlobalAlloc(GHND, 4096);
  ASSERT_NE(memory, nullptr);
  void* bytes = GlobalLock(memory);
  EXPECT_TRUE(AllBytesAre(bytes, 0, 4096, 0));
  GlobalUnlock(memory);
  GlobalFree(memory);
}

TEST(GlobalMemoryTest, ReAllocKeepsContentsAndZeroFillsWhatItAdds) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 4096);
  ASSERT_NE(memory, nullptr);
  // The handle is the block's address, so it is written through directly.
  std::memset(memory, 0xCD, 4096);

  // Shrinking keeps the block and its first bytes.
  HGLOBAL shrunk = GlobalReAlloc(memory, 16, GMEM_MOVEABLE);
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(GlobalSize(shrunk), 16u);
  EXPECT_TRUE(AllBytesAre(shrunk, 0, 16, 0xCD));

  // Growing back with GMEM_ZEROINIT zeroes everything past the old size,
  // where the 0xCD bytes may well still lie.
  HGLOBAL grown = GlobalReAlloc(shrunk, 1 << 20, GMEM_MOVEABLE | GMEM_ZEROINIT);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(GlobalSize(grown), static_cast<SIZE_T>(1 << 20));
  EXPECT_TRUE(AllBytesAre(grown, 0, 16, 0xCD));
  EXPECT_TRUE(AllBytesAre(grown, 16, 1 << 20, 0));
  // Only a block that moved invalidates its old handle.
  if (grown != shrunk) {
    EXPECT_EQ(GlobalSize(shrunk), 0u) << "the old handle must be gone after a move";
  }
  EXPECT_EQ(GlobalFree(grown), nullptr);
}

TEST(GlobalMemoryTest, BlocksThatMayNotMoveOnlyShrinkInPlace) {
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 16);
  HGLOBAL locked = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(fixed, nullptr);
  ASSERT_NE(locked, nullptr);
  ASSERT_NE(GlobalLock(locked), nullptr);

  // Neither a fixed block nor a locked moveable one grows without GMEM_MOVEABLE. Each fails
  // untouched, yet shrinks to 8 bytes at the same address.
  for (HGLOBAL memory : {fixed, locked}) {
    std::memset(memory, 0x5A, 16);
    SetLastError(0);
    EXPECT_EQ(GlobalReAlloc(memory, 1024, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(GlobalSize(memory), 16u) << "a failed reallocation changed the block";
    EXPECT_TRUE(AllBytesAre(memory, 0, 16, 0x5A));
    EXPECT_EQ(GlobalReAlloc(memory, 8, 0), memory);
    EXPECT_EQ(GlobalSize(memory), 8u);
  }

  // GMEM_MOVEABLE allows the move even for a locked block.
  HGLOBAL moved = GlobalReAlloc(locked, 1024, GMEM_MOVEABLE);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(GlobalSize(moved), 1024u);
  // Only 8 bytes survived the earlier shrink.
  EXPECT_TRUE(AllBytesAre(moved, 0, 8, 0x5A));
  GlobalFree(moved);
  GlobalFree(fixed);
}

TEST(GlobalMemoryTest, PointersThatAreNotHandlesAreRefused) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 64);
  ASSERT_NE(memory, nullptr);
  void* foreign = std::malloc(64);
  int onStack = 0;

  // These cover an ordinary heap pointer, a stack address, an interior pointer one byte into a
  // real block, and null.
  const void* notHandles[] = {foreign, &onStack, static_cast<char*>(memory) + 1, nullptr};
  for (const void* pointer : notHandles) {
    EXPECT_EQ(GlobalHandle(pointer), nullptr) << pointer;
    EXPECT_EQ(GlobalSize(const_cast<void*>(pointer)), 0u) << pointer;
    EXPECT_EQ(GlobalLock(const_cast<void*>(pointer)), nullptr) << pointer;
    EXPECT_EQ(GlobalReAlloc(const_cast<void*>(pointer), 128, GMEM_MOVEABLE), nullptr) << pointer;
  }
  // GlobalFree leaves what it does not own alone (the sanitizer run would
  // report the double free below otherwise).
  SetLastError(0);
  // On failure GlobalFree hands back the pointer it was given.
  EXPECT_EQ(GlobalFree(foreign), foreign);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  std::free(foreign);
  // Freeing null succeeds and returns null.
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  GlobalFree(memory);
}

TEST(GlobalMemoryTest, ReceiverMayReleaseABlockWithFree) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 256);
  ASSERT_NE(memory, nullptr);
  ASSERT_NE(GlobalLock(memory), nullptr);
  std::free(memory);  // as a TWAIN application may do with a TW_HANDLE
  // A block allocated later (often at the same address) is a fixed handle
  // in its own right, with nothing left of the locked moveable block.
  HGLOBAL next = GlobalAlloc(GMEM_FIXED, 256);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(GlobalSize(next), 256u);
  // The new fixed block inherits no lock count, so unlocks keep answering TRUE.
  EXPECT_TRUE(GlobalUnlock(next));
  EXPECT_TRUE(GlobalUnlock(next));
  EXPECT_EQ(GlobalFree(next), nullptr);
}

TEST(GlobalMemoryTest, ZeroByteMoveableBlockHasNoPointer) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(GlobalSize(memory), 0u);
  // A zero-byte moveable block has no pointer to lock until a reallocation gives it bytes.
  EXPECT_EQ(GlobalLock(memory), nullptr);
  HGLOBAL grown = GlobalReAlloc(memory, 10, GMEM_MOVEABLE | GMEM_ZEROINIT);
  ASSERT_NE(grown, nullptr);
  EXPECT_NE(GlobalLock(grown), nullptr);
  EXPECT_TRUE(AllBytesAre(grown, 0, 10, 0));
  GlobalUnlock(grown);
  GlobalFree(grown);
}

TEST(GlobalMemoryTest, ConcurrentUseKeepsEveryBlockIntact) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 500;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread writes its own byte value, so bytes mixed in from another thread's block would
      // be detected.
      auto pattern = static_cast<unsigned char>(0x10 + t);
      for (int i = 0; i < kRounds; ++i) {
        // Sizes run from 16 to 2015. For example, i = 60 gives 2220 % 2000 + 16 = 236.
        size_t size = 16 + static_cast<size_t>((i * 37) % 2000);
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
        if (memory == nullptr) {
          ++failures;
          continue;
        }
        void* bytes = GlobalLock(memory);
        std::memset(bytes, pattern, size);
        GlobalUnlock(memory);
        HGLOBAL grown = GlobalReAlloc(memory, size * 2, GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (grown == nullptr || GlobalSize(grown) != size * 2 || GlobalHandle(grown) != grown ||
            !AllBytesAre(grown, 0, size, pattern) || !AllBytesAre(grown, size, size * 2, 0)) {
          ++failures;
        }
        // Frees whichever handle is live: the grown one, or the original if the reallocation
        // failed.
        if (GlobalFree(grown != nullptr ? grown : memory) != nullptr) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
