// ParallelHlr: hidden-line removal split into shares of a model's parts that cannot hide one
// another in the view (parts whose projected bounds meet, directly or through others, are in
// one share), each share removed alone on a worker to the whole model's scale, and the results
// merged in part order: the pieces of the removal over all the parts at once, sooner where the
// parts lie apart in the view.
#pragma once

#include "host/HiddenLineRemoval.h"

#include <cstddef>
#include <vector>

namespace zelhost {

// The shares of the parts in the view and in the turned view at once (so that both removals of
// a view split alike): part indices ascending, the shares in order of their first part. Bounds
// closer than margin (model units) count as meeting.
std::vector<std::vector<std::size_t>> SeparateShares(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view,
                                                     double margin);

// The removal over the parts split into shares, on options.jobs workers (0 one per core), as
// RemoveShareHere does it over all of them at once; false, with result untouched, when there is
// nothing to split (one worker, one share, or no time budget: it then runs in the caller's process,
// which must not fork). Each worker is a process; throws when one fails.
bool RemoveInShares(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, const HlrOptions& options,
                    const HlrScale& scale, bool turned, std::vector<ProjectedPart>& result);

} // namespace zelhost
