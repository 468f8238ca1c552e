// Controls of the COM stand-in that only tests use.
#pragma once

#include <cstdint>

namespace vireo::testing {

// Makes the next `count` task allocations (CoTaskMemAlloc, CoTaskMemRealloc)
// fail with NULL; 0 cancels failures still pending.
__attribute__((visibility("default"))) void FailNextTaskAllocations(std::uint32_t count);

}  // namespace vireo::testing
