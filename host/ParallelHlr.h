// ParallelHlr: hidden-line removal split into shares of a model's parts, each removed alone on a
// worker to the whole model's scale, and the results merged in part order: the pieces of the
// removal over all the parts at once, sooner.
//
// A part's lines can only be hidden by the parts whose projected bounds meet its own and that do
// not lie wholly behind it. So the parts first fall into groups whose bounds meet, directly or
// through others, which cannot touch one another's lines; a large group is then cut into tiles
// of the page, each removed with the parts that may hide its own, and with the parts that reach
// farthest out, which give it the whole model's extent (the algorithms' tolerances follow it).
#pragma once

#include "host/HiddenLineRemoval.h"

#include <cstddef>
#include <vector>

namespace zelhost {

struct HlrShare {
    std::vector<std::size_t> kept;   // the parts whose lines the share gives, ascending
    std::vector<std::size_t> loaded; // those and the parts that may hide them, ascending
};

// The groups of parts whose bounds meet in the view, directly or through others: part indices
// ascending, the groups in order of their first part. Bounds closer than margin (model units)
// count as meeting.
std::vector<std::vector<std::size_t>> SeparateShares(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view,
                                                     double margin);

// The shares for workers: each group of SeparateShares, a group worth more than a worker cut
// into tiles; every part kept by exactly one share.
std::vector<HlrShare> PlanShares(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, double margin,
                                 std::size_t workers);

// The workers the options ask for: options.jobs, or when 0 the cores this process may run on.
std::size_t HlrWorkers(const HlrOptions& options);

// The removal over the parts split into shares (PlanShares in the view visibility is computed in:
// HidingView(view, turned) for the exact method), on HlrWorkers(options) workers, as
// RemoveShareHere does it over all of them at once. The shares are the same for any number of
// workers (one runs them one after the other). False, with result empty, when there is
// nothing to split (one share, or no time budget: the removal then runs in the
// caller's process, which must not fork), or when a worker (a process) fails: the caller then
// removes over all the parts at once, which fails as it would have without workers.
bool RemoveInShares(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, const HlrOptions& options,
                    const HlrScale& scale, bool turned, std::vector<ProjectedPart>& result);

} // namespace zelhost
