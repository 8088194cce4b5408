// ReferenceList: a list of references that drops them, when it goes, as a long list is best
// dropped: each object is asked for some entries before its count is touched, since the objects
// of a long list lie out of the cache. For the long lists that an object keeps to its end.
#pragma once

#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace zelk {

// Calls drop(list, i) for each i below count, in order, having asked the processor for
// object(list, i) some entries before. The one staged drop of the library: the fetching stays
// behind it.
ZEL_EXPORT void DropEachFetchingAhead(void* list, std::size_t count, const void* (*object)(void*, std::size_t),
                                      void (*drop)(void*, std::size_t)) noexcept;

// A vector of references (it is one, so that whatever takes such a vector takes it) whose
// destructor drops the references first to last, fetching ahead. Holds what it is given.
template <class T> class ReferenceList : public std::vector<SmartPtr<T>> {
public:
    using List = std::vector<SmartPtr<T>>;

    ReferenceList() = default;
    // Takes the references of the list over.
    ReferenceList(List&& list) noexcept : List(std::move(list)) {}
    ReferenceList(const ReferenceList&) = default;
    ReferenceList(ReferenceList&&) noexcept = default;
    ReferenceList& operator=(const ReferenceList&) = default;
    ReferenceList& operator=(ReferenceList&&) noexcept = default;
    ~ReferenceList() { DropAll(); }

    // Drops every reference, first to last, and empties the list.
    void DropAll() noexcept
    {
        DropEachFetchingAhead(
            static_cast<List*>(this), this->size(),
            [](void* list, std::size_t i) -> const void* { return (*static_cast<List*>(list))[i].get(); },
            [](void* list, std::size_t i) { (*static_cast<List*>(list))[i].reset(); });
        this->clear();
    }
};

} // namespace zelk
