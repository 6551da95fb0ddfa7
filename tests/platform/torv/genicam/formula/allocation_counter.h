#pragma once
// Heap allocations made so far by the calling thread; the test executable replaces the
// global operator new to count them.

#include <cstddef>

std::size_t AllocationCount();
