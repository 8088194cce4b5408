// DeltaTargetRecord: what a delta that names elements by identity remembers of its last lookup.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/Element2D.h>
#include <zelservices/platform/illustration2d/Identity2D.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelservices {

// What a delta's last lookup found: per identity the element and the pass that found it.
struct ZEL_EXPORT DeltaTargetRecord {
    // The identities the last lookup did not find (shared).
    std::vector<zelk::SmartPtr<zelk::illustration2d::Identity2D>> unfound;
    // The identities the last lookup looked for (shared), and per identity the pass that found
    // it; both empty until a lookup ran.
    std::vector<zelk::SmartPtr<zelk::illustration2d::Identity2D>> looked_up;
    std::vector<zelk::illustration2d::IdentityMatchPass> passes;
    // Elements found per identity by a batched lookup (one walk for many deltas of a document
    // while its list is applied); valid while the document's identity epoch equals batched_epoch.
    std::vector<std::vector<zelk::SmartPtr<zelk::illustration2d::Element2D>>> batched;
    std::uint64_t batched_epoch = 0;
    // The instance id paths of the held elements, in order, as they were when the delta last
    // applied: an element that a later delta takes out of the figure can no longer tell the
    // instance it stood in, the one part of its identity that depends on its place. Neighbours
    // mostly share their instance, so the paths are kept as runs: each run starts at the index
    // of its first element and lasts until the next run; applied_count elements in all.
    struct InstancePathRun {
        std::size_t first;
        zelk::Symbol path;
    };
    std::vector<InstancePathRun> applied_instance_paths;
    std::size_t applied_count = 0;
    // The remembered instance path of the i-th held element (i below applied_count).
    const zelk::Symbol& AppliedInstancePath(std::size_t i) const;
};

} // namespace zelservices
