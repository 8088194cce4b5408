// An edited figure saved, loaded again and rendered shows the same picture as before saving:
// the render entities of what a view shows are compared, not pixels.
#include "tools/render/FigureRenderer.h"

#include "samples/builder/SampleDocument.h"
#include "samples/builder/SampleFigure.h"
#include "tests/support/ContentTestSupport.h"

#include <zelservices/content/Deserialize2DContent.h>
#include <zelservices/content/Serialize2DContent.h>
#include <zelservices/operations/OperationHandler.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/services/Operation.h>
#include <zelservices/platform/storage/ContentFile.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

using namespace zelk;
using namespace zelk::illustration2d;
namespace fs = std::filesystem;

namespace {

SmartPtr<Scene2D> SaveAndLoad(Scene2D& scene, const fs::path& file)
{
    SmartPtr<zelservices::illustration2d::Serialize2DContent> writer =
        MakeSmart<zelservices::illustration2d::Serialize2DContent>(true);
    scene.Accept(*writer);
    EXPECT_TRUE(SaveContentFile(*writer->TakeContent(), file.string()));
    SmartPtr<SerializedContentElement> top;
    EXPECT_TRUE(LoadContentFile(file.string(), top));
    auto loaded = MakeSmart<Scene2D>();
    loaded->SetSbomTree(scene.GetSbomTree());
    SmartPtr<AsyncEvent> done = MakeSmart<AsyncEvent>();
    zelservices::illustration2d::Deserialize2DContent front(loaded, Kernel2D::GetSingleton()->GetKernelFactory(),
                                                            done.get());
    top->Visit(front);
    Kernel::GetKernel()->RunPending();
    return loaded;
}

// The elements of the figure by id.
std::map<unsigned, SmartPtr<Element2D>> ById(Scene2D& scene)
{
    std::vector<SmartPtr<Element2D>> all;
    GatherElementsVisitor gather(all, 0);
    scene.GetDocument2D()->GetTree()->Accept(gather);
    std::map<unsigned, SmartPtr<Element2D>> byId;
    for (const auto& e : all)
        byId[e->GetId()] = e;
    return byId;
}

} // namespace

TEST(RenderRoundTrip, EditedFigureRendersTheSameAfterSavingAndLoading)
{
    ScopedKernel kernel;
    zeltest::AnnotationModel model(true); // the host runs with the current annotation model
    auto built = MakeSmart<Scene2D>();
    ASSERT_TRUE(zelsamples::BuildSampleFigure(built, {}));
    fs::path file = fs::temp_directory_path() / ("zel-render-round-trip-" + std::to_string(::getpid()) + ".fig");
    // The figure as a host reads it (reading hides a centerline's hidden parts, say).
    SmartPtr<Scene2D> scene = SaveAndLoad(*built, file);
    zelrender::DrawList unedited = zelrender::CollectDrawList(scene);
    auto elements = ById(*scene);
    // Edits that figure content keeps (hiding lives in the document's delta list): a delete and a
    // background colour, through the handler.
    std::vector<SmartPtr<Element2D>> drawing;
    for (const auto& [id, e] : elements)
        if (e->GetTypeBit() & (Element2D::PolylineTypeBit | Element2D::TextTypeBit | Element2D::EllipticalArcTypeBit))
            drawing.push_back(e);
    ASSERT_GE(drawing.size(), 4u);
    zelservices::OperationHandler handler;
    handler.DeleteElements(scene, {drawing[2]});
    handler.SetBackgroundColor(scene, Color(0.9f, 0.95f, 1.0f), Color::WHITE, BaseSettingValue2D::DocumentLevel);

    zelrender::DrawList before = zelrender::CollectDrawList(scene);
    SmartPtr<Scene2D> loaded = SaveAndLoad(*scene, file);
    fs::remove(file);
    zelrender::DrawList after = zelrender::CollectDrawList(loaded);

    ASSERT_EQ(after.pieces.size(), before.pieces.size());
    for (std::size_t i = 0; i < before.pieces.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after.pieces[i].info->GetEntities(), before.pieces[i].info->GetEntities());
    }
    EXPECT_EQ(after.background, before.background);
    EXPECT_EQ(after.extents, before.extents);
    // The hidden and the deleted elements are not in the picture.
    EXPECT_EQ(before.pieces.size() + 1, unedited.pieces.size());
}

TEST(RenderRoundTrip, EditedDocumentRendersTheSameAfterSavingAndLoading)
{
    ScopedKernel kernel;
    zeltest::AnnotationModel model(true);
    auto scene = MakeSmart<Scene2D>();
    ASSERT_TRUE(zelsamples::BuildSampleDocument(scene, *zelsamples::SampleFigureContent({})));
    std::vector<SmartPtr<Element2D>> drawing;
    for (const auto& [id, e] : ById(*scene))
        if ((e->GetTypeBit() & (Element2D::PolylineTypeBit | Element2D::EllipticalArcTypeBit)) && !e->IsHidden() &&
            !e->IsTemporary())
            drawing.push_back(e);
    ASSERT_GE(drawing.size(), 5u);
    zelservices::OperationHandler handler;
    zelrender::DrawList unedited = zelrender::CollectDrawList(scene);
    handler.HideElements(scene, {drawing[0], drawing[1]}, true);
    handler.DeleteElements(scene, {drawing[2]});
    handler.HideElements(scene, {drawing[3]}, true);
    kernel->GetUndoHistory().Undo(); // the last hide undone: drawing[3] stays visible
    // At the level a stored background record comes back with, so that it wins over the
    // document's own background now as it will after loading.
    handler.SetBackgroundColor(scene, Color(0.9f, 0.95f, 1.0f), Color::WHITE, static_cast<BaseSettingValue2D::Level>(5));
    zelrender::DrawList before = zelrender::CollectDrawList(scene);
    EXPECT_EQ(before.background, Color(0.9f, 0.95f, 1.0f));
    EXPECT_EQ(before.pieces.size() + 3, unedited.pieces.size());

    fs::path file = fs::temp_directory_path() / ("zel-render-document-" + std::to_string(::getpid()) + ".fig2d");
    ASSERT_TRUE(scene->GetDocument2D()->SaveDeltas(file.string()));
    auto loaded = MakeSmart<Scene2D>();
    int status = -1;
    ASSERT_TRUE(zelsamples::LoadSampleDocument(loaded, file.string(), status));
    fs::remove(file);
    EXPECT_EQ(status, BaseAsyncEvent::EVENT_COMPLETED);
    zelrender::DrawList after = zelrender::CollectDrawList(loaded);
    ASSERT_EQ(after.pieces.size(), before.pieces.size());
    for (std::size_t i = 0; i < before.pieces.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after.pieces[i].info->GetEntities(), before.pieces[i].info->GetEntities());
    }
    EXPECT_EQ(after.background, before.background);
}
