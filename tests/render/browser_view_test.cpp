// The SVG the renderer writes for the sample figure, looked at in a real browser: headless
// Chromium takes a screenshot, whose drawn pixels must lie inside the figure's extents, with a
// hidden element's area left blank; rsvg-convert rasterises the same SVG.
#include "tools/render/FigureRenderer.h"

#include "samples/builder/SampleFigure.h"
#include "tests/support/BrowserScreenshot.h"

#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/services/Kernel.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace zelk;
using namespace zelk::illustration2d;
using zeltest::FindProgram;
using zeltest::Pixels;
using zeltest::ShellQuoted;
namespace fs = std::filesystem;

namespace {

// Each test gets a scratch directory that holds its SVGs, pictures and logs. The kernel is not
// part of the fixture: each test makes its own before it builds a scene.
class BrowserView : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_chromium = FindProgram({"chromium", "chromium-browser"});
        // The process id keeps test processes that run at the same time apart. Ids get reused, so
        // whatever an earlier process left under the same name is removed before the directory is
        // made.
        m_dir = fs::temp_directory_path() / ("zel-browser-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Chromium's screenshot of the file at that window size; false when it fails.
    bool Screenshot(const fs::path& svg, int width, int height, const fs::path& png)
    {
        return zeltest::ChromiumScreenshot(m_chromium, svg, width, height, png, m_dir);
    }

    // Empty when neither name was found. Only the screenshot test needs it and skips itself then;
    // the others run without a browser.
    std::string m_chromium;
    fs::path m_dir;
};

} // namespace

// The scene is drawn twice in the same frame, once with an added red square and once with that
// square hidden, and the two screenshots are compared pixel by pixel.
TEST_F(BrowserView, DrawnPixelsLieInsideTheFigureAndHiddenElementsAreBlank)
{
    if (m_chromium.empty())
        GTEST_SKIP() << "Chromium is not installed (Debian package chromium; scripts/setup-deps installs it): "
                        "the SVG is not looked at in a browser";
    // Declared before the scene, so it is destroyed after it: the scene's elements are released
    // while the kernel still exists.
    ScopedKernel kernel;
    auto scene = MakeSmart<Scene2D>();
    ASSERT_TRUE(zelsamples::BuildSampleFigure(scene, {}));
    // A filled square left of the whole figure, where nothing else draws.
    zelrender::DrawList plain = zelrender::CollectDrawList(scene);
    DBox2D extents = plain.extents;
    // The square starts two sides left of the figure and is one side wide, which leaves a gap of
    // one side. With a figure 100 high whose left edge is at 0, side is 15 and the square runs
    // from -30 to -15.
    double side = 0.15 * (extents.max.y - extents.min.y);
    auto probe = MakeSmart<Polyline2D>();
    DPoint2D corner(extents.min.x - 2 * side, extents.min.y);
    // The first corner is repeated as the last point to close the outline.
    probe->SetPoints({corner, {corner.x + side, corner.y}, {corner.x + side, corner.y + side}, {corner.x, corner.y + side},
                      corner});
    probe->AddSetting(Kernel2D::GetSingleton()->GetKernelFactory()->CreateColorSetting(
        BaseSettingValue2D::FillColorKey, Color(1, 0, 0), BaseSettingValue2D::ElementLevel, false));
    scene->GetDocument2D()->GetTree()->AppendChild(probe);

    // Collected again now that the square is in the tree, so these extents, and the frame made
    // from them, have room for it. The earlier list served only to place the square.
    zelrender::DrawList shown = zelrender::CollectDrawList(scene);
    zelrender::PictureFrame frame = zelrender::FrameFor(shown, 800);
    // The square stays in the tree and is only marked hidden. The list in shown was collected
    // before this and is rendered after it; the red count at the end relies on it still holding
    // the square.
    probe->AddClassName(Element2D::HiddenClassName);
    zelrender::DrawList hidden = zelrender::CollectDrawList(scene);
    // Hiding must take away exactly one piece. Adding one to the hidden side avoids an unsigned
    // subtraction that would wrap round if shown were empty.
    ASSERT_EQ(hidden.pieces.size() + 1, shown.pieces.size());

    // Both pictures in one frame, so that their pixels compare.
    std::string error;
    fs::path shownSvg = m_dir / "shown.svg", hiddenSvg = m_dir / "hidden.svg";
    ASSERT_TRUE(zelrender::Render(shown, frame, zelrender::OutputFormat::Svg, shownSvg, error)) << error;
    ASSERT_TRUE(zelrender::Render(hidden, frame, zelrender::OutputFormat::Svg, hiddenSvg, error)) << error;

    fs::path shownPng = m_dir / "shown.png", hiddenPng = m_dir / "hidden.png";
    // The window has the frame's size, so positions from ToPixels can be used directly as
    // screenshot coordinates.
    ASSERT_TRUE(Screenshot(shownSvg, frame.width, frame.height, shownPng)) << "chromium failed; see its log";
    ASSERT_TRUE(Screenshot(hiddenSvg, frame.width, frame.height, hiddenPng)) << "chromium failed; see its log";
    Pixels shot, hiddenShot;
    ASSERT_TRUE(shot.Load(shownPng));
    ASSERT_TRUE(hiddenShot.Load(hiddenPng));
    // The screenshot may be larger than the frame but not smaller. The scan below covers all of
    // it, so anything drawn beyond the frame counts as outside too.
    ASSERT_GE(shot.width, frame.width);
    ASSERT_GE(shot.height, frame.height);

    // Every drawn pixel lies inside the extents of what was drawn (a line's width of slack).
    DPoint2D topLeft = frame.ToPixels(DPoint2D(shown.extents.min.x, shown.extents.max.y));
    DPoint2D bottomRight = frame.ToPixels(DPoint2D(shown.extents.max.x, shown.extents.min.y));
    const double slack = 3;
    std::size_t drawn = 0, outside = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            if (shot.IsBlank(x, y))
                continue;
            ++drawn;
            // With the left edge at pixel 40, pixel 37 still passes and pixel 36 counts as
            // outside.
            if (x < topLeft.x - slack || x > bottomRight.x + slack || y < topLeft.y - slack || y > bottomRight.y + slack)
                ++outside;
        }
    // Without this, an empty screenshot would pass the next check, having no pixels that could be
    // outside.
    EXPECT_GT(drawn, 1000u);
    EXPECT_EQ(outside, 0u);

    // The probe's inside: red while shown, blank once hidden.
    DPoint2D a = frame.ToPixels(DPoint2D(corner.x + side * 0.2, corner.y + side * 0.8));
    DPoint2D b = frame.ToPixels(DPoint2D(corner.x + side * 0.8, corner.y + side * 0.2));
    std::size_t red = 0, blank = 0, total = 0;
    for (int y = static_cast<int>(a.y); y <= static_cast<int>(b.y); ++y)
        for (int x = static_cast<int>(a.x); x <= static_cast<int>(b.x); ++x) {
            int r, g, bl;
            shot.At(x, y, r, g, bl);
            // Each comparison adds 0 or 1. The limits leave some room around pure red, and the
            // same coordinates are read from the second screenshot, which works because both share
            // one frame.
            red += r > 200 && g < 60 && bl < 60;
            blank += hiddenShot.IsBlank(x, y);
            ++total;
        }
    // Guards the two equalities below, which would hold trivially if no pixel were sampled.
    ASSERT_GT(total, 20u);
    EXPECT_EQ(red, total);
    EXPECT_EQ(blank, total);
}

TEST_F(BrowserView, RsvgConvertRasterisesTheSvg)
{
    std::string rsvg = FindProgram({"rsvg-convert"});
    if (rsvg.empty())
        GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin; scripts/setup-deps installs it)";
    ScopedKernel kernel;
    auto scene = MakeSmart<Scene2D>();
    ASSERT_TRUE(zelsamples::BuildSampleFigure(scene, {}));
    zelrender::DrawList list = zelrender::CollectDrawList(scene);
    zelrender::PictureFrame frame = zelrender::FrameFor(list, 640);
    std::string error;
    fs::path svg = m_dir / "sample.svg", png = m_dir / "sample.png";
    ASSERT_TRUE(zelrender::Render(list, frame, zelrender::OutputFormat::Svg, svg, error)) << error;
    // Paths are quoted because the line goes through the shell. Error output goes to a log in the
    // scratch directory, which TearDown removes.
    std::string command = ShellQuoted(rsvg) + " -o " + ShellQuoted(png.string()) + " " + ShellQuoted(svg.string()) +
                          " 2>" + ShellQuoted((m_dir / "rsvg.log").string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    Pixels picture;
    ASSERT_TRUE(picture.Load(png));
    // The command passes no size, so the raster's size comes from the SVG itself and must match
    // the frame.
    EXPECT_EQ(picture.width, frame.width);
    EXPECT_EQ(picture.height, frame.height);
}

TEST_F(BrowserView, StampImagesThatAreNotPicturesDrawAFrame)
{
    ScopedKernel kernel;
    auto scene = MakeSmart<Scene2D>();
    auto stamp = MakeSmart<Stamp2D>();
    stamp->SetStampExtents(DBox2D(DPoint2D(0, 0), DPoint2D(20, 10)));
    auto image = SmartPtr<zelk::Image>(new zelk::Image());
    // A PNG signature followed by garbage, then a truncated real header.
    image->SetImageData(MakeSmart<zelimg::Image>(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13}));
    stamp->SetImage(image);
    scene->GetDocument2D()->GetTree()->AppendChild(stamp);
    zelrender::DrawList list = zelrender::CollectDrawList(scene);
    // The stamp must still yield its piece although its image can't be decoded.
    ASSERT_EQ(list.pieces.size(), 1u);
    zelrender::PictureFrame frame = zelrender::FrameFor(list, 200);
    std::string error;
    fs::path png = m_dir / "stamp.png";
    ASSERT_TRUE(zelrender::Render(list, frame, zelrender::OutputFormat::Png, png, error)) << error;
    Pixels picture;
    ASSERT_TRUE(picture.Load(png));
    // The frame's left edge is drawn.
    DPoint2D edge = frame.ToPixels(DPoint2D(0, 5));
    EXPECT_FALSE(picture.IsBlank(static_cast<int>(edge.x), static_cast<int>(edge.y)));
}

TEST_F(BrowserView, HostileDrawingValuesStillRender)
{
    ScopedKernel kernel;
    auto scene = MakeSmart<Scene2D>();
    auto root = scene->GetDocument2D()->GetTree();
    // A long dashed line whose stored dash scale makes the pattern far below a pixel, and a text
    // of an absurd size.
    auto line = MakeSmart<Polyline2D>();
    line->SetPoints({{0, 0}, {1e6, 1}});
    line->AddSetting(Setting2D::CreateSetting2D(BaseSettingValue2D::LineStyleKey, MakeSmart<SettingValue2D<std::int32_t>>(1),
                                                BaseSettingValue2D::ElementLevel, false));
    // Tiny but not zero, so a test for zero would not catch it. Dashes of about that length would
    // number around 1e36 along this line.
    line->AddSetting(Setting2D::CreateSetting2D(BaseSettingValue2D::DashScaleKey, MakeSmart<SettingValue2D<float>>(1e-30f),
                                                BaseSettingValue2D::ElementLevel, false));
    auto text = MakeSmart<Text2D>();
    text->SetString(Symbol("huge"));
    // Still a finite float, but its square would overflow to infinity.
    text->AddSetting(Setting2D::CreateSetting2D(BaseSettingValue2D::FontSizeKey, MakeSmart<SettingValue2D<float>>(1e30f),
                                                BaseSettingValue2D::ElementLevel, false));
    root->AppendChild(line);
    root->AppendChild(text);
    zelrender::DrawList list = zelrender::CollectDrawList(scene);
    zelrender::PictureFrame frame = zelrender::FrameFor(list, 400);
    EXPECT_LE(frame.width, zelrender::kMaxPixels);
    EXPECT_LE(frame.height, zelrender::kMaxPixels);
    for (auto format : {zelrender::OutputFormat::Png, zelrender::OutputFormat::Svg}) {
        std::string error;
        fs::path out = m_dir / (format == zelrender::OutputFormat::Png ? "hostile.png" : "hostile.svg");
        EXPECT_TRUE(zelrender::Render(list, frame, format, out, error)) << error;
        // One mebibyte. Output that wrote out each dash of the line would go far beyond it.
        EXPECT_LT(fs::file_size(out), 1u << 20);
    }
}
