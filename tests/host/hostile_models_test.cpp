// Hostile model files: seeded mutants of a STEP assembly and a BREP compound made in code. Open
// CASCADE's readers can crash or loop on such files; reading one must still end with either a
// model whose parts are sound or a clear message and no parts, in this process, in bounded time.
#include "host/OcctModel.h"
#include "tests/host/HostTestSupport.h"

#include <BRepTools.hxx>
#include <TopExp_Explorer.hxx>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

namespace {

using zelhost::OcctModel;

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A few small edits of the kinds that break such files: a character replaced by a digit, a
// sign, a dot or a line end, a run deleted, digits inserted.
std::string Mutate(std::string bytes, std::mt19937& random)
{
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        const std::size_t at = random() % bytes.size();
        switch (random() % 3) {
        case 0: bytes[at] = "0123456789-.e\n;"[random() % 15]; break;
        case 1: bytes.erase(at, 1 + random() % 24); break;
        default: bytes.insert(at, std::string(1 + random() % 6, static_cast<char>('0' + random() % 10))); break;
        }
    }
    return bytes;
}

class HostileModels : public testing::TestWithParam<const char*> {};

TEST_P(HostileModels, ReadingEndsWithSoundPartsOrAMessage)
{
    zeltest::ScratchDir dir("hostile-models");
    const bool step = std::string(GetParam()) == "step";
    const std::string original = dir.File(std::string("original.") + GetParam());
    if (step) {
        ASSERT_TRUE(zeltest::WriteBenchAssembly(original));
    } else {
        OcctModel model = zeltest::BrepModel({zeltest::Box(0, 0, 0, 10, 10, 10), zeltest::Cylinder(20, 0, 3, 8)});
        std::string message;
        ASSERT_TRUE(model.Write(original, message)) << message;
    }
    const std::string bytes = Slurp(original);
    std::mt19937 random(20261224);
#ifdef ZEL_SANITIZED
    // Each read forks a child, which is slow for a process under the address sanitizer.
    constexpr int kMutants = 12;
#else
    constexpr int kMutants = 40;
#endif
    int read = 0;
    for (int i = 0; i < kMutants; ++i) {
        SCOPED_TRACE(i);
        const std::string path = dir.File(std::string("mutant.") + GetParam());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << Mutate(bytes, random);
        OcctModel model;
        // A mutant that sends the reader into a long loop is given up on after this long.
        model.SetReadTimeLimit(2);
        std::string message;
        if (!model.Read(path, message)) {
            EXPECT_TRUE(model.GetParts().empty());
            const bool clear = message.rfind("cannot read \"" + path + "\"", 0) == 0 ||
                               message == "\"" + path + "\" holds no solid, shell or face" ||
                               message == "\"" + path + "\" is not a STEP, IGES or BREP model";
            EXPECT_TRUE(clear) << message;
            continue;
        }
        ++read;
        std::set<std::string> paths;
        for (const zelhost::ModelPart& part : model.GetParts()) {
            EXPECT_FALSE(part.shape.IsNull());
            EXPECT_TRUE(TopExp_Explorer(part.shape, TopAbs_FACE).More());
            EXPECT_TRUE(paths.insert(part.id_path).second) << part.id_path;
        }
    }
    RecordProperty("mutants_read", std::to_string(read) + " of " + std::to_string(kMutants));
}

INSTANTIATE_TEST_SUITE_P(Formats, HostileModels, testing::Values("step", "brep"));

TEST(HostileModels, AReaderThatWouldLoopIsGivenUpOn)
{
    zeltest::ScratchDir dir("hostile-loop");
    // A BREP whose table of curves claims more entries than any file holds.
    const std::string path = dir.File("endless.brep");
    std::ofstream(path) << "DBRep_DrawableShape\n\nCASCADE Topology V1, (c) Matra-Datavision\nLocations 0\n"
                           "Curve2ds 0\nCurves 2000000000\n";
    OcctModel model;
    model.SetReadTimeLimit(1);
    std::string message;
    EXPECT_FALSE(model.Read(path, message));
    EXPECT_TRUE(model.GetParts().empty());
    EXPECT_EQ(message.rfind("cannot read \"" + path + "\"", 0), 0u) << message;
}

} // namespace
