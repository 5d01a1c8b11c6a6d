#pragma once

#include <cstddef>

namespace zorvek::test
{
/** Counts heap allocations and frees made by the calling thread while it is alive.

    Backed by replacements of the global operator new/delete and, outside sanitizer builds, of the C
    allocator (Eigen allocates through malloc). Other threads are not counted, so a test can arm it
    around the audio-thread call it checks. Guards nest. */
class AllocationGuard
{
public:
    AllocationGuard() noexcept;
    ~AllocationGuard();

    AllocationGuard(const AllocationGuard&) = delete;
    AllocationGuard& operator=(const AllocationGuard&) = delete;

    /** Allocations (new, malloc, calloc, realloc, aligned forms) since construction. */
    std::size_t allocations() const noexcept;
    /** Frees of non-null pointers since construction. */
    std::size_t deallocations() const noexcept;
    /** Bytes those allocations asked for. */
    std::size_t bytes() const noexcept;
    /** True when the C allocator is hooked too (false in sanitizer builds). */
    static bool countsMalloc() noexcept;

private:
    std::size_t allocationsAtStart;
    std::size_t deallocationsAtStart;
    std::size_t bytesAtStart;
};
} // namespace zorvek::test
