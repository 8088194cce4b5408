// The picture settings and the SVG writer on figures built in code: paper names, the standard
// scale a box gets, the framing and hidden-line choice kept in save settings, line weights in
// page millimetres whatever the figure's size, part groups with valid and distinct ids, and SVG
// that an XML parser reads whatever the element texts and names hold.
#include "tools/render/FigureRenderer.h"
#include "tools/render/PictureSettings.h"
#include "tools/render/SvgWriter.h"

#include "host/LineClasses.h"

#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/services/Kernel.h>

#include <expat.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>

using namespace zelk;
using namespace zelk::illustration2d;

namespace {

// The landscape flag decides which side becomes the width, for named papers and for sizes given in
// millimetres alike. Names are accepted in either case, as the "a4" row shows.
TEST(PictureSettings, PapersByName)
{
    struct Case {
        const char* text;
        bool landscape;
        bool ok;
        double width, height;
    };
    // Number parsers commonly accept "nan" and "1e9", so syntax alone does not rule those rows
    // out. A nan compares false with any bound, so a check for "too small or too large" would let
    // it through.
    const Case cases[] = {
        {"A4", false, true, 210, 297},
        {"a4", true, true, 297, 210},
        {"A3", true, true, 420, 297},
        {"A2", false, true, 420, 594},
        {"letter", false, true, 215.9, 279.4},
        {"250x180mm", false, true, 180, 250}, // portrait unless asked: the sides are swapped
        {"250x180mm", true, true, 250, 180},
        {"A5", false, false, 0, 0},
        {"250x180", false, false, 0, 0},       // no unit
        {"5x180mm", false, false, 0, 0},       // too small to draw on
        {"nanx180mm", false, false, 0, 0},
        {"1e9x180mm", false, false, 0, 0},
        {"", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.landscape ? " landscape" : ""));
        // Declared inside the loop so that a row cannot pass on values left by the one before.
        zelrender::Paper paper;
        std::string error;
        EXPECT_EQ(zelrender::ParsePaper(c.text, c.landscape, paper, error), c.ok) << error;
        if (!c.ok) {
            // A refusal has to come with a message, and the sizes are then not looked at.
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_DOUBLE_EQ(paper.width, c.width);
        EXPECT_DOUBLE_EQ(paper.height, c.height);
    }
}

// Each row sits between two scales. A height of 400 is 200 at 1:2, over the 190 available, and 80
// at 1:5. A width of 50 is 250 at 5:1 but 500 at 10:1, and 12 is 240 at 20:1 but 600 at 50:1. A
// point would fit at any scale and gets 50:1.
TEST(PictureSettings, LargestStandardScaleThatFits)
{
    struct Case {
        const char* name;
        double w, h;
        double scale;
        const char* label;
    };
    // A4 landscape with 10 mm margins: 277 x 190 mm to draw in.
    const Case cases[] = {
        {"fits at full size", 270, 150, 1, "1:1"},
        {"just too wide", 278, 10, 0.5, "1:2"},
        {"too tall for 1:2", 100, 400, 0.2, "1:5"},
        {"a big assembly", 20000, 1000, 0.01, "1:100"},
        {"a small part", 50, 30, 5, "5:1"},
        {"a screw", 12, 4, 20, "20:1"},
        {"a point", 0, 0, 50, "50:1"},
    };
    zelrender::Paper paper;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The box is centred on x = 7 and starts at y = 3, so a framing that assumed the origin as
        // its centre would fail. With width and height 0 it is still a box at a place, unlike the
        // empty one tested at the end.
        const DBox2D box(DPoint2D(-c.w / 2 + 7, 3), DPoint2D(c.w / 2 + 7, 3 + c.h));
        const zelrender::PageFraming framing = zelrender::FitOnPaper(box, paper);
        EXPECT_DOUBLE_EQ(framing.scale, c.scale);
        EXPECT_EQ(zelrender::ScaleName(framing.scale), c.label);
        EXPECT_DOUBLE_EQ(framing.centre.x, 7);
        EXPECT_DOUBLE_EQ(framing.centre.y, 3 + c.h / 2);
    }
    // Nothing to fit: the page itself at full size.
    const zelrender::PageFraming empty = zelrender::FitOnPaper(DBox2D(), paper);
    EXPECT_DOUBLE_EQ(empty.scale, 1);
    // Half the 297 mm width of the default page.
    EXPECT_DOUBLE_EQ(empty.centre.x, 148.5);
}

// The framing is kept in the camera of the save settings, next to the view that was already there.
// Storing one must not disturb the other, and reading it back has to refuse values that cannot be
// a framing.
TEST(PictureSettings, FramingAndHiddenLinesKeptInSaveSettings)
{
    SmartPtr<SaveIlluSettings> settings = MakeSmart<SaveIlluSettings>();
    zelrender::PageFraming framing;
    EXPECT_FALSE(zelrender::StoredFraming(*settings, framing)) << "a new document keeps no framing";
    EXPECT_EQ(zelrender::HiddenLinesOf(*settings), zelrender::HiddenLines::Phantom) << "the default";

    Camera3D view;
    // Set to something other than the default before the framing is stored; otherwise a
    // StoreFraming that reset the location would go unnoticed.
    view.SetLocation(Location(FMat33(), DPoint3D{1, 2, 3}));
    settings->SetCamera(view);
    zelrender::StoreFraming(*settings, zelrender::PageFraming{DPoint2D(40, -5), 0.2}, zelrender::Paper());
    ASSERT_TRUE(zelrender::StoredFraming(*settings, framing));
    EXPECT_DOUBLE_EQ(framing.scale, 0.2);
    EXPECT_DOUBLE_EQ(framing.centre.x, 40);
    EXPECT_DOUBLE_EQ(framing.centre.y, -5);
    EXPECT_EQ(settings->GetCamera().GetLocation(), view.GetLocation()) << "the view stays as it was";
    // What a hostile file may hold is no framing: the figure is fitted again.
    for (double scale : {0.0, -1.0, 1e300, std::nan("")}) {
        SCOPED_TRACE(scale);
        // Starts from the camera with the good framing and changes the scale alone, so the refusal
        // can only come from that value.
        Camera3D camera = settings->GetCamera();
        camera.SetOrthographicScale(scale);
        SmartPtr<SaveIlluSettings> hostile = MakeSmart<SaveIlluSettings>();
        hostile->SetCamera(camera);
        EXPECT_FALSE(zelrender::StoredFraming(*hostile, framing));
    }
    {
        Camera3D camera = settings->GetCamera();
        // Both numbers are finite, so a check for nan or infinity would not be enough to refuse
        // them.
        camera.SetProjection(1e300, 1e301, 0, 1, 1, true);
        SmartPtr<SaveIlluSettings> hostile = MakeSmart<SaveIlluSettings>();
        hostile->SetCamera(camera);
        EXPECT_FALSE(zelrender::StoredFraming(*hostile, framing)) << "a centre beyond any model";
    }

    // Off comes twice so that it is set once over the default and once over Phantom. Each mode
    // must fully replace the one before it in the same settings object.
    for (zelrender::HiddenLines mode : {zelrender::HiddenLines::Off, zelrender::HiddenLines::Dashed,
                                        zelrender::HiddenLines::Phantom, zelrender::HiddenLines::Off}) {
        SCOPED_TRACE(zelrender::HiddenLinesName(mode));
        zelrender::SetHiddenLines(*settings, mode);
        EXPECT_EQ(zelrender::HiddenLinesOf(*settings), mode);
        // Left without a value, so it may only be read after the ASSERT has shown that parsing
        // succeeded.
        zelrender::HiddenLines parsed;
        ASSERT_TRUE(zelrender::ParseHiddenLines(zelrender::HiddenLinesName(mode), parsed));
        EXPECT_EQ(parsed, mode);
    }
    zelrender::HiddenLines parsed;
    // The trailing blank counts: a name has to match exactly and is not trimmed.
    EXPECT_FALSE(zelrender::ParseHiddenLines("Phantom ", parsed));
}

// The paths are chosen to collide under a careless escape. If a blank became _20 and an underscore
// stayed as it is, "/a b" and "/a_20b" would get the same id; "/a/b" and "/a_2Fb" are the same
// trap for the slash. The empty path still needs an id that is not empty.
TEST(SvgWriter, PartIdsAreValidAndDistinct)
{
    const char* paths[] = {"/solid-F10E24V16L1560.87:1", "/a b", "/a_20b", "/a/b", "/a_2Fb", "", "/é"};
    std::set<std::string> ids;
    // Narrower than what XML allows: ASCII only and no colon, so the id can also be used where a
    // colon has a meaning, as in a CSS selector.
    const std::regex name("[A-Za-z_][A-Za-z0-9._-]*");
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const std::string id = zelrender::PartElementId(Symbol(path));
        EXPECT_TRUE(std::regex_match(id, name)) << id;
        // The second part of the result is false when the set already holds the id, which is how a
        // duplicate is found.
        EXPECT_TRUE(ids.insert(id).second) << id << " twice";
    }
}

// Whether expat reads the text as a well-formed document; counts its elements by name.
bool WellFormed(const std::string& text, std::map<std::string, int>* elements = nullptr)
{
    // An encoding given here takes precedence over one declared in the text, so the bytes are
    // checked as UTF-8 in any case.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, elements);
    // A C callback cannot carry captures, so the map travels as user data. It is null when the
    // caller wants no counts, hence the check. The parser is created without namespace handling,
    // so names are counted just as they are written.
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char**) {
        if (data)
            ++(*static_cast<std::map<std::string, int>*>(data))[name];
    });
    // The final 1 marks this as the last piece of input; without it, elements left open at the end
    // would not be an error.
    const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

// A part with lines on both layers of a figure whose lines are populated as the host does.
struct PartFigure {
    // Declared before the scene, so it is constructed first and destroyed last.
    ScopedKernel kernel;
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();

    // Draws a square with its lower left corner at (x, 0) and everything else in proportion to
    // size, so figures of different sizes differ only in scale. A second part needs an x beyond
    // the first to stand beside it.
    SmartPtr<SbomInstance2D> AddPart(const char* idPath, double size, double x)
    {
        const SmartPtr<Document2D>& document = scene->GetDocument2D();
        const SmartPtr<Layer2D> visible = document->AddLayer(Document2D::DefaultLayerName);
        const SmartPtr<Layer2D> hidden = document->AddLayer(Document2D::HiddenLinesLayerName);
        auto instance = MakeSmart<SbomInstance2D>(MakeSmart<illustration::SbomInstance>(Symbol(idPath)));
        instance->AddToLayer(visible);
        document->GetTree()->AppendChild(instance);
        // Puts a line on one of the two layers, gives it its class and hangs it under the part. It
        // captures by reference and is used only within this call.
        auto add = [&](std::vector<DPoint2D> points, bool onHidden, zelhost::LineClass lineClass) {
            auto line = MakeSmart<Polyline2D>();
            line->SetPoints(points);
            line->AddToLayer(onHidden ? hidden : visible);
            zelhost::SetLineClass(*line, lineClass);
            instance->AppendChild(line);
        };
        // The first point is repeated at the end to close the square.
        add({{x, 0}, {x + size, 0}, {x + size, size}, {x, size}, {x, 0}}, false, zelhost::LineClass::Outline);
        add({{x, size / 2}, {x + size, size / 2}}, false, zelhost::LineClass::Interior);
        add({{x + size / 2, 0}, {x + size / 2, size}}, true, zelhost::LineClass::Interior);
        // Runs through a full turn, from 0 to two pi, and unlike the lines gets no line class.
        auto arc = MakeSmart<EllipticalArc2D>();
        arc->SetArc(DPoint2D(x + size / 2, size / 2), DVec2(size / 4, 0), DVec2(size / 8, size / 8), 0, kTwoPi,
                    EllipticalArc2D::DrawingStyle::Open);
        arc->AddToLayer(visible);
        instance->AppendChild(arc);
        return instance;
    }
};

// The stroke width in pixels of a class of the style block, or -1 without one.
double StrokePixels(const std::string& svg, const std::string& selector, const zelrender::PictureFrame& frame)
{
    // The selector goes into the expression unescaped, so callers write its dots as "\\.".
    // Excluding the closing brace keeps the search inside one rule; otherwise a rule without a
    // width would take that of the next.
    const std::regex rule(selector + "\\{[^}]*stroke-width:([0-9.]+)");
    std::smatch match;
    if (!std::regex_search(svg, match, rule))
        return -1;
    // Converts from page units to pixels. On a page 297 wide drawn 1200 pixels wide, one unit is
    // about 4.04 pixels, so a stroke of 0.5 comes to about 2.02.
    return std::stod(match[1]) * frame.width / frame.page_width;
}

// Widths are collected for each size first and compared afterwards, since the point is that they
// agree with one another.
TEST(SvgWriter, LineWeightsArePageMillimetresWhateverTheFigureSize)
{
    // The same drawing at a thousandth, at full size and a thousand times as large: the same
    // strokes, the figure scaled onto the page.
    std::vector<double> outline, interior, hidden;
    for (double size : {0.05, 50.0, 50000.0}) {
        SCOPED_TRACE(size);
        PartFigure figure;
        figure.AddPart("/part", size, 0);
        const zelrender::DrawList list = zelrender::CollectDrawList(figure.scene);
        const zelrender::PictureFrame frame = zelrender::FrameFor(list, 1200);
        const std::string svg = zelrender::SvgText(list, frame);
        ASSERT_TRUE(WellFormed(svg));
        outline.push_back(StrokePixels(svg, "\\.visible\\.outline", frame));
        interior.push_back(StrokePixels(svg, "\\.visible\\.interior", frame));
        hidden.push_back(StrokePixels(svg, "\\.hidden", frame));
        EXPECT_NE(svg.find("class=\"visible outline\""), std::string::npos);
        EXPECT_NE(svg.find("class=\"visible interior\""), std::string::npos);
        EXPECT_NE(svg.find("class=\"hidden interior\""), std::string::npos);
        // Looks for an A command with two radii inside path data, which would be missing if the
        // arc had been broken up into short lines.
        EXPECT_TRUE(std::regex_search(svg, std::regex("d=\"M[^\"]*A[0-9.]+ [0-9.]+ "))) << "the arc stays an arc";
        // 1200 x 210 / 297 = 848.5, cut to 848.
        EXPECT_EQ(frame.height, 848) << "A4 landscape proportions";
    }
    // The first size serves as the reference for the others. Beyond being equal, the strokes must
    // keep their rank, outline over interior over hidden, and stay between 1 and 4 pixels where
    // visible. A missing interior rule comes back as -1 and fails the lower bound.
    for (std::size_t i = 0; i < outline.size(); ++i) {
        EXPECT_DOUBLE_EQ(outline[i], outline[0]);
        EXPECT_DOUBLE_EQ(interior[i], interior[0]);
        EXPECT_GT(outline[i], interior[i]);
        EXPECT_GT(interior[i], hidden[i]);
        EXPECT_GE(interior[i], 1);
        EXPECT_LE(outline[i], 4);
    }
}

// The namer knows only the first bolt and returns an empty string for the second, so both ways of
// naming a group appear in one picture.
TEST(SvgWriter, PartGroupsNameTheirPartsAndHoldTheirLayers)
{
    PartFigure figure;
    figure.AddPart("/asm/bolt:1", 10, 0);
    figure.AddPart("/asm/bolt:2", 10, 20);
    const zelrender::DrawList list = zelrender::CollectDrawList(
        figure.scene, [](const Symbol& path) { return path.str() == "/asm/bolt:1" ? std::string("Bolt <M6>") : ""; });
    const std::string svg = zelrender::SvgText(list, zelrender::FrameFor(list, 800));
    std::map<std::string, int> elements;
    ASSERT_TRUE(WellFormed(svg, &elements));
    EXPECT_EQ(elements["style"], 1);
    EXPECT_EQ(svg.find("style=\""), std::string::npos) << "no inline styles";
    // Expects the attributes in exactly this order, so a writer that rearranges them fails here
    // although the SVG would mean the same.
    const std::regex group("<g id=\"([^\"]+)\" class=\"part\" data-part=\"([^\"]*)\" data-id-path=\"([^\"]*)\">");
    std::vector<std::string> ids, names, paths;
    // The iterator refers to both the text and the expression, so neither may be a temporary.
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), group); it != std::sregex_iterator(); ++it) {
        ids.push_back((*it)[1]);
        names.push_back((*it)[2]);
        paths.push_back((*it)[3]);
    }
    // Characters not allowed in an id appear as an underscore and their hex code: the slash as _2F
    // and the colon as _3A.
    EXPECT_EQ(ids, (std::vector<std::string>{"part-_2Fasm_2Fbolt_3A1", "part-_2Fasm_2Fbolt_3A2"}));
    // The expression reads the raw text and not parsed XML, so the name is still in its escaped
    // form.
    EXPECT_EQ(names, (std::vector<std::string>{"Bolt &lt;M6&gt;", "bolt:2"})) << "the namer's, else the path's end";
    EXPECT_EQ(paths, (std::vector<std::string>{"/asm/bolt:1", "/asm/bolt:2"}));
    // Hidden lines lie beneath the visible ones of their part.
    const std::size_t hiddenLayer = svg.find("data-layer=\"Hidden Lines\"");
    const std::size_t visibleLayer = svg.find("data-layer=\"Default\"");
    ASSERT_NE(hiddenLayer, std::string::npos);
    ASSERT_NE(visibleLayer, std::string::npos);
    // SVG paints in document order, so what comes earlier lies beneath. Each search returns the
    // first match in the text.
    EXPECT_LT(hiddenLayer, visibleLayer);
}

// The three modes differ in two ways: whether hidden lines are written at all, and whether their
// rule has dashes and transparency.
TEST(SvgWriter, HiddenLinesAsTheDocumentSays)
{
    struct Case {
        zelrender::HiddenLines mode;
        bool drawn, dashed, transparent;
    };
    const Case cases[] = {{zelrender::HiddenLines::Phantom, true, true, true},
                          {zelrender::HiddenLines::Dashed, true, true, false},
                          {zelrender::HiddenLines::Off, false, false, false}}; // no hidden path at all
    for (const Case& c : cases) {
        SCOPED_TRACE(zelrender::HiddenLinesName(c.mode));
        PartFigure figure;
        figure.AddPart("/part", 10, 0);
        SmartPtr<SaveIlluSettings> settings = MakeSmart<SaveIlluSettings>();
        zelrender::SetHiddenLines(*settings, c.mode);
        zelrender::DrawList list = zelrender::CollectDrawList(figure.scene);
        // The draw list is collected from the scene alone, so the choice in the settings has to be
        // put into its look before the SVG is written.
        list.look = zelrender::LookOf(settings.get());
        EXPECT_EQ(list.look.hidden, c.mode);
        const std::string svg = zelrender::SvgText(list, zelrender::FrameFor(list, 1200));
        // The closing quote is left out on purpose: the attribute goes on with the line class, as
        // in "hidden interior".
        EXPECT_EQ(svg.find("class=\"hidden") != std::string::npos, c.drawn);
        if (!c.drawn)
            continue;
        std::smatch rule;
        ASSERT_TRUE(std::regex_search(svg, rule, std::regex("\\.hidden\\{[^}]*\\}")));
        // Only the text of the .hidden rule is searched, so dashes or opacity used by another rule
        // do not count.
        EXPECT_EQ(rule.str().find("dasharray") != std::string::npos, c.dashed) << rule.str();
        EXPECT_EQ(rule.str().find("opacity") != std::string::npos, c.transparent) << rule.str();
    }
}

// Mixes markup, control characters and broken UTF-8 into each place where outside text reaches the
// SVG: the id path, the part name, the text itself and the font name. Escaping markup is not
// enough, because XML 1.0 does not allow most control characters in any form.
TEST(SvgWriter, HostileTextsAndNamesStayWellFormed)
{
    PartFigure figure;
    figure.AddPart("/a\"b<c>&d'\x01\xff", 10, 0);
    auto text = MakeSmart<Text2D>();
    text->SetString(Symbol("</text><script>\x02\xc3\x28\xed\xa0\x80 ok \xe2\x82\xac"));
    // Copied as it is into a style sheet, this font name would end the rule and then the style
    // element.
    text->AddSetting(Setting2D::CreateSetting2D(BaseSettingValue2D::FontNameKey,
                                                MakeSmart<SettingValue2D<Symbol>>(Symbol("x\";}</style><svg")),
                                                BaseSettingValue2D::ElementLevel, false));
    // Text and line hang directly under the tree and not under the part, so drawing outside any
    // part group is covered as well.
    figure.scene->GetDocument2D()->GetTree()->AppendChild(text);
    auto far = MakeSmart<Polyline2D>();
    // Finite but extreme coordinates: written out in full, 1e300 alone would take 301 digits.
    far->SetPoints({{-1e300, 0}, {1e300, 1e-300}});
    figure.scene->GetDocument2D()->GetTree()->AppendChild(far);
    const zelrender::DrawList list = zelrender::CollectDrawList(figure.scene, [](const Symbol&) {
        return std::string("\x80\x80<&>");
    });
    const std::string svg = zelrender::SvgText(list, zelrender::FrameFor(list, 400));
    std::map<std::string, int> elements;
    EXPECT_TRUE(WellFormed(svg, &elements)) << svg;
    // The counts come from the parser, so they show what a reader of the file would see: no script
    // element, and one style and one text element that the closing tags in the strings did not
    // split.
    EXPECT_EQ(elements["script"], 0);
    EXPECT_EQ(elements["style"], 1);
    EXPECT_EQ(elements["text"], 1);
    EXPECT_NE(svg.find("\xe2\x82\xac"), std::string::npos) << "good UTF-8 is kept";
    // A bound on the whole file is a simple way to notice coordinates written with hundreds of
    // digits.
    EXPECT_LT(svg.size(), 20000u) << "far coordinates stay short numbers";
}

} // namespace
