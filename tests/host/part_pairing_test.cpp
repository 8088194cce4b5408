// The pairing of a figure's parts with a revised model's: four equal unnamed balls in a row and
// a named part, revised the ways a user revises a model; every earlier part is paired with the
// part standing where it stood, or left unpaired with the reason, and no part that is not paired
// takes the id path of an earlier one.
#include "host/PartPairing.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>

namespace {

using zelhost::FigurePart;
using zelhost::PairingDoubt;
using zelhost::PairParts;

const char* const kBall = "/solid-F1E3V2L12.5664";

// A ball of diameter 4 centred at x (a match tolerance of half its box's diagonal, about 3.46).
FigurePart Ball(int ordinal, double x)
{
    FigurePart part;
    part.id_path = std::string(kBall) + ":" + std::to_string(ordinal);
    part.placed = true;
    part.min = {x - 2, -2, -2};
    part.max = {x + 2, 2, 2};
    return part;
}

FigurePart Named(const std::string& path, double x)
{
    FigurePart part = Ball(1, x);
    part.id_path = path;
    return part;
}

// The earlier figure: balls 10 apart at x 0, 10, 20, 30 and a named shaft.
std::vector<FigurePart> Earlier()
{
    return {Ball(1, 0), Ball(2, 10), Ball(3, 20), Ball(4, 30), Named("/axis/shaft", 50)};
}

struct Case {
    const char* name;
    std::vector<FigurePart> model;
    // Per model part, the id path the figure gives it ("" when it must be none of the earlier ones).
    std::vector<std::string> figure;
    std::map<std::string, PairingDoubt> unpaired;
};

std::string BallPath(int ordinal) { return std::string(kBall) + ":" + std::to_string(ordinal); }

TEST(PartPairing, EachEarlierPartPairsWithThePartWhereItStoodOrNone)
{
    const Case cases[] = {
        {"unchanged", Earlier(), {BallPath(1), BallPath(2), BallPath(3), BallPath(4), "/axis/shaft"}, {}},
        // The model counts balls in file order: the ball after the one removed takes its number.
        {"second removed",
         {Ball(1, 0), Ball(2, 20), Ball(3, 30), Named("/axis/shaft", 50)},
         {BallPath(1), BallPath(3), BallPath(4), "/axis/shaft"},
         {{BallPath(2), PairingDoubt::Gone}}},
        {"second moved a little",
         {Ball(1, 0), Ball(2, 11), Ball(3, 20), Ball(4, 30), Named("/axis/shaft", 50)},
         {BallPath(1), BallPath(2), BallPath(3), BallPath(4), "/axis/shaft"},
         {}},
        {"second moved far",
         {Ball(1, 0), Ball(2, 110), Ball(3, 20), Ball(4, 30), Named("/axis/shaft", 50)},
         {BallPath(1), "", BallPath(3), BallPath(4), "/axis/shaft"},
         {{BallPath(2), PairingDoubt::MovedFar}}},
        // Equal balls are told apart by their place: the one standing at the second's place is the second.
        {"second and third swapped",
         {Ball(1, 0), Ball(2, 20), Ball(3, 10), Ball(4, 30), Named("/axis/shaft", 50)},
         {BallPath(1), BallPath(3), BallPath(2), BallPath(4), "/axis/shaft"},
         {}},
        // The second removed and the first moved half way to its place: the first is still the nearer.
        {"first moved towards a removed one",
         {Ball(1, 3), Ball(2, 20), Ball(3, 30), Named("/axis/shaft", 50)},
         {BallPath(1), BallPath(3), BallPath(4), "/axis/shaft"},
         {{BallPath(2), PairingDoubt::Gone}}},
        // Two balls where one stood, both about as near: neither is taken for it.
        {"two about equally near",
         {Ball(1, 0), Ball(2, 9), Ball(3, 11.5), Ball(4, 20), Ball(5, 30), Named("/axis/shaft", 50)},
         {BallPath(1), "", "", BallPath(3), BallPath(4), "/axis/shaft"},
         {{BallPath(2), PairingDoubt::Ambiguous}}},
        // A named part is paired by its path wherever it went.
        {"shaft moved far",
         {Ball(1, 0), Ball(2, 10), Ball(3, 20), Ball(4, 30), Named("/axis/shaft", 5000)},
         {BallPath(1), BallPath(2), BallPath(3), BallPath(4), "/axis/shaft"},
         {}},
        {"unrelated model",
         {Named("/motor/housing", 0), Named("/motor/rotor", 10)},
         {"/motor/housing", "/motor/rotor"},
         {{BallPath(1), PairingDoubt::Gone},
          {BallPath(2), PairingDoubt::Gone},
          {BallPath(3), PairingDoubt::Gone},
          {BallPath(4), PairingDoubt::Gone},
          {"/axis/shaft", PairingDoubt::Gone}}},
    };
    const std::vector<FigurePart> earlier = Earlier();
    std::set<std::string> earlier_paths;
    for (const FigurePart& part : earlier)
        earlier_paths.insert(part.id_path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const zelhost::PartPairing pairing = PairParts(earlier, c.model);
        ASSERT_EQ(pairing.figure_parts.size(), c.model.size());
        std::set<std::string> given;
        for (std::size_t m = 0; m < c.model.size(); ++m) {
            const std::string& path = pairing.figure_parts[m].id_path;
            EXPECT_TRUE(given.insert(path).second) << path << " given twice";
            if (c.figure[m].empty())
                EXPECT_EQ(earlier_paths.count(path), 0u) << m << ": " << path;
            else
                EXPECT_EQ(path, c.figure[m]) << m;
        }
        EXPECT_EQ(pairing.unpaired, c.unpaired);
        EXPECT_EQ(pairing.earlier, earlier.size());
        EXPECT_EQ(pairing.shared, earlier.size() - c.unpaired.size());
        EXPECT_EQ(pairing.unplaced, 0u);
    }
}

TEST(PartPairing, APartNotPairedTakesNoPathAStoredEditNames)
{
    // Ball 4 went earlier and an edit on it is kept; the first is moved far. Neither the moved
    // ball nor a new one may be taken for ball 4.
    const std::vector<FigurePart> earlier = {Ball(1, 0), Ball(2, 10), Ball(3, 20)};
    const std::vector<FigurePart> model = {Ball(1, 500), Ball(2, 10), Ball(3, 20), Ball(4, 600)};
    const zelhost::PartPairing pairing = PairParts(earlier, model, {BallPath(4), "/axis/shaft"});
    ASSERT_EQ(pairing.figure_parts.size(), 4u);
    EXPECT_EQ(pairing.figure_parts[1].id_path, BallPath(2));
    EXPECT_EQ(pairing.figure_parts[2].id_path, BallPath(3));
    for (std::size_t m : {0u, 3u}) {
        const std::string& path = pairing.figure_parts[m].id_path;
        EXPECT_NE(path, BallPath(1));
        EXPECT_NE(path, BallPath(4));
        EXPECT_TRUE(zelhost::IsUnnamedSolidPath(path)) << path;
    }
    EXPECT_NE(pairing.figure_parts[0].id_path, pairing.figure_parts[3].id_path);
    EXPECT_EQ(pairing.unpaired, (std::map<std::string, PairingDoubt>{{BallPath(1), PairingDoubt::MovedFar}}));
}

// A stored box may be anything: one that is not a box places nothing, and its part is paired by
// its id path alone, as one whose place was not recorded.
TEST(PartPairing, AStoredBoxThatIsNoBoxPlacesNothing)
{
    std::vector<FigurePart> earlier = {Ball(1, 0), Ball(2, 10)};
    earlier[0].max.x = std::numeric_limits<double>::infinity();
    earlier[1].min.y = 5; // above its max
    // Each of them could take the other's place were the boxes believed.
    const std::vector<FigurePart> model = {Ball(1, 10), Ball(2, 1000)};
    const zelhost::PartPairing pairing = PairParts(earlier, model);
    ASSERT_EQ(pairing.figure_parts.size(), 2u);
    EXPECT_EQ(pairing.figure_parts[0].id_path, BallPath(1));
    EXPECT_EQ(pairing.figure_parts[1].id_path, BallPath(2));
    EXPECT_TRUE(pairing.unpaired.empty());
}

TEST(PartPairing, AFigureThatRecordedNoPlacesIsPairedByIdPath)
{
    std::vector<FigurePart> earlier = Earlier();
    for (FigurePart& part : earlier)
        part.placed = false;
    const std::vector<FigurePart> model = {Ball(1, 0), Ball(2, 20), Ball(3, 30), Named("/axis/shaft", 50)};
    const zelhost::PartPairing pairing = PairParts(earlier, model);
    ASSERT_EQ(pairing.figure_parts.size(), 4u);
    for (std::size_t m = 0; m < model.size(); ++m)
        EXPECT_EQ(pairing.figure_parts[m].id_path, model[m].id_path);
    EXPECT_EQ(pairing.unplaced, 4u);
    EXPECT_EQ(pairing.unpaired, (std::map<std::string, PairingDoubt>{{BallPath(4), PairingDoubt::Gone}}));
}

} // namespace
