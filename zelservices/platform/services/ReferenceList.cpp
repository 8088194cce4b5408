/*
 * Drops the references of a type-erased list through two callbacks. The fetching is thus compiled
 * once here, and the template in the header stays free of it.
 */
#include <zelservices/platform/services/ReferenceList.h>

#include <zelservices/platform/services/FetchAhead.h>
#include <zelservices/platform/services/ReferenceLists.h>

namespace zelk {

void DropEachFetchingAhead(void* list, std::size_t count, const void* (*object)(void*, std::size_t),
                           void (*drop)(void*, std::size_t)) noexcept
{
    fetch::ForEachStaged(
        count, [&](std::size_t i) { drop(list, i); },
        fetch::Stage{kReferenceListLookahead, [&](std::size_t i) { fetch::Line(object(list, i)); }});
}

} // namespace zelk
