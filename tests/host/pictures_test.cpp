// The pictures of the packaged sample models as an illustrator would hand them on: strokes of
// a readable width at 1200 pixels whatever the model's size, outlines thicker than interiors and
// hidden lines thinner than both (read from the SVG, measured again in Chromium's screenshot),
// curves kept as SVG arcs, an A4 landscape PDF page in points, a drawing whose scale and
// placement survive a regeneration after a small move of one part, SVG part groups that are the
// parts the document lists with the same ids after a regeneration, and SVG that Chromium and
// rsvg-convert draw as the PNG. Skipped with a message when the samples are not installed.
#include "host/OcctPopulator.h"
#include "tests/host/HostTestSupport.h"
#include "tests/support/Fig2dRun.h"

#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>

#include <gtest/gtest.h>

#ifdef ZEL_HAVE_RENDER
#include "tests/support/BrowserScreenshot.h"
#include "tools/render/FigureRenderer.h"
#include "tools/render/SvgWriter.h"
#endif

#include <algorithm>
#include <array>
#include <limits>
#include <cmath>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace zelhost;
using namespace zelk;
using namespace zelk::illustration2d;
using zeltest::Fig2d;
using zeltest::Quoted;
namespace fs = std::filesystem;

constexpr const char* kMissing = "Open CASCADE's sample models are not installed (Debian package occt-misc)";

#ifdef ZEL_HAVE_RENDER

std::string Read(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The stroke width of a rule of the style block in the picture's pixels; -1 without one.
double StrokePixels(const std::string& svg, const char* selector, const zelrender::PictureFrame& frame)
{
    std::smatch match;
    if (!std::regex_search(svg, match, std::regex(std::string(selector) + "\\{[^}]*stroke-width:([0-9.]+)")))
        return -1;
    return std::stod(match[1]) * frame.width / frame.page_width;
}

// The length in pixels of a piece's lines.
double PieceLength(const zelrender::Piece& piece, const zelrender::PictureFrame& frame)
{
    double length = 0;
    auto add = [&](const std::vector<DPoint2D>& points) {
        for (std::size_t i = 1; i < points.size(); ++i) {
            const DPoint2D a = frame.ToPixels(points[i - 1]), b = frame.ToPixels(points[i]);
            length += std::hypot(b.x - a.x, b.y - a.y);
        }
    };
    for (const zel2d::Entity& entity : piece.info->GetEntities()) {
        if (const auto* strip = entity.As<zel2d::LineStrip>()) {
            add(strip->points);
        } else if (const auto* arc = entity.As<zel2d::EllipticalArcEntity>()) {
            std::vector<DPoint2D> points;
            for (int i = 0; i <= 256; ++i) {
                const double t = arc->start + (arc->end - arc->start) * i / 256;
                points.emplace_back(arc->center.x + arc->axis1.x * std::cos(t) + arc->axis2.x * std::sin(t),
                                    arc->center.y + arc->axis1.y * std::cos(t) + arc->axis2.y * std::sin(t));
            }
            add(points);
        } else if (const auto* bezier = entity.As<zel2d::BezierPathEntity>()) {
            add(bezier->points); // its control polygon: near enough for a flat curve
        }
    }
    return length;
}

// The length in pixels of the lines of one role.
double LengthOf(const zelrender::DrawList& list, zelrender::PieceRole role, const zelrender::PictureFrame& frame)
{
    double length = 0;
    for (const zelrender::Piece& piece : list.pieces)
        if (piece.role == role)
            length += PieceLength(piece, frame);
    return length;
}

// How dark the pixel is on white paper, from 0 (white) to 1 (black); a picture with
// transparent pixels (rsvg-convert's) is seen over white, as it would be printed.
double Darkness(const zeltest::Pixels& pixels, int x, int y)
{
    const unsigned char* row =
        cairo_image_surface_get_data(pixels.surface.get()) + y * cairo_image_surface_get_stride(pixels.surface.get());
    const std::uint32_t argb = reinterpret_cast<const std::uint32_t*>(row)[x];
    const int a = cairo_image_surface_get_format(pixels.surface.get()) == CAIRO_FORMAT_ARGB32 ? (argb >> 24) & 0xff : 255;
    // Premultiplied colour over white: each channel plus the white that shows through.
    const int sum = int((argb >> 16) & 0xff) + int((argb >> 8) & 0xff) + int(argb & 0xff) + 3 * (255 - a);
    return (765.0 - sum) / 765;
}

double Ink(const zeltest::Pixels& pixels)
{
    double ink = 0;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            ink += Darkness(pixels, x, y);
    return ink;
}

// The share of the drawn pixels of one picture with no drawn pixel within two pixels in the
// other, both ways: 0 for pictures that draw the same lines.
double Mismatch(const zeltest::Pixels& a, const zeltest::Pixels& b)
{
    std::size_t drawn = 0, unmatched = 0;
    for (const auto& [one, other] : {std::pair{&a, &b}, std::pair{&b, &a}})
        for (int y = 0; y < std::min(a.height, b.height); ++y)
            for (int x = 0; x < std::min(a.width, b.width); ++x) {
                if (Darkness(*one, x, y) < 0.25)
                    continue;
                ++drawn;
                bool near = false;
                for (int dy = -2; dy <= 2 && !near; ++dy)
                    for (int dx = -2; dx <= 2 && !near; ++dx) {
                        const int u = x + dx, v = y + dy;
                        near = u >= 0 && v >= 0 && u < other->width && v < other->height && Darkness(*other, u, v) > 0.1;
                    }
                unmatched += !near;
            }
    return drawn == 0 ? 1.0 : static_cast<double>(unmatched) / drawn;
}

struct Sample {
    const char* path;
    bool curved; // its exact projection holds circles or ellipses, and silhouettes (outlines)
    bool browser; // measured again in Chromium too (a few, to keep the suite quick)
};

class SamplePicture : public testing::TestWithParam<Sample> {};

// The scene of the sample populated through the population delta (as a document gets it: its
// page, look and classes); null, with the populator's message, when it fails.
SmartPtr<Scene2D> PopulatedSample(const std::string& path, ScopedKernel& kernel, std::string& message,
                                  const PopulateOptions& options = {})
{
    const SmartPtr<OcctPopulator> populator = MakeSmart<OcctPopulator>(path, options);
    zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(populator);
    const SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    const bool populated = zeltest::PopulateThroughDelta(scene, kernel.Get());
    zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(nullptr);
    message = populator->GetMessage();
    return populated ? scene : nullptr;
}

// What the SVG of a populated sample at 1200 pixels says of its strokes: visible strokes 1 to 4
// pixels wide, outlines wider than interior lines wider than hidden lines, outlines drawn (a
// silhouette, or an edge between the part and the background: every model has some), and the
// drawing inside the page's margins. The widths in pixels, outline, interior, hidden.
std::array<double, 3> CheckStrokes(const zelrender::DrawList& list, const zelrender::PictureFrame& frame,
                                   const std::string& svg)
{
    const double outline = StrokePixels(svg, "\\.visible\\.outline", frame);
    const double interior = StrokePixels(svg, "\\.visible\\.interior", frame);
    const double hidden = StrokePixels(svg, "\\.hidden", frame);
    for (double visible : {outline, interior}) {
        EXPECT_GE(visible, 1.0);
        EXPECT_LE(visible, 4.0);
    }
    EXPECT_GT(outline, interior);
    EXPECT_GT(interior, hidden);
    EXPECT_NE(svg.find("class=\"visible outline\""), std::string::npos) << "no line is drawn as an outline";
    // The drawing lies inside the page's margins.
    const DPoint2D topLeft = frame.ToPixels(DPoint2D(list.extents.min.x, list.extents.max.y));
    const DPoint2D bottomRight = frame.ToPixels(DPoint2D(list.extents.max.x, list.extents.min.y));
    const double margin = list.paper.margin * frame.page_scale;
    EXPECT_GE(topLeft.x, margin - 1);
    EXPECT_GE(topLeft.y, margin - 1);
    EXPECT_LE(bottomRight.x, frame.width - margin + 1);
    EXPECT_LE(bottomRight.y, frame.height - margin + 1);
    return {outline, interior, hidden};
}

TEST_P(SamplePicture, StrokesAreReadableThickAndThinWhateverTheModelSize)
{
    const Sample& sample = GetParam();
    if (!zeltest::HaveSample(sample.path))
        GTEST_SKIP() << kMissing;
    ScopedKernel kernel;
    std::string message;
    const SmartPtr<Scene2D> scene = PopulatedSample(zeltest::SampleModel(sample.path), kernel, message);
    ASSERT_TRUE(scene) << message;

    const zelrender::DrawList list = zelrender::CollectDrawList(scene);
    const zelrender::PictureFrame frame = zelrender::FrameFor(list, 1200);
    const std::string svg = zelrender::SvgText(list, frame);
    const auto [outline, interior, hidden] = CheckStrokes(list, frame, svg);
    RecordProperty("strokes", std::to_string(outline) + " / " + std::to_string(interior) + " / " +
                                  std::to_string(hidden) + " px at " + zelrender::ScaleName(list.framing.scale));
    EXPECT_NE(svg.find("class=\"visible interior\""), std::string::npos);
    if (sample.curved) {
        EXPECT_TRUE(std::regex_search(svg, std::regex("d=\"M[^\"]*[AC][0-9.-]+ "))) << "curves stay curves";
    }

    const std::string chromium = zeltest::FindProgram({"chromium", "chromium-browser"});
    if (!sample.browser || chromium.empty())
        return;
    // Each kind of line alone in Chromium's screenshot: its ink over its length is the width it
    // is drawn with (times its opacity and the share of its dashes for hidden lines).
    zeltest::ScratchDir dir("sample-picture");
    struct Kind {
        const char* name;
        zelrender::PieceRole role;
        const char* others;
    };
    const Kind kinds[] = {{"outline", zelrender::PieceRole::Outline, ".visible.interior,.hidden"},
                          {"interior", zelrender::PieceRole::Interior, ".visible.outline,.hidden"},
                          {"hidden", zelrender::PieceRole::Hidden, ".visible"}};
    std::map<std::string, double> measured;
    for (const Kind& kind : kinds) {
        std::string alone = svg;
        alone.insert(alone.find("</style>"), std::string(kind.others) + "{display:none}\n");
        const std::string file = dir.File(std::string(kind.name) + ".svg"), png = dir.File(std::string(kind.name) + ".png");
        std::ofstream(file) << alone;
        ASSERT_TRUE(zeltest::ChromiumScreenshot(chromium, file, frame.width, frame.height, png, dir.File("")))
            << "chromium failed; see its log";
        zeltest::Pixels shot;
        ASSERT_TRUE(shot.Load(png));
        measured[kind.name] = Ink(shot) / LengthOf(list, kind.role, frame);
    }
    RecordProperty("measured", std::to_string(measured["outline"]) + " / " + std::to_string(measured["interior"]) +
                                   " / " + std::to_string(measured["hidden"]) + " px");
    EXPECT_GT(measured["outline"], measured["interior"]);
    EXPECT_GT(measured["interior"], measured["hidden"]);
    // Drawn as wide as the SVG says, within what lines that cross or meet share.
    EXPECT_NEAR(measured["outline"], outline, 0.35 * outline);
    EXPECT_NEAR(measured["interior"], interior, 0.35 * interior);
}

// Curved models, boxes and wedges, small and large; three measured again in Chromium.
const Sample kSamples[] = {{"step/linkrods.step", true, true}, {"step/screw.step", true, true},
                           {"occ/Motor-c.brep", true, true},   {"occ/Pump_TopCover.brep", true, false},
                           {"occ/wedge_ok.brep", false, false}, {"occ/bottle.brep", true, false},
                           {"occ/Pump_Nut.brep", true, false}};

INSTANTIATE_TEST_SUITE_P(Samples, SamplePicture, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<Sample>& info) {
                             std::string name = fs::path(info.param.path).stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Every other packaged model that holds a solid, shell or face, by the exact algorithm as a user
// gets it: the strokes of its SVG. The terrain's
// triangulation alone takes half a minute: it is left to bench/population.cpp.
TEST(SamplePictures, EveryPackagedModelHasReadableThickAndThinStrokes)
{
    const fs::path folder = zeltest::SampleModel("");
    if (!fs::is_directory(folder))
        GTEST_SKIP() << kMissing;
#ifdef ZEL_SANITIZED
    // The checked build takes the models below 1 MB (the largest take most of the time; the
    // samples above cover them there).
    constexpr std::uintmax_t kLargest = 1'000'000;
#else
    constexpr std::uintmax_t kLargest = std::numeric_limits<std::uintmax_t>::max();
#endif
    ScopedKernel kernel;
    int drawn = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if ((extension != ".brep" && extension != ".step" && extension != ".iges") ||
            entry.path().filename() == "terrain.brep" || entry.file_size() > kLargest ||
            std::any_of(std::begin(kSamples), std::end(kSamples),
                        [&](const Sample& s) { return entry.path() == fs::path(zeltest::SampleModel(s.path)); }))
            continue;
        SCOPED_TRACE(entry.path().string());
        OcctModel model;
        std::string message;
        if (!model.Read(entry.path().string(), message))
            continue; // it holds no solid, shell or face (PackagedSamples says so)
        const SmartPtr<Scene2D> scene = PopulatedSample(entry.path().string(), kernel, message);
        ASSERT_TRUE(scene) << message;
        const zelrender::DrawList list = zelrender::CollectDrawList(scene);
        const zelrender::PictureFrame frame = zelrender::FrameFor(list, 1200);
        CheckStrokes(list, frame, zelrender::SvgText(list, frame));
        ++drawn;
    }
    EXPECT_GT(drawn, 10);
}

// The polygonal bearing as a user gets its picture (its page, its scale, its hidden-line look):
// a hidden line shorter than the whole dash period of its stroke on the page shows at most one
// dash, so it cannot tell hidden from visible; at most a tenth of them are. (Those that are,
// are whole silhouettes of the rings' narrow bands and chamfers, one silhouette that runs on
// into another part's, and one stretch of a circle hidden between two visible ones.)
TEST(SamplePictures, PolygonalBearingHasFewHiddenLinesShorterThanADashPeriodOnThePage)
{
    const std::string path = "occ/Axis_of_bearing.brep";
    if (!zeltest::HaveSample(path))
        GTEST_SKIP() << kMissing;
    ScopedKernel kernel;
    PopulateOptions options;
    options.hlr.method = HlrMethod::Polygonal;
    std::string message;
    const SmartPtr<Scene2D> scene = PopulatedSample(zeltest::SampleModel(path), kernel, message, options);
    ASSERT_TRUE(scene) << message;
    for (zelrender::HiddenLines mode : {zelrender::HiddenLines::Phantom, zelrender::HiddenLines::Dashed}) {
        SCOPED_TRACE(zelrender::HiddenLinesName(mode));
        zelrender::SetHiddenLines(*zelrender::SaveSettingsOf(*scene->GetDocument2D()), mode);
        const zelrender::DrawList list = zelrender::CollectDrawList(scene);
        const zelrender::PictureFrame frame = zelrender::FrameFor(list, 1200);
        double period = 0;
        for (double dash : list.look.hidden_dashes)
            period += dash;
        ASSERT_GT(period, 0);
        std::size_t hidden = 0, short_lines = 0;
        for (const zelrender::Piece& piece : list.pieces) {
            if (piece.role != zelrender::PieceRole::Hidden)
                continue;
            ++hidden;
            short_lines += PieceLength(piece, frame) / frame.page_scale < period ? 1 : 0;
        }
        RecordProperty(zelrender::HiddenLinesName(mode), std::to_string(short_lines) + " of " + std::to_string(hidden) +
                                                             " shorter than " + std::to_string(period) + " mm at " +
                                                             zelrender::ScaleName(list.framing.scale));
        ASSERT_GT(hidden, 20u);
        EXPECT_LE(short_lines * 10, hidden) << short_lines << " of " << hidden << " hidden lines are shorter than "
                                            << period << " mm on the page";
    }
}

// The ids of the part groups of an SVG, in order, and their id paths.
std::vector<std::string> PartGroups(const std::string& svg, std::set<std::string>* idPaths = nullptr)
{
    const std::regex group("<g id=\"([^\"]+)\" class=\"part\" data-part=\"[^\"]*\" data-id-path=\"([^\"]*)\">");
    std::vector<std::string> ids;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), group); it != std::sregex_iterator(); ++it) {
        ids.push_back((*it)[1]);
        if (idPaths)
            idPaths->insert((*it)[2]);
    }
    return ids;
}

// The content of a part group of an SVG.
std::string GroupOf(const std::string& svg, const std::string& id)
{
    const std::size_t start = svg.find("<g id=\"" + id + "\"");
    const std::size_t end = svg.find("\n</g>\n</g>\n", start);
    return start == std::string::npos ? std::string() : svg.substr(start, end - start);
}

class DocumentPictures : public testing::Test {
protected:
    void SetUp() override
    {
        if (!zeltest::HaveSample("occ/Motor-c.brep"))
            GTEST_SKIP() << kMissing;
        std::string message;
        ASSERT_TRUE(m_model.Read(zeltest::SampleModel("occ/Motor-c.brep"), message)) << message;
    }
    // The model with one part moved a little, written beside the others.
    std::string Revision(int part, double dx, double dy, double dz)
    {
        OcctModel revision;
        std::string message;
        EXPECT_TRUE(revision.Read(m_original, message)) << message;
        gp_Trsf move;
        move.SetTranslation(gp_Vec(dx, dy, dz));
        EXPECT_TRUE(revision.TransformPart(part, move));
        const std::string path = m_dir.File("motor-" + std::to_string(part) + ".brep");
        EXPECT_TRUE(revision.Write(path, message)) << message;
        return path;
    }
    std::string Run(const std::string& arguments)
    {
        const zeltest::ToolRun run = Fig2d(arguments);
        EXPECT_EQ(run.status, 0) << arguments << "\n" << run.output;
        return run.output;
    }
    // The page framing a stored document keeps.
    zelrender::PageFraming Framing(const std::string& doc)
    {
        ScopedKernel kernel;
        const SmartPtr<OcctPopulator> populator = MakeSmart<OcctPopulator>(std::string(), PopulateOptions());
        zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(populator);
        const SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        const SmartPtr<zelservices::illustration2d::Delta2DSerializedContentVisitor> reader =
            MakeSmart<zelservices::illustration2d::Delta2DSerializedContentVisitor>(
                zelservices::DeltaFactory::GetSingleton());
        EXPECT_TRUE(scene->GetDocument2D()->LoadDeltas(doc, *reader, nullptr)) << doc;
        kernel->RunPending();
        zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(nullptr);
        zelrender::PageFraming framing;
        const SaveIlluSettings* settings = zelrender::SaveSettingsOf(*scene->GetDocument2D());
        EXPECT_TRUE(settings && zelrender::StoredFraming(*settings, framing)) << doc << " keeps no framing";
        return framing;
    }
    std::string Svg(const std::string& doc)
    {
        const std::string svg = m_dir.File(fs::path(doc).stem().string() + ".svg");
        Run("render " + Quoted(doc) + " -o " + Quoted(svg));
        return Read(svg);
    }

    OcctModel m_model;
    zeltest::ScratchDir m_dir{"document-pictures"};
    std::string m_original = zeltest::SampleModel("occ/Motor-c.brep");
};

TEST_F(DocumentPictures, A4LandscapePdfPageIsThePaperInPoints)
{
    const std::string doc = m_dir.File("a4.doc"), pdf = m_dir.File("a4.pdf");
    const std::string said = Run("populate " + Quoted(m_original) + " --page A4 --landscape --margin 15 -o " + Quoted(doc));
    EXPECT_NE(said.find("page 297 x 210 mm, margin 15 mm, scale 1:2"), std::string::npos) << said;
    EXPECT_NE(Run("render " + Quoted(doc) + " -o " + Quoted(pdf)).find(": 842 x 595 points"), std::string::npos);
    std::smatch box;
    const std::string bytes = Read(pdf);
    ASSERT_TRUE(std::regex_search(bytes, box, std::regex("/MediaBox \\[ *0 0 ([0-9.]+) ([0-9.]+) *\\]")));
    EXPECT_EQ(std::lround(std::stod(box[1])), 842);
    EXPECT_EQ(std::lround(std::stod(box[2])), 595);
    // The same page portrait, and a PNG at 300 dpi in its proportions.
    Run("populate " + Quoted(m_original) + " --page A4 -o " + Quoted(doc));
    EXPECT_NE(Run("render " + Quoted(doc) + " -o " + Quoted(m_dir.File("a4.png")) + " --dpi 300").find(": 2480 x 3508 pixels"),
              std::string::npos);
}

TEST_F(DocumentPictures, ScaleAndPlacementSurviveASmallMoveOfOnePart)
{
    constexpr int kMoved = 1; // the second solid, which reaches the edge of the drawing's box
    const std::string doc = m_dir.File("motor.doc"), again = m_dir.File("again.doc"), fresh = m_dir.File("fresh.doc");
    Run("populate " + Quoted(m_original) + " --page A3 --landscape -o " + Quoted(doc));
    const std::string revision = Revision(kMoved, 6, 0, 6);
    Run("regenerate " + Quoted(doc) + " " + Quoted(revision) + " -o " + Quoted(again));
    Run("populate " + Quoted(revision) + " --page A3 --landscape -o " + Quoted(fresh));
    const std::string before = Svg(doc), after = Svg(again), remade = Svg(fresh);
    const std::vector<std::string> ids = PartGroups(before);
    ASSERT_EQ(ids.size(), m_model.GetParts().size());
    std::smatch scale;
    ASSERT_TRUE(std::regex_search(before, scale, std::regex("data-scale=\"([^\"]+)\"")));
    EXPECT_NE(after.find("data-scale=\"" + scale.str(1) + "\""), std::string::npos);
    EXPECT_NE(after.find("viewBox=\"0 0 420 297\""), std::string::npos);
    // The stored placement is the one the document was made with; a drawing made afresh from
    // the revision is fitted to it and lies elsewhere on the page (the test would see no move
    // otherwise).
    const zelrender::PageFraming kept = Framing(doc), regenerated = Framing(again), refitted = Framing(fresh);
    EXPECT_EQ(regenerated.scale, kept.scale);
    EXPECT_EQ(regenerated.centre.x, kept.centre.x);
    EXPECT_EQ(regenerated.centre.y, kept.centre.y);
    EXPECT_EQ(refitted.scale, kept.scale);
    EXPECT_GT(std::hypot(refitted.centre.x - kept.centre.x, refitted.centre.y - kept.centre.y), 0.5);
    EXPECT_FALSE(GroupOf(after, ids[kMoved]) == GroupOf(before, ids[kMoved])) << "the part moved on the page";
}

TEST_F(DocumentPictures, PartGroupsAreTheListedPartsWithTheSameIdsAfterARegeneration)
{
    const std::string doc = m_dir.File("motor.doc"), hidden = m_dir.File("hidden.doc"), again = m_dir.File("again.doc");
    Run("populate " + Quoted(m_original) + " -o " + Quoted(doc));
    Run("document edit-parts " + Quoted(doc) + " --hide 3 --hidden-lines dashed -o " + Quoted(hidden));
    Run("regenerate " + Quoted(hidden) + " " + Quoted(Revision(5, 1, 1, 0)) + " -o " + Quoted(again));

    std::set<std::string> listed;
    std::istringstream select(Run("document select " + Quoted(hidden)));
    const std::regex instance("^instance ([^ ]+): ");
    for (std::string line; std::getline(select, line);) {
        std::smatch match;
        if (std::regex_search(line, match, instance))
            listed.insert(match.str(1));
    }
    std::set<std::string> drawn;
    const std::string before = Svg(hidden), after = Svg(again);
    const std::vector<std::string> ids = PartGroups(before, &drawn);
    // Every part drawn is one a user can pick; the hidden part draws nothing, yet its lines stay
    // pickable (only a line hidden itself is left out of the items).
    EXPECT_TRUE(std::includes(listed.begin(), listed.end(), drawn.begin(), drawn.end()));
    EXPECT_EQ(listed.size(), m_model.GetParts().size());
    EXPECT_EQ(drawn.size(), m_model.GetParts().size() - 1) << "the hidden part draws nothing";
    EXPECT_EQ(PartGroups(after), ids);
    for (const std::string& id : ids)
        EXPECT_TRUE(std::regex_match(id, std::regex("part-[A-Za-z0-9._-]+"))) << id;
    // The hidden-line choice is kept through the regeneration.
    for (const std::string* svg : {&before, &after}) {
        std::smatch rule;
        ASSERT_TRUE(std::regex_search(*svg, rule, std::regex("\\.hidden\\{[^}]*\\}")));
        EXPECT_EQ(rule.str().find("opacity"), std::string::npos) << rule.str();
        EXPECT_NE(rule.str().find("dasharray"), std::string::npos) << rule.str();
    }
}

TEST_F(DocumentPictures, OutlinesAreKeptByTheStoredDocumentThroughEditsAndRegeneration)
{
    // A wedge has no silhouette: its outlines are edges where it meets the background, marked by
    // the populator; they stay outlines once the document is stored, edited and regenerated.
    const std::string wedge = zeltest::SampleModel("occ/wedge_ok.brep");
    const std::string doc = m_dir.File("wedge.doc"), edited = m_dir.File("edited.doc"), again = m_dir.File("again.doc");
    Run("populate " + Quoted(wedge) + " -o " + Quoted(doc));
    Run("document edit-parts " + Quoted(doc) + " --hidden-lines dashed -o " + Quoted(edited));
    Run("regenerate " + Quoted(edited) + " " + Quoted(wedge) + " -o " + Quoted(again));
    for (const std::string* stored : {&doc, &edited, &again}) {
        SCOPED_TRACE(*stored);
        const std::string svg = Svg(*stored);
        EXPECT_NE(svg.find("class=\"visible outline\""), std::string::npos);
        EXPECT_NE(svg.find("class=\"visible interior\""), std::string::npos);
    }
}

TEST_F(DocumentPictures, BadPageOptionsWriteNoDocument)
{
    const std::string doc = m_dir.File("bad.doc");
    struct Case {
        const char* name;
        std::string options;
        std::string says;
    };
    const Case cases[] = {
        {"unknown paper", "--page A5", "fig2d: the page is A4, A3, A2, letter or WxHmm (such as 250x180mm), not \"A5\"\n"},
        {"no unit", "--page 100x100", "fig2d: the page is A4, A3, A2, letter or WxHmm (such as 250x180mm), not \"100x100\"\n"},
        {"margin without room", "--page A4 --margin 200", "fig2d: a margin of 200 mm leaves no room on a A4 page\n"},
        {"negative margin", "--margin -1", "fig2d: --margin takes millimetres from 0 to 1000, not \"-1\"\n"},
        {"unknown hidden lines", "--hidden-lines grey", "fig2d: --hidden-lines takes phantom, dashed or off, not \"grey\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const zeltest::ToolRun run = Fig2d("populate " + Quoted(m_original) + " " + c.options + " -o " + Quoted(doc));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output.substr(0, c.says.size()), c.says);
        EXPECT_FALSE(fs::exists(doc));
    }
    // A stored document turns its hidden lines off, as a setting it keeps.
    Run("populate " + Quoted(m_original) + " -o " + Quoted(doc));
    const std::string off = m_dir.File("off.doc");
    Run("document edit " + Quoted(doc) + " --hidden-lines off -o " + Quoted(off));
    EXPECT_NE(Svg(doc).find("class=\"hidden"), std::string::npos);
    EXPECT_EQ(Svg(off).find("class=\"hidden"), std::string::npos);
    const zeltest::ToolRun bad = Fig2d("document edit " + Quoted(doc) + " --hidden-lines grey -o " + Quoted(off));
    EXPECT_EQ(bad.status, 2) << bad.output;
}

TEST_F(DocumentPictures, ChromiumAndRsvgDrawTheSvgAsThePng)
{
    const std::string chromium = zeltest::FindProgram({"chromium", "chromium-browser"});
    const std::string rsvg = zeltest::FindProgram({"rsvg-convert"});
    if (chromium.empty() || rsvg.empty())
        GTEST_SKIP() << "Chromium or rsvg-convert is not installed (scripts/setup-deps installs both)";
    const std::string doc = m_dir.File("motor.doc");
    Run("populate " + Quoted(m_original) + " --page A4 --landscape -o " + Quoted(doc));
    const std::string svg = m_dir.File("motor.svg"), png = m_dir.File("motor.png");
    Run("render " + Quoted(doc) + " -o " + Quoted(svg) + " --width 1200");
    Run("render " + Quoted(doc) + " -o " + Quoted(png) + " --width 1200");
    const std::string shot = m_dir.File("chromium.png"), rasterised = m_dir.File("rsvg.png");
    ASSERT_TRUE(zeltest::ChromiumScreenshot(chromium, svg, 1200, 848, shot, m_dir.File("")))
        << "chromium failed; see its log";
    const std::string command = zeltest::ShellQuoted(rsvg) + " -o " + zeltest::ShellQuoted(rasterised) + " " +
                                zeltest::ShellQuoted(svg) + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    zeltest::Pixels cairo, browser, librsvg;
    ASSERT_TRUE(cairo.Load(png));
    ASSERT_TRUE(browser.Load(shot));
    ASSERT_TRUE(librsvg.Load(rasterised));
    EXPECT_EQ(librsvg.width, cairo.width);
    EXPECT_EQ(librsvg.height, cairo.height);
    const double inBrowser = Mismatch(cairo, browser), inRsvg = Mismatch(cairo, librsvg);
    RecordProperty("mismatch", std::to_string(inBrowser) + " chromium, " + std::to_string(inRsvg) + " rsvg");
    EXPECT_LT(inBrowser, 0.03);
    EXPECT_LT(inRsvg, 0.03);
    // As much ink in each, within a tenth: the same widths, dashes and transparency.
    EXPECT_NEAR(Ink(browser), Ink(cairo), 0.1 * Ink(cairo));
    EXPECT_NEAR(Ink(librsvg), Ink(cairo), 0.1 * Ink(cairo));
}

#else

TEST(SamplePicture, StrokesAreReadableThickAndThinWhateverTheModelSize)
{
    GTEST_SKIP() << "the renderer is not built (cairo is missing; scripts/setup-deps installs libcairo2-dev)";
}

#endif

} // namespace
