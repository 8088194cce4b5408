// Fetching nodes ahead in walks and edits over many of them. Internal: never installed.
#pragma once

#include <zelservices/platform/illustration2d/Node2D.h>
#include <zelservices/platform/services/FetchAhead.h>

#include <vector>

namespace zelk::illustration2d {

// What walks and edits over many nodes read of one lies within this many bytes of its start: its
// count, parent and children, and an element's hidden flag and class names.
inline constexpr std::size_t kNodeHotBytes = 128;

inline void FetchNode(const Node2D* node) { fetch::Object<kNodeHotBytes>(node); }

// Calls f with each node of a list of references, in order, fetching the nodes some places
// ahead: a long list lies out of the cache, and going through it one node at a time would wait
// for each. The list holds no empty reference.
template <class T, class Allocator, class F>
void ForEachFetchingAhead(const std::vector<SmartPtr<T>, Allocator>& list, F&& f)
{
    fetch::ForEachStaged(
        list.size(), [&](std::size_t i) { f(*list[i]); },
        fetch::Stage{8, [&](std::size_t i) { FetchNode(list[i].get()); }});
}

} // namespace zelk::illustration2d
