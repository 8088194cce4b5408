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

// A part of a reference-counted object that is held on its own (a group member, a list of
// settings): a reference to the part is one to the object, counted with the object's one count.
// The parts do not share a virtual RefCounted base instead: such a base lies at the end of the
// object, so that every count would touch a cache line that the object's users rarely read.
class ZEL_EXPORT RefCountedPart {
public:
    virtual void AddReference() const = 0;
    virtual void RemoveReference() const = 0;
    virtual int GetReferenceCount() const = 0;

protected:
    RefCountedPart() = default;
    RefCountedPart(const RefCountedPart&) = default;
    RefCountedPart& operator=(const RefCountedPart&) = default;
    virtual ~RefCountedPart() = default;
};

// Implements the parts' counting in a class derived from RefCounted and from RefCountedPart
// interfaces; final, so that calls through the class itself are direct.
#define ZEL_REF_COUNTED_PARTS                                                                      \
public:                                                                                            \
    void AddReference() const final { RefCounted::AddReference(); }                              \
    void RemoveReference() const final { RefCounted::RemoveReference(); }                        \
    int GetReferenceCount() const final { return RefCounted::GetReferenceCount(); }

} // namespace zelk
