/*
 * Counts heap use per thread by replacing every global operator new and delete and, when
 * ZORVEK_HOOK_MALLOC is set, the C allocator functions, which forward to glibc's internal
 * functions. Each replacement calls noteAllocation or noteDeallocation before it forwards, and
 * these raise thread-local totals only while an AllocationGuard is alive on that thread. A guard
 * copies the totals when it is built and reports the differences, so guards nest and an outer
 * guard also sees what an inner one counted. The totals are never reset; only the depth goes up
 * and down.
 */
#include "tests/support/AllocationGuard.h"

#include <cstdlib>
#include <new>

namespace
{
// Number of live guards on this thread; counting stays on until the outermost guard is destroyed.
thread_local int armedDepth = 0;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t deallocationCount = 0;
thread_local std::size_t allocatedBytes = 0;

inline void noteAllocation(std::size_t bytes) noexcept
{
    if (armedDepth > 0)
    {
        ++allocationCount;
        allocatedBytes += bytes;
    }
}

inline void noteDeallocation(const void* pointer) noexcept
{
    // Freeing null does nothing in the allocator, so it is not counted.
    if (armedDepth > 0 && pointer != nullptr)
        ++deallocationCount;
}
} // namespace

namespace zorvek::test
{
AllocationGuard::AllocationGuard() noexcept
    : allocationsAtStart(allocationCount)
    , deallocationsAtStart(deallocationCount)
    , bytesAtStart(allocatedBytes)
{
    // Depth is raised only after the members have copied the totals, so a new guard starts at
    // zero. Destroying an inner guard leaves the outer one armed.
    ++armedDepth;
}

AllocationGuard::~AllocationGuard()
{
    --armedDepth;
}

std::size_t AllocationGuard::allocations() const noexcept
{
    // The totals only grow while this guard is alive, so this difference does not go below zero.
    return allocationCount - allocationsAtStart;
}

std::size_t AllocationGuard::deallocations() const noexcept
{
    return deallocationCount - deallocationsAtStart;
}

std::size_t AllocationGuard::bytes() const noexcept
{
    return allocatedBytes - bytesAtStart;
}

bool AllocationGuard::countsMalloc() noexcept
{
#if ZORVEK_HOOK_MALLOC
    return true;
#else
    return false;
#endif
}
} // namespace zorvek::test

#if ZORVEK_HOOK_MALLOC
// glibc's own entry points, so the replacements below can forward without recursion.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size)
{
    noteAllocation(size);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    noteAllocation(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size)
{
    // Counted as one allocation of the new size: realloc(p, 64) adds one allocation and 64 bytes,
    // and counts no free.
    noteAllocation(size);
    return __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    noteAllocation(size);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    noteAllocation(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    noteAllocation(size);
    *result = __libc_memalign(alignment, size);
    return *result == nullptr ? 12 /* ENOMEM */ : 0;
}

void free(void* pointer)
{
    noteDeallocation(pointer);
    __libc_free(pointer);
}
}

// Operator new and delete below use glibc's functions directly, so an allocation is not counted a
// second time by the hooked malloc.
#    define ZORVEK_RAW_ALLOC(size) __libc_malloc(size)
#    define ZORVEK_RAW_ALIGNED_ALLOC(alignment, size) __libc_memalign(alignment, size)
#    define ZORVEK_RAW_FREE(pointer) __libc_free(pointer)
#else
#    define ZORVEK_RAW_ALLOC(size) std::malloc(size)
// std::aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up:
// size 20 with alignment 16 gives (20 + 15) / 16 * 16 = 32.
#    define ZORVEK_RAW_ALIGNED_ALLOC(alignment, size)                                              \
        std::aligned_alloc(alignment, ((size) + (alignment)-1) / (alignment) * (alignment))
#    define ZORVEK_RAW_FREE(pointer) std::free(pointer)
#endif

namespace
{
void* allocateOrThrow(std::size_t size)
{
    noteAllocation(size);
    // A zero-byte request takes one byte so that new still returns a distinct non-null pointer;
    // bytes() still records 0.
    if (void* pointer = ZORVEK_RAW_ALLOC(size == 0 ? 1 : size))
        return pointer;
    // The allocation was already counted, so a failed request still shows in allocations().
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment)
{
    noteAllocation(size);
    if (void* pointer =
            ZORVEK_RAW_ALIGNED_ALLOC(static_cast<std::size_t>(alignment), size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}

void release(void* pointer) noexcept
{
    noteDeallocation(pointer);
    ZORVEK_RAW_FREE(pointer);
}
} // namespace

void* operator new(std::size_t size)
{
    return allocateOrThrow(size);
}

void* operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}

// Unlike the plain form, this returns null on failure instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation(size);
    return ZORVEK_RAW_ALLOC(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation(size);
    return ZORVEK_RAW_ALLOC(size == 0 ? 1 : size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment);
}

// Every delete form ends in release and ignores the size and alignment, because the raw free takes
// back both plain and aligned blocks.
void operator delete(void* pointer) noexcept
{
    release(pointer);
}

void operator delete[](void* pointer) noexcept
{
    release(pointer);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    release(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept
{
    release(pointer);
}

void operator delete(void* pointer, std::align_val_t) noexcept
{
    release(pointer);
}

void operator delete[](void* pointer, std::align_val_t) noexcept
{
    release(pointer);
}

void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept
{
    release(pointer);
}

void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept
{
    release(pointer);
}
