// DeltaTargetRecord: what a delta that names elements by identity remembers of its last lookup.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/Identity2D.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <vector>

namespace zelservices {

struct ZEL_EXPORT DeltaTargetRecord {
    // The identities the last lookup did not find (shared).
    std::vector<zelk::SmartPtr<zelk::illustration2d::Identity2D>> unfound;
    // The identities the last lookup looked for (shared), and per identity the pass that found
    // it; both empty until a lookup ran.
    std::vector<zelk::SmartPtr<zelk::illustration2d::Identity2D>> looked_up;
    std::vector<zelk::illustration2d::IdentityMatchPass> passes;
};

} // namespace zelservices
