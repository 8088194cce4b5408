// MemoryPoolAllocated: objects of derived classes are taken from the kernel's memory pool.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <cstddef>
#include <limits>
#include <new>

namespace zelk {

// Size-class pool: blocks are kept, once freed, on per-thread free lists of their class, so that
// taking and freeing one is a few instructions with no lock and freeing many (a dropped figure)
// costs no work in the system allocator. Memory freed to it is reused by later allocations of the
// same class and given back to the system only at exit.
// Blocks over 512 bytes go to the system allocator.
class ZEL_EXPORT MemoryPool {
public:
    static void* Allocate(std::size_t size);
    static void Free(void* block, std::size_t size) noexcept;
    // Blocks currently handed out by the pool (for tests of ownership).
    static std::size_t LiveBlocks();
};

// A base whose derived objects are taken from the kernel's memory pool.
class ZEL_EXPORT MemoryPoolAllocated {
public:
    static void* operator new(std::size_t size) { return MemoryPool::Allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { MemoryPool::Free(block, size); }
};

// An allocator for standard containers that takes their blocks from the pool: for the small
// buffers that pooled objects keep beside them (a node's child list, say), so that dropping many
// of those objects frees their buffers as cheaply as the objects.
template <class T> class PoolAllocator {
public:
    static_assert(alignof(T) <= alignof(std::max_align_t), "pool blocks are aligned for standard types only");
    using value_type = T;

    PoolAllocator() noexcept = default;
    template <class U> PoolAllocator(const PoolAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(MemoryPool::Allocate(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept { MemoryPool::Free(block, n * sizeof(T)); }

    template <class U> bool operator==(const PoolAllocator<U>&) const noexcept { return true; }
};

} // namespace zelk
