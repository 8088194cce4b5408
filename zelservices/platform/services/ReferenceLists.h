// Copying long lists of references. A copy touches every object the list names, and once the
// list is larger than the cache each touch waits for memory; this fetches the objects some
// entries ahead of the one it counts (ReferenceList drops such a list the same way). Internal:
// never installed.
#pragma once

#include <zelservices/platform/services/FetchAhead.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <vector>

namespace zelk {

inline constexpr std::size_t kReferenceListLookahead = 32;

template <class T> std::vector<SmartPtr<T>> CopyReferenceList(const std::vector<SmartPtr<T>>& list)
{
    std::vector<SmartPtr<T>> copy;
    copy.reserve(list.size());
    fetch::ForEachStaged(
        list.size(), [&](std::size_t i) { copy.push_back(list[i]); },
        fetch::Stage{kReferenceListLookahead, [&](std::size_t i) { fetch::Line(list[i].get()); }});
    return copy;
}

} // namespace zelk
