// The sample models Debian's occt-misc ships: every part gets its instance, the figure
// round-trips through stored content, and every sample either populates or says it holds no
// solid. Skipped with a message when the samples are not installed.
#include "host/OcctPopulator.h"
#include "host/ScenePopulation.h"
#include "tests/host/HostTestSupport.h"

#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>
#include <zelservices/operations/OperationHandler.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <set>

namespace {

using namespace zelhost;
using namespace zelk;
using namespace zelk::illustration2d;

constexpr const char* kMissing = "Open CASCADE's sample models are not installed (Debian package occt-misc)";

// A terrain of one free-form face with 100,000 control points: its triangulation alone takes
// half a minute and 1.6 GB, so the sweeps leave it to bench/population.cpp.
bool LeftToTheBenchmark(const std::filesystem::path& path) { return path.filename() == "terrain.brep"; }

struct Sample {
    const char* path;
    std::size_t parts;
};

class PackagedSample : public testing::TestWithParam<Sample> {};

TEST_P(PackagedSample, EveryPartHasItsInstanceAndTheFigureRoundTrips)
{
    if (!zeltest::HaveSample(GetParam().path))
        GTEST_SKIP() << kMissing;
    OcctModel model;
    std::string message;
    ASSERT_TRUE(model.Read(zeltest::SampleModel(GetParam().path), message)) << message;
    ASSERT_EQ(model.GetParts().size(), GetParam().parts);

    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    ASSERT_TRUE(PopulateScene(*scene, model, PopulateOptions(), DMat33::IDENTITY, message)) << message;
    std::set<Symbol> paths;
    std::size_t lines = 0;
    for (const SmartPtr<Element2D>& element : zeltest::PopulatedElements(*scene)) {
        if (auto* instance = dynamic_cast<SbomInstance2D*>(element.get()))
            paths.insert(instance->GetIDPath());
        else
            ++lines;
    }
    EXPECT_EQ(paths.size(), model.GetParts().size());
    for (const ModelPart& part : model.GetParts())
        EXPECT_EQ(paths.count(Symbol(part.id_path)), 1u) << part.id_path;
    EXPECT_GT(lines, model.GetParts().size());

    const SmartPtr<SerializedContentElement> written = zeltest::WriteFigure(*scene);
    const SmartPtr<Scene2D> read = zeltest::ReadFigure(*written, MakeSbomTree(model.GetParts()));
    ASSERT_TRUE(read);
    EXPECT_EQ(zeltest::PopulatedElements(*read).size(), zeltest::PopulatedElements(*scene).size());
    EXPECT_TRUE(zeltest::WriteFigure(*read)->IsSameContent(*written));
}

INSTANTIATE_TEST_SUITE_P(Samples, PackagedSample,
                         testing::Values(Sample{"step/linkrods.step", 1}, Sample{"step/screw.step", 1},
                                         Sample{"occ/Motor-c.brep", 17}, Sample{"occ/Axis_of_bearing.brep", 18}),
                         [](const testing::TestParamInfo<Sample>& info) {
                             std::string name = std::filesystem::path(info.param.path).stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(PackagedSamples, EverySamplePopulatesOrSaysItHoldsNoSolid)
{
    const std::filesystem::path folder = zeltest::SampleModel("");
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << kMissing;
#ifdef ZEL_SANITIZED
    // The exact algorithm over every sample takes several seconds even unchecked; the checked
    // build sweeps with the polygonal one and leaves the exact one to the named samples.
    const std::vector<HlrMethod> methods = {HlrMethod::Polygonal};
#else
    const std::vector<HlrMethod> methods = {HlrMethod::Exact, HlrMethod::Polygonal};
#endif
    int populated = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if ((extension != ".brep" && extension != ".step") || LeftToTheBenchmark(entry.path()))
            continue;
        SCOPED_TRACE(entry.path().string());
        OcctModel model;
        std::string message;
        if (!model.Read(entry.path().string(), message)) {
            EXPECT_EQ(message, "\"" + entry.path().string() + "\" holds no solid, shell or face");
            continue;
        }
        for (HlrMethod method : methods) {
            PopulateOptions options;
            options.hlr.method = method;
            SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
            EXPECT_TRUE(PopulateScene(*scene, model, options, DMat33::IDENTITY, message)) << message;
        }
        ++populated;
    }
    EXPECT_GT(populated, 10);
}

// Every sample through a whole cycle, with the polygonal algorithm (quick enough for every
// build): populated through the population delta, its first part hidden, stored, read back and
// regenerated from a revision in which that part moved. Nothing crashes, the stored document
// reads back the same figure, and the hide is found again.
TEST(PackagedSamples, EverySampleRegeneratesAfterAPartMoved)
{
    const std::filesystem::path folder = zeltest::SampleModel("");
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << kMissing;
    zeltest::ScratchDir dir("sample-regeneration");
    ScopedKernel kernel;
    PopulateOptions options;
    options.hlr.method = HlrMethod::Polygonal;
    const SmartPtr<OcctPopulator> populator = MakeSmart<OcctPopulator>("", options);
    zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(populator);
#ifdef ZEL_SANITIZED
    // The checked build takes the samples below 1 MB (the largest take most of the time; the
    // named samples above cover them there).
    constexpr std::uintmax_t kLargest = 1'000'000;
#else
    constexpr std::uintmax_t kLargest = std::numeric_limits<std::uintmax_t>::max();
#endif
    int regenerated = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if ((extension != ".brep" && extension != ".step") || entry.file_size() > kLargest ||
            LeftToTheBenchmark(entry.path()))
            continue;
        SCOPED_TRACE(entry.path().string());
        OcctModel model;
        std::string message;
        if (!model.Read(entry.path().string(), message))
            continue;
        populator->SetModelPath(entry.path().string());
        const SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        ASSERT_TRUE(zeltest::PopulateThroughDelta(scene, kernel.Get())) << populator->GetMessage();
        const std::vector<SmartPtr<Element2D>> elements = zeltest::PopulatedElements(*scene);
        ASSERT_FALSE(elements.empty());
        zelservices::OperationHandler().HideElements(scene, {elements[0]}, true);
        const SmartPtr<SerializedContentElement> stored = scene->GetDocument2D()->SerializeDeltas();

        // The stored document reads back the figure it was saved with.
        const SmartPtr<Scene2D> read = MakeSmart<Scene2D>();
        zelservices::illustration2d::Delta2DSerializedContentVisitor reader(zelservices::DeltaFactory::GetSingleton());
        ASSERT_TRUE(read->GetDocument2D()->LoadDeltasFromTree(stored.get(), reader, nullptr));
        kernel->RunPending();
        EXPECT_TRUE(zeltest::WriteFigure(*read)->IsSameContent(*zeltest::WriteFigure(*scene)));

        gp_Trsf move;
        move.SetTranslation(gp_Vec(5, -3, 7));
        ASSERT_TRUE(model.TransformPart(0, move));
        const std::string revision = dir.File("revision" + extension);
        ASSERT_TRUE(model.Write(revision, message)) << message;
        populator->SetModelPath(revision);
        const SmartPtr<AsyncEvent> done = MakeSmart<AsyncEvent>();
        read->GetDocument2D()->Regenerate(done.get());
        kernel->RunPending();
        EXPECT_EQ(done->GetEventStatus(), BaseAsyncEvent::EVENT_COMPLETED) << populator->GetMessage();
        const std::vector<SmartPtr<Element2D>> again = zeltest::PopulatedElements(*read);
        ASSERT_FALSE(again.empty());
        EXPECT_TRUE(again[0]->IsHidden());
        ++regenerated;
    }
    zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(nullptr);
    EXPECT_GT(regenerated, 10);
}

} // namespace
