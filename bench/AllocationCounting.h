#pragma once

// Counts the heap allocations of a module by routing its imports of malloc,
// calloc and realloc through counters. In a statically linked program this
// covers everything compiled into it, operator new included.

#include <windows.h>

#include <cstdint>

// Points the module's imports of the three functions at the counters.
void CountAllocationsOf(HMODULE module);

// Allocations counted so far.
uint64_t CountedAllocations();
