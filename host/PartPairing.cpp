#include "host/PartPairing.h"

#include <zelservices/deltas/DeleteElementsDelta.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace zelhost {

using namespace zelk;
using namespace zelk::illustration2d;

namespace {

constexpr std::string_view kSolidPrefix = "/solid-";

zelk::DPoint3D Centre(const FigurePart& part)
{
    return {(part.min.x + part.max.x) / 2, (part.min.y + part.max.y) / 2, (part.min.z + part.max.z) / 2};
}

double Length(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

double Diagonal(const FigurePart& part)
{
    return Length(part.max.x - part.min.x, part.max.y - part.min.y, part.max.z - part.min.z);
}

double Distance(const zelk::DPoint3D& a, const zelk::DPoint3D& b) { return Length(a.x - b.x, a.y - b.y, a.z - b.z); }

// Whether the part has a box to pair it by: a stored one may be anything.
bool Placed(const FigurePart& part)
{
    return part.placed && part.min.x <= part.max.x && part.min.y <= part.max.y && part.min.z <= part.max.z &&
           std::isfinite(Diagonal(part));
}

struct Candidate {
    double distance;
    double slack; // how much nearer than a rival a pairing must be to stand
    std::size_t earlier, model;
};

} // namespace

bool IsUnnamedSolidPath(const std::string& idPath, std::string* fingerprint)
{
    if (!std::string_view(idPath).starts_with(kSolidPrefix))
        return false;
    const std::size_t colon = idPath.rfind(':');
    if (colon == std::string::npos || colon < kSolidPrefix.size())
        return false;
    if (fingerprint)
        *fingerprint = idPath.substr(kSolidPrefix.size(), colon - kSolidPrefix.size());
    return true;
}

PartPairing PairParts(const std::vector<FigurePart>& earlier, const std::vector<FigurePart>& model,
                      const std::set<std::string>& named)
{
    PartPairing pairing;
    pairing.figure_parts = model;
    pairing.earlier = earlier.size();
    std::vector<PairingDoubt> doubt(earlier.size(), PairingDoubt::Gone);
    std::vector<bool> decided(earlier.size(), false);
    std::vector<bool> taken(model.size(), false);  // paired, or in doubt between earlier parts
    std::vector<bool> paired(model.size(), false);
    std::vector<std::string> fingerprints(model.size());
    std::vector<bool> unnamed(model.size(), false);
    std::unordered_map<std::string, std::size_t> by_path;
    for (std::size_t m = 0; m < model.size(); ++m) {
        unnamed[m] = IsUnnamedSolidPath(model[m].id_path, &fingerprints[m]);
        by_path.emplace(model[m].id_path, m);
    }
    auto pair = [&](std::size_t e, std::size_t m) {
        doubt[e] = PairingDoubt::None;
        decided[e] = true;
        taken[m] = true;
        paired[m] = true;
        pairing.figure_parts[m].id_path = earlier[e].id_path;
        ++pairing.shared;
    };

    // Named parts, and unnamed ones whose place is not known, by their id path.
    std::vector<std::string> earlier_fingerprints(earlier.size());
    // A figure made before places were recorded records none; a solid without a box is empty.
    const bool recorded = std::any_of(earlier.begin(), earlier.end(), [](const FigurePart& part) { return part.placed; });
    for (std::size_t e = 0; e < earlier.size(); ++e) {
        const bool solid = IsUnnamedSolidPath(earlier[e].id_path, &earlier_fingerprints[e]);
        if (solid && Placed(earlier[e]))
            continue;
        pairing.unplaced += solid && !recorded;
        decided[e] = true;
        const auto found = by_path.find(earlier[e].id_path);
        if (found != by_path.end() && !taken[found->second] && (!solid || unnamed[found->second]))
            pair(e, found->second);
    }

    // Unnamed solids: the nearest like part within the tolerance, nearest pairs first, so that a
    // part that did not move is paired before one that did can take its place.
    // Model parts by fingerprint, each group in order of its parts' centres along x, so that
    // only those within reach along x are measured.
    struct Like {
        std::vector<std::pair<double, std::size_t>> by_x; // centre x, model part
        double reach = 0;                                  // the largest half diagonal among them
    };
    std::unordered_map<std::string, Like> like;
    for (std::size_t m = 0; m < model.size(); ++m) {
        if (!unnamed[m] || taken[m])
            continue;
        Like& group = like[fingerprints[m]];
        if (!Placed(model[m]))
            continue;
        group.by_x.emplace_back(Centre(model[m]).x, m);
        group.reach = std::max(group.reach, Diagonal(model[m]) / 2);
    }
    for (auto& [fingerprint, group] : like)
        std::sort(group.by_x.begin(), group.by_x.end());
    std::vector<Candidate> candidates;
    for (std::size_t e = 0; e < earlier.size(); ++e) {
        const auto found = like.find(earlier_fingerprints[e]);
        if (decided[e] || found == like.end())
            continue;
        const Like& group = found->second;
        const zelk::DPoint3D centre = Centre(earlier[e]);
        const double reach = std::max(group.reach, Diagonal(earlier[e]) / 2);
        auto it = std::lower_bound(group.by_x.begin(), group.by_x.end(), std::make_pair(centre.x - reach, std::size_t(0)));
        for (; it != group.by_x.end() && it->first <= centre.x + reach; ++it) {
            const std::size_t m = it->second;
            const double size = std::max(Diagonal(earlier[e]), Diagonal(model[m]));
            const double distance = Distance(centre, Centre(model[m]));
            if (distance <= size / 2)
                candidates.push_back({distance, 1e-6 * size, e, m});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.distance != b.distance ? a.distance < b.distance
                                        : (a.earlier != b.earlier ? a.earlier < b.earlier : a.model < b.model);
    });
    // Per earlier part and per model part, its candidates nearest first.
    std::vector<std::vector<std::size_t>> of_earlier(earlier.size()), of_model(model.size());
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        of_earlier[candidates[c].earlier].push_back(c);
        of_model[candidates[c].model].push_back(c);
    }
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const Candidate& best = candidates[c];
        if (decided[best.earlier] || taken[best.model])
            continue;
        // A pairing stands only when it is clearly nearer (at most half as far) than every other
        // open one of the same earlier part or of the same model part.
        const double rivals_within = 2 * best.distance + best.slack;
        std::vector<std::size_t> rivals;
        for (const std::vector<std::size_t>* list : {&of_earlier[best.earlier], &of_model[best.model]}) {
            for (std::size_t r : *list) {
                const Candidate& other = candidates[r];
                if (other.distance > rivals_within)
                    break;
                if (r != c && !decided[other.earlier] && !taken[other.model])
                    rivals.push_back(r);
            }
        }
        if (rivals.empty()) {
            pair(best.earlier, best.model);
            continue;
        }
        // In doubt: none of the parts involved is paired by this, nor given to another part.
        for (std::size_t r : rivals) {
            doubt[candidates[r].earlier] = PairingDoubt::Ambiguous;
            decided[candidates[r].earlier] = true;
            taken[candidates[r].model] = true;
        }
        doubt[best.earlier] = PairingDoubt::Ambiguous;
        decided[best.earlier] = true;
        taken[best.model] = true;
    }
    // What became of the rest: a like part left over stands beyond the tolerance.
    std::unordered_map<std::string, std::size_t> left; // like parts not taken, by fingerprint
    for (std::size_t m = 0; m < model.size(); ++m)
        if (unnamed[m] && !taken[m])
            ++left[fingerprints[m]];
    for (std::size_t e = 0; e < earlier.size(); ++e)
        if (!decided[e] && left.count(earlier_fingerprints[e]))
            doubt[e] = PairingDoubt::MovedFar;
    for (std::size_t e = 0; e < earlier.size(); ++e)
        if (doubt[e] != PairingDoubt::None)
            pairing.unpaired[earlier[e].id_path] = doubt[e];

    // The parts not paired keep their own id path unless an earlier part had it: what was looked
    // up for that part must not be found on another one. A solid's takes the next free count.
    std::set<std::string> used;
    for (const FigurePart& part : earlier)
        used.insert(part.id_path);
    // A named part that comes back takes its path again; a solid's path names a place no more.
    for (const std::string& path : named)
        if (IsUnnamedSolidPath(path))
            used.insert(path);
    std::unordered_map<std::string, std::size_t> next_count;
    for (std::size_t m = 0; m < model.size(); ++m) {
        if (paired[m])
            continue;
        std::string& path = pairing.figure_parts[m].id_path;
        path = model[m].id_path;
        if (!used.count(path)) {
            used.insert(path);
            continue;
        }
        const std::string stem = unnamed[m] ? std::string(kSolidPrefix) + fingerprints[m] + ":" : path + ":";
        // Counted on from the last count given, so that many new equal parts cost no search each.
        for (std::size_t& n = next_count[stem];;) {
            const std::string next = stem + std::to_string(++n);
            if (used.insert(next).second) {
                path = next;
                break;
            }
        }
    }
    return pairing;
}

std::set<std::string> PartsNamedByEdits(const Document2D& document)
{
    std::set<std::string> named;
    for (const SmartPtr<Delta2D>& delta : document.GetDeltas())
        for (const SmartPtr<Identity2D>& identity : delta->GetTargets().identities)
            if (identity && !identity->GetSbomIDPath().empty())
                named.insert(identity->GetSbomIDPath().str());
    return named;
}

std::vector<FigurePart> FigurePartsOf(const Document2D& document)
{
    std::vector<FigurePart> parts;
    std::set<std::string> seen;
    auto add = [&](const Node2D* node) {
        const auto* instance = dynamic_cast<const SbomInstance2D*>(node);
        if (!instance || !seen.insert(instance->GetIDPath().str()).second)
            return;
        FigurePart part;
        part.id_path = instance->GetIDPath().str();
        part.placed = instance->GetModelExtents(part.min, part.max);
        parts.push_back(std::move(part));
    };
    for (const SmartPtr<Node2D>& child : document.GetTree()->GetChildren())
        add(child.get());
    // A part deleted whole is out of the figure; its delta holds it, and its place.
    for (const SmartPtr<Delta2D>& delta : document.GetDeltas())
        if (const auto* erase = dynamic_cast<const zelservices::DeleteElementsDelta*>(delta.get()))
            for (const SmartPtr<Element2D>& element : erase->GetElements())
                add(element.get());
    return parts;
}

const char* DescribeDoubt(PairingDoubt doubt)
{
    switch (doubt) {
    case PairingDoubt::None: return "paired";
    case PairingDoubt::Gone: return "is gone from the model";
    case PairingDoubt::MovedFar: return "moved beyond the match tolerance";
    case PairingDoubt::Ambiguous: return "has two parts of the model about equally near";
    }
    return "is gone from the model";
}

} // namespace zelhost
