#pragma once

// Heap allocations made by the whole process (malloc, calloc, realloc and
// the aligned forms, which operator new and Qt's containers use), counted by
// a program that links bench_alloccount.

#include <cstdint>

namespace benchalloc {

std::uint64_t allocations();

}  // namespace benchalloc
