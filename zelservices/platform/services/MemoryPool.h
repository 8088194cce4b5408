// MemoryPoolAllocated: objects of derived classes are taken from the kernel's memory pool.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <cstddef>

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

class ZEL_EXPORT MemoryPoolAllocated {
public:
    static void* operator new(std::size_t size) { return MemoryPool::Allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { MemoryPool::Free(block, size); }
};

} // namespace zelk
