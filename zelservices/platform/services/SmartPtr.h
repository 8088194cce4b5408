// SmartPtr and ConstSmartPtr: intrusive pointers to RefCounted objects; empty means "none".
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelk {

// An intrusive counted pointer to a RefCounted object; empty means none.
template <class T> class SmartPtr {
public:
    SmartPtr() = default;
    SmartPtr(std::nullptr_t) {}
    // Adopts a raw pointer: adds a reference to it.
    explicit SmartPtr(T* object) : m_object(object) { Retain(); }
    SmartPtr(const SmartPtr& other) : m_object(other.m_object) { Retain(); }
    SmartPtr(SmartPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SmartPtr(const SmartPtr<U>& other) : m_object(other.get()) { Retain(); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SmartPtr(SmartPtr<U>&& other) noexcept : m_object(other.release()) {}
    ~SmartPtr() { Release(); }

    SmartPtr& operator=(SmartPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    void reset() { SmartPtr().swap(*this); }
    void swap(SmartPtr& other) noexcept { std::swap(m_object, other.m_object); }
    // Gives up the reference without dropping it; the caller owns it now.
    T* release() { return std::exchange(m_object, nullptr); }

private:
    void Retain() const
    {
        if (m_object)
            m_object->AddReference();
    }
    void Release() const
    {
        if (m_object)
            m_object->RemoveReference();
    }

    template <class> friend class BorrowedPtr;
    T* m_object = nullptr;
};

// A SmartPtr to an object that the caller's own reference keeps alive while this one lives: it
// neither adds a reference nor drops one. It hands such an object to a function that takes a
// `const SmartPtr<T>&` without the two locked counts a temporary SmartPtr costs; a copy that the
// function keeps counts as any copy does.
template <class T> class BorrowedPtr {
public:
    explicit BorrowedPtr(T* object) noexcept { m_pointer.m_object = object; }
    BorrowedPtr(const BorrowedPtr&) = delete;
    BorrowedPtr& operator=(const BorrowedPtr&) = delete;
    ~BorrowedPtr() { m_pointer.release(); }

    const SmartPtr<T>& get() const noexcept { return m_pointer; }

private:
    SmartPtr<T> m_pointer;
};

// A reference that only reads the object.
template <class T> class ConstSmartPtr {
public:
    ConstSmartPtr() = default;
    ConstSmartPtr(std::nullptr_t) {}
    // Adopts a raw pointer: adds a reference to it.
    explicit ConstSmartPtr(const T* object) : m_object(const_cast<T*>(object)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<const U*, const T*>>>
    ConstSmartPtr(const SmartPtr<U>& other) : m_object(const_cast<T*>(static_cast<const T*>(other.get())))
    {
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<const U*, const T*>>>
    ConstSmartPtr(const ConstSmartPtr<U>& other) : m_object(const_cast<T*>(static_cast<const T*>(other.get())))
    {
    }

    const T* get() const { return m_object.get(); }
    const T* operator->() const { return m_object.get(); }
    const T& operator*() const { return *m_object; }
    explicit operator bool() const { return static_cast<bool>(m_object); }
    void reset() { m_object.reset(); }

private:
    SmartPtr<T> m_object;
};

template <class T, class... Args> SmartPtr<T> MakeSmart(Args&&... args)
{
    return SmartPtr<T>(new T(std::forward<Args>(args)...));
}

// A reference to an object that some SmartPtr already holds, to keep it alive past the caller;
// empty for null and for an object that none holds: such an object is its owner's to keep alive
// (on the stack, say), and a reference taken and dropped here would free it under its owner.
// Where an interface hands over a raw pointer (events), this is the one rule for keeping it.
template <class T> SmartPtr<T> ShareIfHeld(T* object)
{
    return object && object->GetReferenceCount() > 0 ? SmartPtr<T>(object) : SmartPtr<T>();
}

template <class T, class U> SmartPtr<T> DynamicPointerCast(const SmartPtr<U>& p)
{
    return SmartPtr<T>(dynamic_cast<T*>(p.get()));
}
template <class T, class U> SmartPtr<T> StaticPointerCast(const SmartPtr<U>& p)
{
    return SmartPtr<T>(static_cast<T*>(p.get()));
}

template <class T, class U> bool operator==(const SmartPtr<T>& a, const SmartPtr<U>& b) { return a.get() == b.get(); }
template <class T> bool operator==(const SmartPtr<T>& a, std::nullptr_t) { return a.get() == nullptr; }
template <class T, class U> bool operator<(const SmartPtr<T>& a, const SmartPtr<U>& b)
{
    return std::less<const void*>()(a.get(), b.get());
}
template <class T, class U> bool operator==(const ConstSmartPtr<T>& a, const ConstSmartPtr<U>& b)
{
    return a.get() == b.get();
}
template <class T, class U> bool operator<(const ConstSmartPtr<T>& a, const ConstSmartPtr<U>& b)
{
    return std::less<const void*>()(a.get(), b.get());
}

} // namespace zelk

template <class T> struct std::hash<zelk::SmartPtr<T>> {
    size_t operator()(const zelk::SmartPtr<T>& p) const noexcept { return std::hash<const void*>()(p.get()); }
};
