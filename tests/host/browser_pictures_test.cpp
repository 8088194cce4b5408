// The pictures of a real sample looked at in headless Chromium before and after regeneration:
// Motor-c populated, its cover hidden, the model revised (a screw removed) and the document
// regenerated; the cover's area loses its lines once hidden and stays so after regeneration.
#include "host/OcctPopulator.h"
#include "tests/host/HostTestSupport.h"

#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>
#include <zelservices/operations/OperationHandler.h>

#include <gtest/gtest.h>

#ifdef ZEL_HAVE_RENDER
#include "tests/support/BrowserScreenshot.h"
#include "tools/render/FigureRenderer.h"
#endif

namespace {

using namespace zelhost;
using namespace zelk;
using namespace zelk::illustration2d;
namespace fs = std::filesystem;

#ifdef ZEL_HAVE_RENDER

constexpr std::size_t kCover = 2; // Motor-c's third solid, the cover on top of the housing

// Counts just the tree's direct children that are instances, as seen grows only after the cast has
// succeeded. With children other, A, B and index 1, A is passed at seen 0 and B is answered. Null
// when there are too few.
SmartPtr<SbomInstance2D> PartInstance(const Scene2D& scene, std::size_t index)
{
    std::size_t seen = 0;
    for (const SmartPtr<Node2D>& child : scene.GetDocument2D()->GetTree()->GetChildren())
        if (auto* instance = dynamic_cast<SbomInstance2D*>(child.get()); instance && seen++ == index)
            return SmartPtr<SbomInstance2D>(instance);
    return nullptr;
}

TEST(BrowserPictures, RegeneratedFigureLooksRightInChromium)
{
    if (!zeltest::HaveSample("occ/Motor-c.brep"))
        GTEST_SKIP() << "Open CASCADE's sample models are not installed (Debian package occt-misc)";
    const std::string chromium = zeltest::FindProgram({"chromium", "chromium-browser"});
    if (chromium.empty())
        GTEST_SKIP() << "Chromium is not installed (Debian package chromium; scripts/setup-deps installs it)";
    zeltest::ScratchDir dir("browser-pictures");
    ScopedKernel kernel;
    const SmartPtr<OcctPopulator> populator =
        MakeSmart<OcctPopulator>(zeltest::SampleModel("occ/Motor-c.brep"), PopulateOptions());
    zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(populator);

    const SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    ASSERT_TRUE(zeltest::PopulateThroughDelta(scene, kernel.Get())) << populator->GetMessage();
    const zelrender::DrawList whole = zelrender::CollectDrawList(scene);
    // One frame for every picture, so that their pixels compare (the figure lies on an A4 page
    // at a standard scale, so the picture is large enough for its lines to count); the cover's box in it.
    const zelrender::PictureFrame frame = zelrender::FrameFor(whole, 1400);
    const DBox2D cover = PartInstance(*scene, kCover)->GetExtents();
    const DPoint2D top_left = frame.ToPixels(DPoint2D{cover.min.x, cover.max.y});
    const DPoint2D bottom_right = frame.ToPixels(DPoint2D{cover.max.x, cover.min.y});

    auto look = [&](const zelrender::DrawList& list, const std::string& name) {
        std::string error;
        const fs::path svg = dir.File(name + ".svg"), png = dir.File(name + ".png");
        EXPECT_TRUE(zelrender::Render(list, frame, zelrender::OutputFormat::Svg, svg, error)) << error;
        EXPECT_TRUE(zeltest::ChromiumScreenshot(chromium, svg, frame.width, frame.height, png, dir.File("")))
            << "chromium failed; see its log";
        auto pixels = std::make_unique<zeltest::Pixels>();
        EXPECT_TRUE(pixels->Load(png));
        return pixels;
    };
    const int x0 = static_cast<int>(top_left.x), y0 = static_cast<int>(top_left.y);
    const int x1 = static_cast<int>(bottom_right.x) + 1, y1 = static_cast<int>(bottom_right.y) + 1;
    const auto populated = look(whole, "populated");

    zelservices::OperationHandler().HideElements(scene, {PartInstance(*scene, kCover)}, true);
    const auto edited = look(zelrender::CollectDrawList(scene), "edited");

    OcctModel revision;
    std::string message;
    ASSERT_TRUE(revision.Read(zeltest::SampleModel("occ/Motor-c.brep"), message)) << message;
    ASSERT_TRUE(revision.RemovePart(15));
    ASSERT_TRUE(revision.Write(dir.File("motor-2.brep"), message)) << message;
    const SmartPtr<SerializedContentElement> stored = scene->GetDocument2D()->SerializeDeltas();
    const SmartPtr<Scene2D> again = MakeSmart<Scene2D>();
    zelservices::illustration2d::Delta2DSerializedContentVisitor reader(zelservices::DeltaFactory::GetSingleton());
    ASSERT_TRUE(again->GetDocument2D()->LoadDeltas(stored.get(), reader, nullptr));
    kernel->RunPending();
    populator->SetModelPath(dir.File("motor-2.brep"));
    again->GetDocument2D()->Regenerate(nullptr);
    kernel->RunPending();
    zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(nullptr);
    ASSERT_TRUE(populator->GetMessage().empty()) << populator->GetMessage();
    ASSERT_TRUE(PartInstance(*again, kCover)->IsHidden());
    const auto regenerated = look(zelrender::CollectDrawList(again), "regenerated");

    for (const auto* shot : {populated.get(), edited.get(), regenerated.get()})
        EXPECT_GT(shot->DrawnIn(0, 0, shot->width, shot->height), 5000u);
    // Hiding the cover changes its box; regenerating from the revised model (a screw elsewhere
    // removed) brings back no line of it, so the box changes far less again.
    const std::size_t hidden = populated->ChangedIn(*edited, x0, y0, x1, y1);
    const std::size_t kept = edited->ChangedIn(*regenerated, x0, y0, x1, y1);
    RecordProperty("cover_box_changes", std::to_string(hidden) + " on hiding, " + std::to_string(kept) +
                                            " on regeneration");
    EXPECT_GT(hidden, 1000u);
    EXPECT_LT(kept * 5, hidden);
}

#else

// Keeps the test's name in builds without the renderer, where it shows up as skipped with the
// reason instead of being absent.
TEST(BrowserPictures, RegeneratedFigureLooksRightInChromium)
{
    GTEST_SKIP() << "the renderer is not built (cairo is missing; scripts/setup-deps installs libcairo2-dev)";
}

#endif

} // namespace
