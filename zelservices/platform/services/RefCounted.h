// Intrusive, thread-safe reference counting: the base of every shared kernel object.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <atomic>

namespace zelk {

// An object whose lifetime is governed by the SmartPtrs that hold it. The count
// starts at 0; the first SmartPtr that adopts the object makes it 1.
class ZEL_EXPORT RefCounted {
public:
    RefCounted() = default;
    // A copy is a new object with a count of its own.
    RefCounted(const RefCounted&) : m_references(0) {}
    RefCounted& operator=(const RefCounted&) { return *this; }

    void AddReference() const { m_references.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one calls ZeroReferenceCountHook.
    void RemoveReference() const
    {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            const_cast<RefCounted*>(this)->ZeroReferenceCountHook();
    }
    int GetReferenceCount() const { return m_references.load(std::memory_order_acquire); }

protected:
    virtual ~RefCounted() = default;
    // Runs when the last reference goes; the default frees the object.
    virtual void ZeroReferenceCountHook() { delete this; }

private:
    mutable std::atomic<int> m_references{0};
};

} // namespace zelk
