// The 3D views (sequence step cameras, page preview), the save settings and the annotation
// table entry.
#include <zelservices/platform/services/SaveIlluSettings.h>
#include <zelservices/platform/services/Scene.h>
#include <zelservices/platform/services/View.h>

#include <gtest/gtest.h>

using namespace zelk;
using zelk::illustration::Illu3dPagePreview;
using zelk::illustration::Illustration3dView;

namespace {

// Checks how a view picks and shapes its cameras, when it counts as a print preview, how a scene
// numbers its views, and how save settings and table entries compare or print themselves. The
// sequence step and settings tests tell cameras apart by width alone, which this helper sets over
// a fixed height of 100. Case tables start each row with a fresh camera or entry, but the sequence
// step rows share one view, so each row sets the current step before it asks.
Camera3D CameraWithWidth(std::uint32_t width)
{
    Camera3D camera;
    camera.SetSize(width, 100);
    return camera;
}

} // namespace

TEST(Illustration3dView, CameraOnSequenceStep)
{
    SmartPtr<Illustration3dView> view = MakeSmart<Illustration3dView>();
    // The widths say where a camera came from: 1 is the view's own, 10 and 11 are the start and
    // end of step 0, 20 and 21 those of step 1.
    view->SetCamera(CameraWithWidth(1));
    view->AddStep({CameraWithWidth(10), CameraWithWidth(11)});
    view->AddStep({CameraWithWidth(20), CameraWithWidth(21)});
    struct Case {
        const char* name;
        std::uint32_t current; // the step the view stands on
        std::uint32_t asked;
        bool atStart;
        bool found;
        std::uint32_t width; // of the camera answered (0: left unchanged)
    };
    const Case cases[] = {
        {"no step played: the view's own camera", Illustration3dView::kCurrentStep, Illustration3dView::kCurrentStep,
         false, true, 1},
        {"current step, its end", 1, Illustration3dView::kCurrentStep, false, true, 21},
        {"current step, its start", 1, Illustration3dView::kCurrentStep, true, true, 20},
        {"a named step", 1, 0, false, true, 11},
        {"past the sequence", 1, 2, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(view->SetCurrentStep(c.current));
        // No camera in the view has width 0, so a lookup that fails but still writes to its
        // argument shows up as another width.
        Camera3D camera = CameraWithWidth(0);
        EXPECT_EQ(view->GetCameraOnSequenceStep(camera, c.asked, c.atStart), c.found);
        EXPECT_EQ(camera.GetWidth(), c.width);
    }
    // Two steps were added, so 2 is the first index refused, while kCurrentStep was accepted above
    // as standing on no step.
    EXPECT_FALSE(view->SetCurrentStep(2));
}

TEST(Illu3dPagePreview, EnclosesTheBoxOnThePage)
{
    SmartPtr<Illu3dPagePreview> page = MakeSmart<Illu3dPagePreview>(200, 100);
    struct Case {
        const char* name;
        double left, right, bottom, top;
        double wantLeft, wantRight, wantBottom, wantTop;
    };
    // The page (200 by 100) and the size passed in (800 by 400) are both twice as wide as high. A
    // 2 by 2 box therefore widens to 4 about its centre 0, giving -2 to 2. An 8 by 2 box grows to
    // height 4 about its centre 1, giving -1 to 3. A box of zero width has no proportions to fit
    // and stays as it is.
    const Case cases[] = {
        {"too narrow: widened", -1, 1, -1, 1, -2, 2, -1, 1},
        {"too wide: heightened", 0, 8, 0, 2, 0, 8, -1, 3},
        {"page proportions: unchanged", 0, 4, 0, 2, 0, 4, 0, 2},
        {"no area: unchanged", 0, 0, 0, 1, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera3D camera;
        camera.SetProjection(c.left, c.right, c.bottom, c.top, 5, false);
        page->GetCameraEncloseOnPage(camera, 800, 400);
        double l, r, b, t, depth;
        bool ortho;
        camera.GetProjectionValues(l, r, b, t, depth, ortho);
        EXPECT_DOUBLE_EQ(l, c.wantLeft);
        EXPECT_DOUBLE_EQ(r, c.wantRight);
        EXPECT_DOUBLE_EQ(b, c.wantBottom);
        EXPECT_DOUBLE_EQ(t, c.wantTop);
        EXPECT_EQ(depth, 5);
        EXPECT_FALSE(ortho);
        EXPECT_EQ(camera.GetWidth(), 800u);
        EXPECT_EQ(camera.GetHeight(), 400u);
    }
}

TEST(View, PrintPreviewNeedsAPreviewAndTheSwitch)
{
    SmartPtr<View> view = MakeSmart<Illustration3dView>();
    EXPECT_FALSE(view->IsPrintPreview());
    // Neither half is enough alone: a null preview with the switch on and a real preview with it
    // off both leave the view out of print preview.
    view->SetPrintPreview(nullptr, true);
    EXPECT_FALSE(view->IsPrintPreview());
    view->SetPrintPreview(MakeSmart<Illu3dPagePreview>(), false);
    EXPECT_FALSE(view->IsPrintPreview());
    view->SetPrintPreview(MakeSmart<Illu3dPagePreview>(), true);
    EXPECT_TRUE(view->IsPrintPreview());

    SmartPtr<Scene> scene = MakeSmart<Scene>();
    EXPECT_FALSE(scene->GetView(0));
    // A null view takes up no index, so the real view added next still gets 0 and is found there.
    EXPECT_EQ(scene->AddView(nullptr), 0u);
    EXPECT_EQ(scene->AddView(view), 0u);
    EXPECT_EQ(scene->GetView(0), view);
    EXPECT_FALSE(scene->GetView(1));
}

TEST(SaveIlluSettings, CopiesCompareAndCamera)
{
    SmartPtr<SaveIlluSettings> settings = MakeSmart<SaveIlluSettings>();
    EXPECT_FALSE(settings->HasCamera());
    ThickThinLinesSettings lines;
    lines.thick_width = 0.7f;
    settings->SetThickThinLinesSettings(lines);
    settings->SetFlags(SaveIlluSettings::ThickThinLines);
    SmartPtr<SaveIlluSettings> copy = MakeSmart<SaveIlluSettings>(*settings);
    EXPECT_TRUE(*copy == *settings);
    // Changing the copy must leave the source without a camera, which is why the two now differ.
    copy->SetCamera(CameraWithWidth(3));
    EXPECT_TRUE(copy->HasCamera());
    EXPECT_FALSE(*copy == *settings);
    // Clearing has to bring back full equality, so no trace of the removed camera may count in the
    // comparison.
    copy->ClearCamera();
    EXPECT_TRUE(*copy == *settings);
    PhantomSettings phantom;
    phantom.transparency = 7;
    copy->SetPhantomSettings(phantom);
    EXPECT_FALSE(*copy == *settings);
}

TEST(AnnoSetTableEntry, NameAndPath)
{
    struct Case {
        const char* name;
        const char* path;
        const char* want;
    };
    // The brackets come with the path and the space only when both parts are there, so an entry
    // with neither gives an empty text.
    const Case cases[] = {
        {"Assembly", "/data/asm.anno", "Assembly (/data/asm.anno)"},
        {"Assembly", "", "Assembly"},
        {"", "/data/asm.anno", "(/data/asm.anno)"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        AnnoSetTableEntry entry(c.name, c.path);
        EXPECT_EQ(entry.GetNameAndPath(), c.want);
    }
}
