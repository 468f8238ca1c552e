// A program that links this replaces the global operator new with one that
// reports every allocation to an observer, so tests and benchmarks can show
// that a frame allocates nothing.
#pragma once

#include <cstddef>

namespace vireo::testing {

// Called for every global operator new of the program, on the allocating
// thread; must not allocate itself. Null stops the reports.
using AllocationObserver = void (*)(std::size_t size);
void SetAllocationObserver(AllocationObserver observer);

}  // namespace vireo::testing
