// Drawing attributes from settings (the element's, inheritable ones of its ancestors, the
// document's, the defaults) and the render entities of the element classes.
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/PageGeometry.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/LineStyles.h>

#include <gtest/gtest.h>

using namespace zelk;
using namespace zelk::illustration2d;

namespace {

// Checks how settings turn into drawing attributes and which render entities the element classes
// build from them. Make wraps a value in a setting, the tests hang settings on an element, its
// ancestor or the document's root, and Entities runs both stages, attributes first and
// BuildEntities second. The lookup tests put their elements into a document's tree, because
// ancestor and root settings are reached through it. The class-by-class test uses loose elements
// and checks the kind and order of what is drawn.
template <class T> SmartPtr<Setting2D> Make(unsigned key, T value, bool inheritable, unsigned level = 1)
{
    // T is deduced from the argument, so the literal decides the type of the value: 5.0f and 5.0
    // make different settings. A value whose type does not fit its key is ignored in the lookup,
    // so callers have to write the exact type.
    return Setting2D::CreateSetting2D(key, MakeSmart<SettingValue2D<T>>(value), level, inheritable);
}

zel2d::EntityList Entities(const SmartPtr<Element2D>& e)
{
    zel2d::EntityList list;
    // The element is both the one asked and the argument, so the attributes are those of the
    // element that is then drawn.
    e->BuildEntities(list, e->GetZel2dAttributesFromSettings(e));
    return list;
}

} // namespace

TEST(ElementAttributes, LookupOrder)
{
    const Color red(1, 0, 0), green(0, 1, 0), blue(0, 0, 1);
    struct Case {
        const char* name;
        std::vector<SmartPtr<Setting2D>> own, parent, root;
        Color stroke;
    };
    // The nearest usable setting wins: the element's own, inheritable or not, then an inheritable
    // one of an ancestor, then the root's, then the default. The root differs from the group in
    // that its settings count even when they are not inheritable, as the blue case shows.
    const Case cases[] = {
        {"defaults", {}, {}, {}, Color::BLACK},
        {"own wins", {Make(BaseSettingValue2D::StrokeColorKey, red, false)},
         {Make(BaseSettingValue2D::StrokeColorKey, green, true)}, {}, red},
        {"inheritable ancestor", {}, {Make(BaseSettingValue2D::StrokeColorKey, green, true)},
         {Make(BaseSettingValue2D::StrokeColorKey, blue, false)}, green},
        // A setting of an ancestor that is not inheritable stays with it.
        {"non-inheritable ancestor", {}, {Make(BaseSettingValue2D::StrokeColorKey, green, false)}, {}, Color::BLACK},
        {"document's own settings", {}, {}, {Make(BaseSettingValue2D::StrokeColorKey, blue, false)}, blue},
        // A value of the wrong type for its key is passed over.
        {"wrong type", {Make(BaseSettingValue2D::StrokeColorKey, 3.0, false)}, {}, {}, Color::BLACK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case keeps the settings of one case out of the next.
        auto doc = MakeSmart<Document2D>();
        auto group = MakeSmart<SbomInstance2D>();
        auto line = MakeSmart<Polyline2D>();
        // The chain is root, group, line, so the group's settings are nearer to the line than the
        // root's.
        doc->GetTree()->AppendChild(group);
        group->AppendChild(line);
        for (auto& s : c.own)
            line->AddSetting(s);
        for (auto& s : c.parent)
            group->AddSetting(s);
        for (auto& s : c.root)
            doc->GetTree()->AddSetting(s);
        EXPECT_EQ(line->GetZel2dAttributesFromSettings(line)->stroke_color, c.stroke);
    }
}

TEST(ElementAttributes, WidthFillFontAndLineStyles)
{
    auto doc = MakeSmart<Document2D>();
    auto line = MakeSmart<Polyline2D>();
    doc->GetTree()->AppendChild(line);
    line->AddSetting(Make(BaseSettingValue2D::LineWidthKey, 0.7, false));
    line->AddSetting(Make(BaseSettingValue2D::FillColorKey, Color(1, 1, 0), false));
    line->AddSetting(Make(BaseSettingValue2D::FontSizeKey, 5.0f, false));
    // Opacity is set as a byte and read as a fraction: 51 / 255 is 0.2.
    line->AddSetting(Make(BaseSettingValue2D::OpacityKey, std::uint8_t(51), false));
    SmartPtr<NamedLineStyle> dashed = World::GetWorld()->GetLineStyleCollection(false)->FindStyle(Symbol("Dashed"));
    // The style is dereferenced on the next line, so a missing one has to end the test here.
    ASSERT_TRUE(dashed);
    // The setting refers to the style by its index, cast to the 32-bit type used for this key; the
    // dashes are looked up from it when the attributes are built.
    line->AddSetting(Make(BaseSettingValue2D::LineStyleKey, std::int32_t(dashed->GetIndex()), false));
    ConstSmartPtr<zel2d::Attributes> a = line->GetZel2dAttributesFromSettings(line);
    EXPECT_EQ(a->line_width, 0.7);
    // Setting a fill colour is enough to turn filling on; no separate switch is set here.
    EXPECT_TRUE(a->has_fill);
    EXPECT_EQ(a->font_size, 5.0f);
    EXPECT_DOUBLE_EQ(a->opacity, 0.2);
    EXPECT_EQ(a->dash_pattern, dashed->GetDashes());

    // A line of the hidden-lines layer without a style of its own is drawn in the hidden style.
    auto hiddenLine = MakeSmart<Polyline2D>();
    doc->GetTree()->AppendChild(hiddenLine);
    hiddenLine->AddToLayer(doc->FindLayer(Document2D::HiddenLinesLayerName));
    SmartPtr<NamedLineStyle> hidden = World::GetWorld()->GetLineStyleCollection(false)->FindStyle(Symbol("Hidden"));
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hiddenLine->GetZel2dAttributesFromSettings(hiddenLine)->dash_pattern, hidden->GetDashes());
    // Without this check the comparison above would also pass if both patterns were empty, which
    // would say nothing about the hidden style.
    EXPECT_FALSE(hidden->GetDashes().empty());
}

TEST(ElementEntities, EachClassDraws)
{
    auto poly = MakeSmart<Polyline2D>();
    poly->SetPoints({{0, 0}, {1, 0}, {1, 1}});
    auto single = MakeSmart<Polyline2D>();
    // A strip needs two points to have a segment, so this line is expected to give no entity at
    // all.
    single->SetPoints({{0, 0}});
    auto bad = MakeSmart<Polyline2D>();
    // One bad coordinate drops the whole line, not just the point that has it.
    bad->SetPoints({{0, 0}, {NAN, 1}});
    auto bezier = MakeSmart<BezierPath2D>();
    bezier->SetPoints({{0, 0}, {1, 1}, {2, 1}, {3, 0}, {4, 4}}); // an incomplete segment is dropped
    auto arc = MakeSmart<EllipticalArc2D>();
    arc->SetArc({0, 0}, {2, 0}, {0, 1}, 0, kPi, EllipticalArc2D::DrawingStyle::Open);
    auto text = MakeSmart<Text2D>();
    text->SetString(Symbol("abc"));
    auto empty = MakeSmart<Text2D>();
    auto callout = MakeSmart<Callout2D>();
    callout->AddAnchorPosition({10, 10});
    auto textOnly = MakeSmart<Callout2D>();
    // Only the balloon goes away with this type; the leader to the anchor is still drawn.
    textOnly->SetCalloutType(Callout2D::CalloutType::TextOnly);
    textOnly->AddAnchorPosition({1, 1});
    auto inset = MakeSmart<Inset2D>();
    inset->SetBorder({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    inset->SetFocus({{10, 10}, {11, 10}, {11, 11}});
    inset->SetAnchorPosition({10, 10});
    auto stamp = MakeSmart<Stamp2D>();
    stamp->SetStampExtents(DBox2D({0, 0}, {2, 2}));
    stamp->SetTitle(Symbol("T"));
    auto withImage = MakeSmart<Stamp2D>();
    withImage->SetStampExtents(DBox2D({0, 0}, {2, 2}));
    // The title is switched off, so the image is expected alone. The other stamp shows the frame
    // and the title that appear without an image.
    withImage->SetUseTitle(false);
    auto image = SmartPtr<Image>(new Image());
    // The bytes are arbitrary: the test looks only at the kind of entity made, not at a decoded
    // picture.
    image->SetImageData(MakeSmart<zelimg::Image>(std::vector<std::uint8_t>{1, 2, 3}));
    withImage->SetImage(image);
    auto root = MakeSmart<Root2D>();
    struct Case {
        const char* name;
        SmartPtr<Element2D> element;
        std::vector<zel2d::EntityKind> kinds;
    };
    using K = zel2d::EntityKind;
    // The order of the kinds is checked as well as their number. For a callout the leader comes
    // first and the balloon's fill comes before its outline.
    const Case cases[] = {
        {"polyline", poly, {K::LineStrip}},
        {"one point draws nothing", single, {}},
        {"non-finite point draws nothing", bad, {}},
        {"bezier", bezier, {K::BezierPath}},
        {"arc", arc, {K::EllipticalArc}},
        {"text", text, {K::TextRun}},
        {"empty text", empty, {}},
        {"callout: leader, balloon fill and outline", callout, {K::LineStrip, K::FilledOutline, K::LineStrip}},
        {"text-only callout: the leader", textOnly, {K::LineStrip}},
        {"inset: fill, border, focus, leader", inset, {K::FilledOutline, K::LineStrip, K::LineStrip, K::LineStrip}},
        {"stamp without image: frame and title", stamp, {K::LineStrip, K::TextRun}},
        {"stamp with image", withImage, {K::Image}},
        {"root", root, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zel2d::EntityList list = Entities(c.element);
        std::vector<K> kinds;
        for (const auto& e : list)
            kinds.push_back(e.GetKind());
        EXPECT_EQ(kinds, c.kinds);
    }
    // The first point and three more make one complete segment, 4 points; the fifth would start a
    // segment that never ends.
    EXPECT_EQ(Entities(bezier)[0].As<zel2d::BezierPathEntity>()->points.size(), 4u);
    // The arc's box holds its top point, not only its ends.
    DBox2D box = Entities(arc).GetExtents();
    // The half ellipse ends at (2, 0) and (-2, 0), both with y = 0, and reaches y = 1 only
    // halfway, at pi / 2. A box of the ends alone would be flat.
    EXPECT_NEAR(box.max.y, 1, 1e-9);
    EXPECT_NEAR(box.min.x, -2, 1e-9);
}

TEST(ElementEntities, PageBorderAndCaptionFollowThePage)
{
    auto doc = MakeSmart<Document2D>();
    auto root = doc->GetTree();
    // The page is described by settings on the root, and both the border and the caption take
    // their places from it.
    root->AddSetting(Make(BaseSettingValue2D::PageWidthKey, 400.0, false));
    root->AddSetting(Make(BaseSettingValue2D::PageHeightKey, 200.0, false));
    root->AddSetting(Make(BaseSettingValue2D::PageBorderMarginKey, 5.0, false));
    root->AddSetting(Make(BaseSettingValue2D::CaptionTextKey, Symbol("Figure 1"), false));
    doc->GetPageBorder()->SetActive(true);
    doc->GetCaption()->SetActive(true);
    zel2d::EntityList border = Entities(doc->GetPageBorder());
    ASSERT_EQ(border.size(), 1u);
    // The margin of 5 is taken off each side of the 400 by 200 page, giving 5 to 395 across and 5
    // to 195 up.
    EXPECT_EQ(border.GetExtents(), DBox2D({5, 5}, {395, 195}));
    zel2d::EntityList caption = Entities(doc->GetCaption());
    ASSERT_EQ(caption.size(), 1u);
    // The caption sits at half the page width, 400 / 2 = 200, and at half the margin, 5 / 2 = 2.5,
    // which is between the page edge and the border.
    EXPECT_EQ(caption[0].As<zel2d::TextRun>()->position, DPoint2D(200, 2.5));
    // Nonsense sizes fall back to the default page.
    root->AddSetting(Make(BaseSettingValue2D::PageWidthKey, -1.0, false, 3));
    // The width of -1 was added at level 3, over the 400 at Make's default level 1. The result has
    // to be the default width, neither -1 nor a return to 400.
    EXPECT_EQ(PageGeometry::Of(*root).width, PageGeometry().width);
}
