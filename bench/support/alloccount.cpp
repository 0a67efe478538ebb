// Takes the place of the C library's allocation entry points in the program
// that links it, counts each call and passes it on.
#include "alloccount.h"

#include <atomic>
#include <cstddef>

extern "C" {
// The C library's own allocators, which each replacement below forwards to.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {
// Relaxed ordering is enough: only the total count matters, not its order against other memory.
std::atomic<std::uint64_t> gAllocations{0};

inline void counted()
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

std::uint64_t benchalloc::allocations()
{
    return gAllocations.load(std::memory_order_relaxed);
}

extern "C" {

void* malloc(std::size_t size)
{
    counted();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    counted();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size)
{
    counted();
    return __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    counted();
    return __libc_memalign(alignment, size);
}

// Forwards to the C library's memalign with no check of its own on alignment or size.
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    counted();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** pointer, std::size_t alignment, std::size_t size)
{
    counted();
    // A non-power-of-two alignment or one that is not a multiple of the pointer size is refused,
    // and still counted; *pointer is left untouched on either error.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return 22;  // EINVAL
    void* got = __libc_memalign(alignment, size);
    // A null result for size 0 is a success, and *pointer is set to null.
    if (!got && size != 0)
        return 12;  // ENOMEM
    *pointer = got;
    return 0;
}

}  // extern "C"
