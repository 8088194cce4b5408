// ThreadCount: counts that threads change often and that are read seldom, such as how many
// objects of a kind are alive.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <cstddef>

namespace zelk {

// The counts kept this way, one slot each.
enum class ThreadCountSlot : unsigned { Nodes, Groups, Annotations };

// Each thread changes its own part of the count with plain stores. A counter shared by all
// would take a locked instruction at every change, which also waits until every store before it
// has reached the cache: building a figure, the stores that fill each new element in memory not
// yet in the cache. Reading adds up the parts of every thread, running or ended. (The memory
// pool counts its blocks the same way, within the per-thread state it looks up anyway.)
class ZEL_EXPORT ThreadCount {
public:
    constexpr explicit ThreadCount(ThreadCountSlot slot) : m_slot(static_cast<unsigned>(slot)) {}
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;

    void Add(std::ptrdiff_t change) const;
    // The changes of all threads so far; exact when no thread changes the count meanwhile.
    std::ptrdiff_t Read() const;

private:
    unsigned m_slot;
};

} // namespace zelk
