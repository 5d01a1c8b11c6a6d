#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace neural::simd
{
/** Allocator that places every block on a 64-byte boundary, so that a register's worth of floats
    at a multiple of its width never straddles a cache line: a split load or store costs twice, and
    a split store cannot forward its value to a later load. */
template <typename T>
struct CacheLineAllocator
{
    using value_type = T;
    static constexpr std::align_val_t alignment{64};

    CacheLineAllocator() noexcept = default;
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>&) noexcept
    {}

    T* allocate(std::size_t count)
    {
        return static_cast<T*>(::operator new(count * sizeof(T), alignment));
    }
    void deallocate(T* pointer, std::size_t) noexcept { ::operator delete(pointer, alignment); }

    template <typename U>
    bool operator==(const CacheLineAllocator<U>&) const noexcept
    {
        return true;
    }
};

/** Contiguous floats on a cache-line boundary. */
using AlignedFloats = std::vector<float, CacheLineAllocator<float>>;
} // namespace neural::simd
