// PartPairing: the parts of a document's figure paired, one to one, with those of a revised
// model, so that an edit made on a part acts on that part only: named parts by their id path,
// unnamed solids (whose id paths only count equal solids in file order) by their fingerprint and
// the nearest place, with every doubtful pairing left out and said why.
#pragma once

#include "host/FigureBuilder.h"

#include <zelservices/platform/illustration2d/Document2D.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zelhost {

// Why a part of the earlier figure has no part in the model.
enum class PairingDoubt {
    None,      // paired
    Gone,      // no part of the model is like it
    MovedFar,  // the like parts stand farther than the match tolerance
    Ambiguous, // two like parts stand about equally near (or it is as near as another part)
};

struct PartPairing {
    // Per part of the model, in order: the id path the figure gives it (that of the earlier part
    // it was paired with, or one no earlier part had) and its box.
    std::vector<FigurePart> figure_parts;
    // Per earlier part not paired, by id path: why.
    std::map<std::string, PairingDoubt> unpaired;
    std::size_t earlier = 0; // parts of the earlier figure
    std::size_t shared = 0;  // of them, paired
    // Unnamed earlier parts paired by their id path alone, as the figure recorded no places.
    std::size_t unplaced = 0;
};

// Whether the id path is that of an unnamed solid ("/solid-FINGERPRINT:N"), and its fingerprint.
bool IsUnnamedSolidPath(const std::string& idPath, std::string* fingerprint = nullptr);

// Pairs the earlier figure's parts with the model's (FigurePartsOf the model's parts). A like
// part is one of equal fingerprint; the match tolerance is half the diagonal of the part's box.
// named: the part id paths that stored edits name (the earlier figure's and those of parts
// already gone); a part not paired never takes one, unless it is a named part of that path.
PartPairing PairParts(const std::vector<FigurePart>& earlier, const std::vector<FigurePart>& model,
                      const std::set<std::string>& named = {});

// The part id paths the document's deltas name in their targets.
std::set<std::string> PartsNamedByEdits(const zelk::illustration2d::Document2D& document);

// The parts of the document's figure: its instances below the root, in order, with their boxes,
// then the instances its delete deltas took out of it.
std::vector<FigurePart> FigurePartsOf(const zelk::illustration2d::Document2D& document);

// "is gone from the model", "moved beyond the match tolerance", ...
const char* DescribeDoubt(PairingDoubt doubt);

} // namespace zelhost
