// The sample figure: a small assembly (shaft, housing, cover) with annotations, groups, layers
// and settings of every key type, optionally scaled with part blocks.
#include "samples/builder/SampleFigure.h"

#include <zelservices/platform/services/Annotation.h>
#include <zelservices/platform/services/Image.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/services/Loader.h>

#include <array>
#include <string>

namespace zelsamples {

using namespace zelk;
using namespace zelk::illustration2d;
using zelk::illustration::SbomInstance;
using zelk::illustration::SbomTree;

namespace {

// Elements of one part block, and about how many the base figure holds.
constexpr std::size_t kBlockElements = 6;
// An estimate. The current variant places 46 elements, temporary ones included, and the legacy one
// fewer, so the requested element count is a target and not an exact total.
constexpr std::size_t kBaseElements = 45;
// Part blocks per bulk group.
constexpr std::size_t kBlocksPerGroup = 64;
// Every this many blocks, one instance has a welded instance.
constexpr std::size_t kWeldEvery = 16;

// Each path used for an instance must also be in the list of BuildSampleSbomTree, where
// MakeInstance looks it up. The inserts and the gasket get no instance element; they are welded
// paths of the housing and the cover.
const Symbol kShaftPath{"/asm-1/shaft-1"};
const Symbol kHousingPath{"/asm-1/housing-1"};
const Symbol kHousingInsert1{"/asm-1/housing-1/insert-1"};
const Symbol kHousingInsert2{"/asm-1/housing-1/insert-2"};
const Symbol kCoverPath{"/asm-1/cover-1"};
const Symbol kCoverGasket{"/asm-1/cover-1/gasket-1"};

// Both variants use callouts 1 and 2, the inset and the symbol. The other paths occur in the
// current variant only.
const Symbol kCallout1Path{"/anno/callout-1"};
const Symbol kCallout2Path{"/anno/callout-2"};
const Symbol kCallout3Path{"/anno/callout-3"};
const Symbol kCallout4Path{"/anno/callout-4"};
const Symbol kCenterline1Path{"/anno/centerline-1"};
const Symbol kCenterline2Path{"/anno/centerline-2"};
const Symbol kInsetPath{"/anno/inset-1"};
const Symbol kSymbolPath{"/anno/symbol-1"};
const Symbol kStamp1Path{"/anno/stamp-1"};
const Symbol kStamp2Path{"/anno/stamp-2"};

// Annotation object ids of the legacy variant.
constexpr std::uint64_t kCallout1Id = 101;
constexpr std::uint64_t kCallout2Id = 102;
// Also the value of the AnnotationIdKey setting on the legacy detail elements, which ties them to
// the inset's annotation object.
constexpr std::uint64_t kInsetId = 103;
constexpr std::uint64_t kSymbolId = 104;

// Turns the wanted element count into blocks, rounding up: 45 gives 0, 46 to 51 give 1, 52 gives
// 2. The SBOM tree and the block builder both call it, so they agree on the paths.
std::size_t BlockCount(const SampleFigureOptions& options)
{
    // Needed before the subtraction, which is unsigned and would wrap to a huge count for small
    // requests.
    if (options.elements <= kBaseElements)
        return 0;
    return (options.elements - kBaseElements + kBlockElements - 1) / kBlockElements;
}

// Paths count from 1 while blocks count from 0: block 0 is "/asm-1/bulk-1".
Symbol BlockPath(std::size_t block) { return Symbol("/asm-1/bulk-" + std::to_string(block + 1)); }
Symbol BlockWeldPath(std::size_t block) { return Symbol("/asm-1/bulk-" + std::to_string(block + 1) + "/weld-1"); }

// The magnifier of the inset: focus area around the shaft end, shown twice as large inside the
// border. Legacy content keeps the detail at its place and the transform on the annotation;
// current content holds the detail already moved into the border.
DMat33 InsetTransform() { return DMat33::Translation(150, 20) * DMat33::Scale(2, 2) * DMat33::Translation(-40, -60); }

// Answers the points unchanged for legacy content, and through InsetTransform for current content:
// (36, 56) becomes (-4, -4), then (-8, -8), then (142, 12).
std::vector<DPoint2D> Moved(const std::vector<DPoint2D>& points, bool move)
{
    if (!move)
        return points;
    std::vector<DPoint2D> out;
    out.reserve(points.size());
    const DMat33 transform = InsetTransform();
    for (const DPoint2D& p : points)
        out.push_back(transform.Transform(p));
    return out;
}

// CRC-32 (as PNG chunks use it) and Adler-32 (as zlib streams use it).
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0)
{
    // Built once, on the first call. Entry n is the remainder of byte n after eight shift steps
    // with the reflected polynomial, which lets the loop below handle a whole byte at a time.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Inverting on entry and on exit lets a caller pass an earlier result as crc to continue over
    // more data. With the default 0 the register starts as all ones.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Keeps a running byte sum starting at 1 and a sum of those sums. The single byte 1 gives a = 2, b
// = 2 and so 0x00020002; empty data gives 1.
std::uint32_t Adler32(const std::vector<std::uint8_t>& data)
{
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        // Reducing at each byte keeps both sums below 65521, so b fits the upper 16 bits of the
        // result.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Most significant byte first, as PNG lengths and checksums and the zlib trailer require:
// 0x01020304 is appended as 01 02 03 04.
void PutBE32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Appends a length, a type, the data and a checksum. The length counts the data alone, while the
// checksum covers type and data; readers reject a chunk where either differs.
void PutChunk(std::vector<std::uint8_t>& png, const char type[4], const std::vector<std::uint8_t>& data)
{
    PutBE32(png, static_cast<std::uint32_t>(data.size()));
    // An index and not a pointer, because the inserts below may reallocate the buffer.
    const std::size_t typeAt = png.size();
    // Exactly four characters; the literal's closing zero stays out.
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutBE32(png, Crc32(png.data() + typeAt, 4 + data.size()));
}

std::vector<std::uint8_t> EncodePng()
{
    // RGBA rows, each behind a filter byte 0: a two-colour checker.
    std::vector<std::uint8_t> raw;
    for (std::uint32_t y = 0; y < kSampleStampImageHeight; ++y) {
        raw.push_back(0);
        for (std::uint32_t x = 0; x < kSampleStampImageWidth; ++x) {
            // Neighbours differ in both directions; the top left pixel, where x + y is 0, is a
            // light one.
            const bool dark = ((x + y) & 1) != 0;
            const std::array<std::uint8_t, 4> pixel = dark ? std::array<std::uint8_t, 4>{0x1F, 0x4E, 0x79, 0xFF}
                                                            : std::array<std::uint8_t, 4>{0xF2, 0xC1, 0x2E, 0xFF};
            raw.insert(raw.end(), pixel.begin(), pixel.end());
        }
    }
    // A zlib stream with one stored deflate block.
    std::vector<std::uint8_t> z{0x78, 0x01, 0x01};
    // A stored block has a 16-bit length, so height * (1 + 4 * width) must not exceed 65535. An
    // image of 100 by 100 takes 40100 bytes and fits; 128 by 128 takes 65664 and would need a
    // second block.
    const auto len = static_cast<std::uint16_t>(raw.size());
    z.push_back(static_cast<std::uint8_t>(len & 0xFF));
    z.push_back(static_cast<std::uint8_t>(len >> 8));
    // The length is repeated with its bits inverted, low byte first again; an inflater uses the
    // pair to check the block header.
    z.push_back(static_cast<std::uint8_t>(~len & 0xFF));
    z.push_back(static_cast<std::uint8_t>((~len >> 8) & 0xFF));
    z.insert(z.end(), raw.begin(), raw.end());
    // Taken over the raw rows, not over the stream with its headers, and stored high byte first,
    // unlike the block length.
    PutBE32(z, Adler32(raw));

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    // Width, height and five single bytes make the 13 bytes that an IHDR chunk must have.
    PutBE32(header, kSampleStampImageWidth);
    PutBE32(header, kSampleStampImageHeight);
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter choice, no interlace
    // IHDR has to come first and IEND last. IEND has no data, so its checksum covers just the four
    // type characters.
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", z);
    PutChunk(png, "IEND", {});
    return png;
}

// Calls name T explicitly, so the stored type does not hang on how a literal is written: 2 can be
// std::int32_t in one setting and 2u std::uint32_t in another.
template <class T> SmartPtr<Setting2D> MakeSetting(unsigned key, const T& value, unsigned level, bool inheritable)
{
    return Setting2D::CreateSetting2D(key, MakeSmart<SettingValue2D<T>>(value), level, inheritable);
}

using Key = BaseSettingValue2D::Key;
constexpr unsigned kElementLevel = BaseSettingValue2D::ElementLevel;
constexpr unsigned kDocumentLevel = BaseSettingValue2D::DocumentLevel;
constexpr unsigned kSystemLevel = BaseSettingValue2D::SystemLevel;
constexpr unsigned kUserLevel = BaseSettingValue2D::UserLevel;

// Builds one figure into one scene in a single Build call. Early steps fill the layer, group and
// element members that later steps read, and each placed element takes the next id, so the order
// of the calls decides both what is available and which ids come out.
class Builder {
public:
    // Dereferences the scene's document, so the caller must have checked it. The scene and the
    // options are kept by reference and have to outlive the builder.
    Builder(Scene2D& scene, const SampleFigureOptions& options)
        : m_scene(scene),
          m_document(*scene.GetDocument2D()),
          m_factory(Kernel2D::GetSingleton()->GetKernelFactory()),
          m_options(options),
          m_current(!options.legacy)
    {
    }

    // The SBOM tree, layers and groups come first because instances, masks and memberships need
    // them. The parts come before the annotations, which refer to elements kept from the parts.
    void Build()
    {
        m_sbom = BuildSampleSbomTree(m_options);
        m_scene.SetSbomTree(m_sbom);
        MakeLayers();
        MakeGroups();
        Root2D& root = *m_document.GetTree();
        // The value needs 63 bits and has low bits set, so passing it through a 32-bit integer or
        // a double would change it.
        Set(root, MakeSetting<std::uint64_t>(Key::UserDataKey, 0x5A3D00000000002Aull, kDocumentLevel, true));
        Set(root, MakeSetting<double>(Key::PageWidthKey, 297.0, kDocumentLevel, true));
        Set(root, MakeSetting<double>(Key::PageHeightKey, 210.0, kDocumentLevel, true));

        // The shaft comes first in the tree, before the annotation set, so the inset's content
        // group is first met through its members' owner lists.
        SmartPtr<SbomInstance2D> shaft = MakeInstance(kShaftPath, {});
        root.InsertChild(0, shaft);
        // The shaft is filled after it is in the tree. Its instance took its id in MakeInstance,
        // so its children get higher ids.
        BuildShaft(*shaft);
        BuildHousing(root);
        BuildCover(root);
        BuildSheet(root);
        if (m_current)
            BuildAnnotations();
        else
            BuildLegacyAnnotations();
        // Blocks come last, so the ids of the base figure do not depend on how many blocks are
        // asked for.
        BuildBlocks(root);
    }

    // Meaningful after Build. The highest id is one below the next id the document would hand out,
    // so it also covers ids taken before this builder ran.
    SampleFigureSummary Summary() const
    {
        SampleFigureSummary summary = m_summary;
        summary.highest_id = m_document.GetNextElementId() - 1;
        return summary;
    }

private:
    // Gives a new element an id and a layer mask, counts it and appends it below parent.
    template <class T> SmartPtr<T> Place(const SmartPtr<T>& element, Node2D& parent, std::uint64_t mask)
    {
        // Ids follow the order of the calls; moving or adding a call shifts the ids of everything
        // built after it.
        element->ReinstateId(m_document.TakeNextElementId());
        element->SetLayersMask(mask);
        parent.AppendChild(element);
        ++m_summary.elements;
        return element;
    }

    void Set(Settings2D& target, const SmartPtr<Setting2D>& setting) { target.AddSetting(setting); }

    // Answers 0 for an unknown layer name, which gives an element a mask with no layer set.
    std::uint64_t Bit(const Symbol& layer) const
    {
        SmartPtr<Layer2D> found = m_document.FindLayer(layer);
        return found ? found->GetBit() : 0;
    }

    void MakeLayers()
    {
        // These two layers are added and their objects kept; the other four are looked up by name
        // and only their bits are kept.
        m_dimensions = m_document.AddLayer(Symbol("Dimensions"));
        m_notes = m_document.AddLayer(Symbol("Notes"));
        m_default = Bit(Document2D::DefaultLayerName);
        m_hidden = Bit(Document2D::HiddenLinesLayerName);
        m_annotation = Bit(Document2D::AnnotationLayerName);
        m_inset_layer = Bit(Document2D::AnnotationInsetLayerName);
    }

    // Groups of the document's container: views (with texts, which holds a deeper group),
    // parts and annotations; the bulk groups come with the blocks.
    void MakeGroups()
    {
        // The argument is the parent group: views holds texts, which holds the title group, while
        // parts and annotations sit directly in the container.
        const SmartPtr<Group2D>& container = m_document.GetGroups();
        m_views = m_factory->CreateGroup2D(container);
        m_texts = m_factory->CreateGroup2D(m_views);
        m_title_group = m_factory->CreateGroup2D(m_texts);
        m_parts = m_factory->CreateGroup2D(container);
        m_annotations = m_factory->CreateGroup2D(container);
        // Counted by hand, so it has to change with the number of groups made above.
        m_summary.groups += 5;
        // The group settings differ in value type, level and inheritance. The stroke colour is the
        // one that is not inheritable.
        Set(*m_views, MakeSetting<Color>(Key::StrokeColorKey, Color(0.1f, 0.1f, 0.1f, 1), kElementLevel, false));
        Set(*m_texts, MakeSetting<Symbol>(Key::FontNameKey, Symbol("DejaVu Sans"), kUserLevel, true));
        Set(*m_parts, MakeSetting<bool>(Key::VisibleKey, true, kElementLevel, true));
        Set(*m_annotations, MakeSetting<std::int32_t>(Key::LeaderStyleKey, 2, kElementLevel, true));
    }

    // Takes the id and counts the element but leaves attaching to the caller, because the shaft is
    // inserted at index 0 while housing and cover are appended. Place would append at once.
    SmartPtr<SbomInstance2D> MakeInstance(const Symbol& path, std::initializer_list<Symbol> welded)
    {
        SmartPtr<SbomInstance2D> instance = m_factory->CreateSbomInstance2D(m_sbom->FindInstance(path));
        instance->ReinstateId(m_document.TakeNextElementId());
        instance->SetLayersMask(m_default);
        for (const Symbol& path2 : welded)
            instance->AddWeldedIDPath(path2);
        ++m_summary.elements;
        return instance;
    }

    // In the calls here sources has one entry for the whole line, one per segment (three points
    // with two entries), or none for drawing aids that come from no model geometry. A closed
    // outline repeats its first point.
    SmartPtr<Polyline2D> AddPolyline(Node2D& parent, std::vector<DPoint2D> points,
                                     std::vector<zelhlr::GeomSourceData> sources, std::uint64_t mask)
    {
        SmartPtr<Polyline2D> line = Place(m_factory->CreatePolyline2D(), parent, mask);
        line->SetPoints(points);
        line->SetGeomSourceData(sources);
        return line;
    }

    // Makes circular arcs only: both axis vectors have the length of the radius. The angles are in
    // radians, 0 to kTwoPi for a full circle.
    SmartPtr<EllipticalArc2D> AddArc(Node2D& parent, const DPoint2D& center, double radius, double start, double end,
                                     std::vector<zelhlr::GeomSourceData> sources, std::uint64_t mask)
    {
        SmartPtr<EllipticalArc2D> arc = Place(m_factory->CreateEllipticalArc2D(), parent, mask);
        arc->SetArc(center, DVec2(radius, 0), DVec2(0, radius), start, end, EllipticalArc2D::DrawingStyle::Open);
        arc->SetGeomSourceData(sources);
        return arc;
    }

    // The calls pass 4 or 7 points: a start point and three more for each cubic segment.
    SmartPtr<BezierPath2D> AddBezier(Node2D& parent, std::vector<DPoint2D> points,
                                     std::vector<zelhlr::GeomSourceData> sources, std::uint64_t mask)
    {
        SmartPtr<BezierPath2D> path = Place(m_factory->CreateBezierPath2D(), parent, mask);
        path->SetPoints(points);
        path->SetGeomSourceData(sources);
        return path;
    }

    SmartPtr<Text2D> AddText(Node2D& parent, const char* text, const DPoint2D& position, std::uint64_t mask)
    {
        SmartPtr<Text2D> t = Place(m_factory->CreateText2D(), parent, mask);
        t->SetString(Symbol(text));
        t->SetPosition(position);
        return t;
    }

    // Takes no layer mask, unlike the other helpers: labels go on the annotation layer.
    SmartPtr<Label2D> AddLabel(Node2D& parent, const char* text, const DPoint2D& stick,
                               Label2D::StickPointAlignment alignment)
    {
        SmartPtr<Label2D> label = Place(m_factory->CreateLabel2D(), parent, m_annotation);
        label->SetString(Symbol(text));
        label->SetStickPoint(stick);
        label->SetStickPointAlignment(alignment);
        return label;
    }

    // A temporary element is not stored, nor is anything below it.
    template <class T> void MarkTemporary(const SmartPtr<T>& element)
    {
        // Counts just the element given. A caller that hangs children below it has to add them to
        // the temporary count itself. Temporary elements stay in the total element count.
        element->AddClassName(Element2D::TemporaryClassName);
        ++m_summary.temporary;
    }

    void BuildShaft(SbomInstance2D& shaft)
    {
        m_parts->AddMember(SmartPtr<GroupMember2D>(&shaft));
        // Five points for four corners: the last repeats the first to close the outline.
        SmartPtr<Polyline2D> outline =
            AddPolyline(shaft, {{20, 50}, {60, 50}, {60, 70}, {20, 70}, {20, 50}}, {{1, Symbol("shaft-edge-1")}}, m_default);
        outline->AddFunction(Symbol("Outline"));
        Set(*outline, MakeSetting<Color>(Key::StrokeColorKey, Color(0, 0, 0, 1), kElementLevel, true));
        Set(*outline, MakeSetting<double>(Key::LineWidthKey, 0.35, kElementLevel, true));
        // Kept for the first centerline, which is associated with it.
        m_shaft_end = AddArc(shaft, {40, 60}, 6, 0, kTwoPi, {{2, Symbol("shaft-face-2")}}, m_default);

        // The detail shown by the inset.
        const std::vector<DPoint2D> keyway{{36, 56}, {44, 56}, {44, 64}, {36, 64}};
        const std::vector<DPoint2D> chamfer{{34, 60}, {36, 62}, {38, 62}, {40, 64}};
        // The three detail elements are children of the shaft in both variants. They differ in
        // coordinates and in how they name the inset.
        std::vector<SmartPtr<Element2D>> detail;
        detail.push_back(AddPolyline(shaft, Moved(keyway, m_current), {{1, Symbol("shaft-edge-7")}}, m_default));
        // The point (40, 60) is the centre of the magnifier and lands on (150, 20), the inset's
        // position.
        const DPoint2D center = m_current ? InsetTransform().Transform(DPoint2D(40, 60)) : DPoint2D(40, 60);
        // AddArc takes a plain radius, so the factor 2 of InsetTransform is applied by hand, 4
        // becoming 8. The angles stay, since an even scale and a shift do not turn anything.
        detail.push_back(AddArc(shaft, center, m_current ? 8 : 4, 0.5, 2.5, {{2, Symbol("shaft-face-3")}}, m_default));
        detail.push_back(AddBezier(shaft, Moved(chamfer, m_current), {{3, Symbol("shaft-fillet-1")}}, m_default));
        for (const SmartPtr<Element2D>& element : detail) {
            if (m_current) {
                // Replaces the default layer given at placement. The path names an inset that
                // BuildAnnotations makes later, so the elements are also kept for its AddContent
                // calls.
                element->SetLayersMask(m_inset_layer);
                element->SetAnnotationIDPath(kInsetPath);
            } else {
                Set(*element, MakeSetting<std::uint64_t>(Key::AnnotationIdKey, kInsetId, kElementLevel, true));
            }
        }
        m_inset_detail = detail;

        // A highlight drawn while editing, with a child of its own.
        SmartPtr<Polyline2D> highlight = AddPolyline(shaft, {{18, 48}, {62, 48}, {62, 72}}, {}, m_default);
        // The child placed next carries no mark of its own; it goes unstored because its parent
        // does, and the line after it adds it to the count.
        MarkTemporary(highlight);
        AddPolyline(*highlight, {{18, 48}, {18, 72}}, {}, m_default);
        ++m_summary.temporary;
    }

    void BuildHousing(Root2D& root)
    {
        SmartPtr<SbomInstance2D> housing = MakeInstance(kHousingPath, {kHousingInsert1, kHousingInsert2});
        root.AppendChild(housing);
        m_parts->AddMember(housing);
        // The mask joins two layer bits, so the outline is on the default layer and on
        // "Dimensions". The rectangle has four points and is left open, unlike the shaft outline.
        m_housing_outline = AddPolyline(*housing, {{0, 0}, {120, 0}, {120, 90}, {0, 90}},
                                        {{1, Symbol("housing-edge-1")}}, m_default | m_dimensions->GetBit());
        m_housing_outline->AddFunction(Symbol("Outline"));
        m_housing_outline->AddFunction(Symbol("Silhouette"));
        Set(*m_housing_outline, MakeSetting<Color>(Key::StrokeColorKey, Color(0.2f, 0.3f, 0.4f, 1), kElementLevel, true));
        Set(*m_housing_outline, MakeSetting<double>(Key::LineWidthKey, 0.5, kElementLevel, true));
        Set(*m_housing_outline, MakeSetting<std::int32_t>(Key::LineStyleKey, 1, kElementLevel, true));
        // Set at system level and not inheritable, while the settings before it are inheritable
        // and at element level.
        Set(*m_housing_outline, MakeSetting<bool>(Key::VisibleKey, true, kSystemLevel, false));
        // One element in two groups, views and annotations, which gives it more than one owner
        // besides its tree parent.
        m_views->AddMember(m_housing_outline);
        m_annotations->AddMember(m_housing_outline);

        // Three points make two segments, each with its own source edge.
        m_housing_hidden = AddPolyline(*housing, {{10, 10}, {110, 10}, {110, 80}},
                                       {{1, Symbol("housing-edge-4")}, {1, Symbol("housing-edge-5")}}, m_hidden);
        Set(*m_housing_hidden, MakeSetting<std::int32_t>(Key::HiddenLineStyleKey, 3, kElementLevel, true));

        SmartPtr<BezierPath2D> fillet = AddBezier(
            *housing, {{120, 90}, {125, 90}, {130, 85}, {130, 80}, {130, 70}, {125, 65}, {120, 65}},
            {{3, Symbol("housing-fillet-1")}}, m_default);
        m_views->AddMember(fillet);
        // From a quarter pi to one and three quarters pi: an open arc of 270 degrees.
        AddArc(*housing, {60, 45}, 30, 0.25 * kPi, 1.75 * kPi, {{2, Symbol("housing-bore-1")}}, m_default);

        SmartPtr<Text2D> name = AddText(*housing, "HOUSING", {60, 95}, m_notes->GetBit());
        Set(*name, MakeSetting<Symbol>(Key::FontNameKey, Symbol("DejaVu Sans Mono"), kElementLevel, true));
        Set(*name, MakeSetting<float>(Key::FontSizeKey, 3.5f, kElementLevel, true));
        Set(*name, MakeSetting<Color>(Key::TextColorKey, Color(0.6f, 0.1f, 0.1f, 1), kElementLevel, true));
        m_texts->AddMember(name);
        // Text alignment is set in the legacy variant only; the current one leaves it as the
        // factory made it.
        if (!m_current) {
            name->SetHorizontalAlign(zel2d::HorizontalAlign::Center);
            name->SetVerticalAlign(zel2d::VerticalAlign::Bottom);
        }

        // One unit outside the bore arc of radius 30, without source geometry, and marked
        // temporary.
        SmartPtr<EllipticalArc2D> pick = AddArc(*housing, {60, 45}, 31, 0, kPi, {}, m_default);
        MarkTemporary(pick);
    }

    void BuildCover(Root2D& root)
    {
        SmartPtr<SbomInstance2D> cover = MakeInstance(kCoverPath, {kCoverGasket});
        root.AppendChild(cover);
        m_parts->AddMember(cover);
        SmartPtr<Polyline2D> edge = AddPolyline(*cover, {{0, 100}, {120, 100}, {120, 110}, {0, 110}, {0, 100}},
                                                {{1, Symbol("cover-edge-1")}}, m_default);
        m_views->AddMember(edge);
        // Kept for the second callout, which is associated with it.
        m_cover_arc = AddArc(*cover, {60, 105}, 4, 0, kTwoPi, {{2, Symbol("cover-hole-1")}}, m_default);
        Set(*m_cover_arc, MakeSetting<std::uint32_t>(Key::LineCapKey, 1u, kElementLevel, true));
        AddBezier(*cover, {{0, 110}, {20, 115}, {100, 115}, {120, 110}}, {{3, Symbol("cover-crown-1")}}, m_default);

        // A dimension line that holds its value text.
        SmartPtr<Polyline2D> dimension =
            AddPolyline(*cover, {{0, 120}, {120, 120}}, {}, m_dimensions->GetBit());
        dimension->AddFunction(Symbol("Dimension"));
        SmartPtr<Text2D> value = AddText(*dimension, "120", {60, 122}, m_dimensions->GetBit());
        m_texts->AddMember(value);
    }

    // The sheet: title block, note, free label and more temporary elements.
    void BuildSheet(Root2D& root)
    {
        // The frame is itself the parent of the two title block texts, so they lie below a
        // polyline in the tree. The title is also in the deepest group.
        SmartPtr<Polyline2D> frame =
            AddPolyline(root, {{200, 0}, {297, 0}, {297, 30}, {200, 30}, {200, 0}}, {}, m_notes->GetBit());
        frame->AddFunction(Symbol("TitleBlock"));
        SmartPtr<Text2D> title = AddText(*frame, "SAMPLE ASSEMBLY", {248, 20}, m_notes->GetBit());
        Set(*title, MakeSetting<float>(Key::FontSizeKey, 5.0f, kElementLevel, true));
        m_title_group->AddMember(title);
        AddText(*frame, "SHEET 1 OF 1", {248, 8}, m_notes->GetBit());

        SmartPtr<Text2D> note = AddText(root, "ALL DIMENSIONS IN MM", {200, 40}, m_notes->GetBit());
        note->AddFunction(Symbol("Note"));
        Set(*note, MakeSetting<std::uint32_t>(Key::LineCapKey, 2u, kElementLevel, true));
        // The variants part here: current content carries an 8-bit opacity setting, legacy content
        // the text's alignment.
        if (m_current)
            Set(*note, MakeSetting<std::uint8_t>(Key::OpacityKey, std::uint8_t(200), kElementLevel, true));
        else {
            note->SetHorizontalAlign(zel2d::HorizontalAlign::Right);
            note->SetVerticalAlign(zel2d::VerticalAlign::Top);
        }
        m_texts->AddMember(note);

        // A label directly under the root, in the current variant only; the other labels are
        // children of callouts.
        if (m_current)
            AddLabel(root, "DETAIL A", {150, 5}, Label2D::StickPointAlignment::BottomCenter);

        MarkTemporary(AddText(root, "snap", {10, 10}, m_default));
        MarkTemporary(AddBezier(root, {{0, 0}, {1, 1}, {2, 1}, {3, 0}}, {}, m_default));
    }

    // The initializer list turns pointers to different element classes into Element2D pointers, so
    // callers can mix them in braces.
    void AssociatedTo(Annotation2DX30& annotation, std::initializer_list<SmartPtr<Element2D>> elements)
    {
        annotation.AddAssociatedElements(std::vector<SmartPtr<Element2D>>(elements));
    }

    // Adds two elements but one annotation: the callout, and a label child at the same position.
    // The parent may be the annotation set or an inset.
    SmartPtr<Callout2D> AddCallout(Node2D& parent, const Symbol& path, const DPoint2D& position,
                                   std::vector<DPoint2D> anchors, Callout2D::CalloutType type, const char* label)
    {
        SmartPtr<Callout2D> callout = Place(m_factory->CreateCallout2D(), parent, m_annotation);
        callout->SetIDPath(path);
        callout->SetPosition(position);
        for (const DPoint2D& anchor : anchors)
            callout->AddAnchorPosition(anchor);
        callout->SetCalloutType(type);
        AddLabel(*callout, label, position, Label2D::StickPointAlignment::Center);
        ++m_summary.annotations;
        return callout;
    }

    // Current annotation elements below the annotation set.
    void BuildAnnotations()
    {
        // Dereferenced without a check: the document must have an annotation set in the current
        // variant.
        AnnoSet2D& set = *m_document.GetAnnoSet();
        SmartPtr<Callout2D> c1 =
            AddCallout(set, kCallout1Path, {140, 60}, {{120, 45}, {110, 20}}, Callout2D::CalloutType::Circle, "1");
        // Uses elements kept by BuildHousing, so the parts must have been built before.
        AssociatedTo(*c1, {m_housing_outline, m_housing_hidden});
        SmartPtr<Callout2D> c2 =
            AddCallout(set, kCallout2Path, {140, 110}, {{64, 105}}, Callout2D::CalloutType::Rectangle, "2");
        AssociatedTo(*c2, {m_cover_arc});
        Set(*c2, MakeSetting<Color>(Key::LeaderColorKey, Color(0.8f, 0.2f, 0.1f, 1), kElementLevel, true));
        Set(*c2, MakeSetting<std::uint32_t>(Key::ArrowHeadKey, 3u, kElementLevel, true));
        // The third callout has no associated element and is in no group, unlike the first two.
        AddCallout(set, kCallout3Path, {10, 130}, {{5, 110}}, Callout2D::CalloutType::TextOnly, "A");
        m_annotations->AddMember(c1);
        m_annotations->AddMember(c2);

        SmartPtr<Centerline2D> axis = Place(m_factory->CreateCenterline2D(), set, m_annotation);
        axis->SetIDPath(kCenterline1Path);
        // The axis runs from x = 10 to 70. Its drawn pieces are two child polylines, 10 to 20 and
        // 20 to 60, and just the second has the hidden part function.
        axis->SetStartEnd(DPoint3D(10, 60, 0), DPoint3D(70, 60, 0));
        axis->SetShowHiddenAsDashed(false);
        AssociatedTo(*axis, {m_shaft_end});
        AddPolyline(*axis, {{10, 60}, {20, 60}}, {}, m_annotation);
        SmartPtr<Polyline2D> behind = AddPolyline(*axis, {{20, 60}, {60, 60}}, {}, m_annotation);
        behind->AddFunction(Centerline2D::HiddenPartFunction);
        m_annotations->AddMember(axis);
        ++m_summary.annotations;

        SmartPtr<Centerline2D> bore = Place(m_factory->CreateCenterline2D(), set, m_annotation);
        bore->SetIDPath(kCenterline2Path);
        bore->SetStartEnd(DPoint3D(60, 0, 0), DPoint3D(60, 110, 0));
        bore->SetShowHiddenAsDashed(true);
        // This centerline has a single child, marked as hidden part, and is neither associated nor
        // grouped.
        SmartPtr<Polyline2D> bore_part = AddPolyline(*bore, {{60, 10}, {60, 100}}, {}, m_annotation);
        bore_part->AddFunction(Centerline2D::HiddenPartFunction);
        ++m_summary.annotations;

        SmartPtr<Inset2D> inset = Place(m_factory->CreateInset2D(), set, m_annotation);
        inset->SetIDPath(kInsetPath);
        inset->SetPosition({150, 20});
        inset->SetAnchorPosition({40, 60});
        // The border is the focus square below seen through InsetTransform: (30, 50) goes to (130,
        // 0) and (50, 70) to (170, 40). A change to one of the three needs the other two to
        // follow.
        inset->SetBorder({{130, 0}, {170, 0}, {170, 40}, {130, 40}, {130, 0}});
        inset->SetFocus({{30, 50}, {50, 50}, {50, 70}, {30, 70}, {30, 50}});
        inset->SetLeaderType(Inset2D::LeaderType::Cone);
        inset->SetLeaderWidth(0.5);
        Set(*inset, MakeSetting<Color>(Key::AnnotationBackgroundKey, Color(1, 1, 0.9f, 1), kElementLevel, true));
        // Has to equal the factor in InsetTransform, by which the detail was already enlarged.
        Set(*inset, MakeSetting<double>(Key::InsetScaleKey, 2.0, kElementLevel, true));
        // The elements remain children of the shaft; the inset takes them as content in addition.
        for (const SmartPtr<Element2D>& element : m_inset_detail)
            inset->AddContent(element);
        // A callout inside the inset and not in the set. AddCallout counts it, so the inset's own
        // count comes separately below.
        AddCallout(*inset, kCallout4Path, {165, 35}, {{150, 20}}, Callout2D::CalloutType::RoundedRectangle, "B");
        ++m_summary.annotations;

        SmartPtr<Symbol2D> weld = Place(m_factory->CreateSymbol2D(), set, m_annotation);
        weld->SetIDPath(kSymbolPath);
        weld->SetPosition({125, 95});
        weld->SetTitle(Symbol("Weld"));
        weld->SetDescription(Symbol("All around"));
        // The title is in use and the description is not, though both texts are set.
        weld->SetUseTitle(true);
        weld->SetUseDescription(false);
        AddPolyline(*weld, {{122, 92}, {128, 98}}, {}, m_annotation);
        ++m_summary.annotations;

        SmartPtr<Stamp2D> stamp = Place(m_factory->CreateStamp2D(), set, m_annotation);
        stamp->SetIDPath(kStamp1Path);
        stamp->SetStampExtents(DBox2D({260, 40}, {290, 70}));
        stamp->SetImageFilename(Symbol(kSampleStampImageFile));
        SmartPtr<zelk::Image> image(new zelk::Image());
        // Width and height must be the ones the PNG was encoded with.
        image->SetImageData(MakeSmart<zelimg::Image>(SampleStampPng(), kSampleStampImageWidth, kSampleStampImageHeight));
        stamp->SetImage(image);
        stamp->SetHorFlip(true);
        stamp->SetTitle(Symbol("Approved"));
        stamp->SetDescription(Symbol("QA 2024-03"));
        stamp->SetUseDescription(true);
        Set(*stamp, MakeSetting<std::uint8_t>(Key::StampOpacityKey, std::uint8_t(128), kElementLevel, true));
        ++m_summary.annotations;

        // This stamp has a file name but no image object, whereas the first one has both.
        SmartPtr<Stamp2D> loaded = Place(m_factory->CreateStamp2D(), set, m_annotation);
        loaded->SetIDPath(kStamp2Path);
        loaded->SetStampExtents(DBox2D({260, 75}, {280, 95}));
        loaded->SetImageFilename(Symbol(kSampleStampImageFile));
        loaded->SetDerivedFromSymbol(true);
        loaded->SetVerFlip(true);
        loaded->SetTitle(Symbol("Logo"));
        loaded->SetUseTitle(false);
        ++m_summary.annotations;
    }

    // Asks the loader for an object of the type and makes one of the annotation library when it
    // gives none. Id and path are set afterwards, so they hold in both cases.
    SmartPtr<zelk::Annotation> MakeAnnotation(const Symbol& type, std::uint64_t id, const Symbol& path)
    {
        SmartPtr<zelk::Annotation> annotation;
        zelloader::Loader::GetLoader()->CreateAnnotation(type, nullptr, annotation);
        if (!annotation)
            annotation = MakeSmart<zelannotations::Annotation>(type, id);
        annotation->SetId(id);
        annotation->SetPath(path);
        return annotation;
    }

    // Adds the annotation object to the scene's set and makes its legacy annotation element.
    SmartPtr<Annotation2D> AddLegacy(const SmartPtr<zelk::Annotation>& annotation)
    {
        // The set is optional here, but the object is put there before the document makes its
        // element.
        if (const SmartPtr<AnnoSet>& set = m_scene.GetAnnoSet())
            set->AddAnnotationToSet(annotation, nullptr);
        // The document makes the element, so Place is not used; mask and counts are set here
        // instead. The answer may be empty and is then not counted, so callers check it before
        // use.
        SmartPtr<Annotation2D> element = m_document.AddAnnotation(annotation);
        if (element) {
            element->SetLayersMask(m_annotation);
            ++m_summary.elements;
            ++m_summary.annotations;
        }
        return element;
    }

    // Legacy annotations: annotation objects behind Annotation2D elements; the inset carries its
    // magnifier outlines as marked polylines.
    void BuildLegacyAnnotations()
    {
        SmartPtr<zelk::Annotation> c1 = MakeAnnotation(ConstStrings::zelCallout2D, kCallout1Id, kCallout1Path);
        c1->SetPosition({140, 60});
        c1->SetAnchorPositions({{120, 45}, {110, 20}});
        // Annotation objects take the callout and leader types as plain unsigned codes, hence the
        // casts.
        c1->SetCalloutType(static_cast<unsigned>(Callout2D::CalloutType::Circle));
        c1->SetTitle(Symbol("1"));
        // Markups 1 and 2 lie on the two anchor positions. Having markups makes this the legacy
        // annotation that BuildSampleDocument can pick for its hide and move edits.
        c1->AddMarkup(Markup{1, Location(FMat33(), DPoint3D(120, 45, 0))});
        c1->AddMarkup(Markup{2, Location(FMat33(), DPoint3D(110, 20, 0))});
        SmartPtr<Annotation2D> e1 = AddLegacy(c1);
        if (e1)
            m_annotations->AddMember(e1);

        SmartPtr<zelk::Annotation> c2 = MakeAnnotation(ConstStrings::zelCallout2D, kCallout2Id, kCallout2Path);
        c2->SetPosition({140, 110});
        c2->SetAnchorPositions({{64, 105}});
        c2->SetCalloutType(static_cast<unsigned>(Callout2D::CalloutType::Rectangle));
        c2->SetTitle(Symbol("2"));
        SmartPtr<Annotation2D> e2 = AddLegacy(c2);
        if (e2) {
            Set(*e2, MakeSetting<Color>(Key::LeaderColorKey, Color(0.8f, 0.2f, 0.1f, 1), kElementLevel, true));
            // A function the current variant's second callout does not get.
            e2->AddFunction(Annotation2D::Function::Shadow);
            m_annotations->AddMember(e2);
        }

        const std::vector<DPoint2D> border{{130, 0}, {170, 0}, {170, 40}, {130, 40}, {130, 0}};
        const std::vector<DPoint2D> focus{{30, 50}, {50, 50}, {50, 70}, {30, 70}, {30, 50}};
        SmartPtr<zelk::Annotation> inset = MakeAnnotation(ConstStrings::zelInset2D, kInsetId, kInsetPath);
        inset->SetPosition({150, 20});
        inset->SetAnchorPosition({40, 60});
        inset->SetBorder(border);
        inset->SetFocus(focus);
        inset->SetLeaderType(static_cast<unsigned>(Inset2D::LeaderType::Cone));
        inset->SetLeaderWidth(0.5);
        // Legacy detail stays around the shaft end, so the annotation carries the transform that
        // moves it into the border.
        inset->SetTransform(InsetTransform());
        if (SmartPtr<Annotation2D> e3 = AddLegacy(inset)) {
            Set(*e3, MakeSetting<Color>(Key::AnnotationBackgroundKey, Color(1, 1, 0.9f, 1), kElementLevel, true));
            // Drawn along the border and marked "Magnifier" and "Background". The next polyline
            // follows the focus square and is marked "Focus" and "Border".
            SmartPtr<Polyline2D> background = AddPolyline(*e3, border, {}, m_annotation);
            background->AddFunction(Symbol("Magnifier"));
            background->AddFunction(Symbol("Background"));
            SmartPtr<Polyline2D> frame = AddPolyline(*e3, focus, {}, m_annotation);
            frame->AddFunction(Symbol("Focus"));
            frame->AddFunction(Symbol("Border"));
            // A magnifier polyline that is neither outline: conversion drops it.
            SmartPtr<Polyline2D> leader = AddPolyline(*e3, {{50, 60}, {130, 20}}, {}, m_annotation);
            leader->AddFunction(Symbol("Magnifier"));
            leader->AddFunction(Symbol("Leader"));
        }

        SmartPtr<zelk::Annotation> weld = MakeAnnotation(ConstStrings::zelSymbol2D, kSymbolId, kSymbolPath);
        weld->SetPosition({125, 95});
        weld->SetTitle(Symbol("Weld"));
        weld->SetDescription(Symbol("All around"));
        weld->SetUseTitle(true);
        weld->SetUseDescription(false);
        // The returned element is not needed: the symbol gets no settings, children or group.
        AddLegacy(weld);
    }

    // Part blocks: an SBOM instance holding two polylines, an arc, a Bézier path and a text, in
    // bulk groups of kBlocksPerGroup and in the parts group.
    void BuildBlocks(Root2D& root)
    {
        const std::size_t blocks = BlockCount(m_options);
        if (blocks == 0)
            return;
        // One parent for the bulk groups. For 65 blocks there are two groups below it, so the
        // group count grows by three.
        SmartPtr<Group2D> bulk = m_factory->CreateGroup2D(m_document.GetGroups());
        ++m_summary.groups;
        SmartPtr<Group2D> current;
        const std::uint64_t dims = m_dimensions->GetBit();
        for (std::size_t k = 0; k < blocks; ++k) {
            // True for k = 0 as well, so current is set before its first use.
            if (k % kBlocksPerGroup == 0) {
                current = m_factory->CreateGroup2D(bulk);
                ++m_summary.groups;
                Set(*current, MakeSetting<std::uint32_t>(Key::LayerKey, static_cast<std::uint32_t>(k / kBlocksPerGroup),
                                                         kElementLevel, true));
            }
            const Symbol path = BlockPath(k);
            SmartPtr<SbomInstance2D> instance = m_factory->CreateSbomInstance2D(m_sbom->FindInstance(path));
            // Appended to the root and counted here. With the five children below, this makes the
            // kBlockElements elements of a block.
            Place(instance, root, m_default);
            // Must follow the same rule as BuildSampleSbomTree, which adds the weld path for the
            // same blocks.
            if (k % kWeldEvery == 0)
                instance->AddWeldedIDPath(BlockWeldPath(k));
            // Each instance is a member of two groups, its bulk group and the parts group, so the
            // parts group grows with the number of blocks.
            current->AddMember(instance);
            m_parts->AddMember(instance);

            // Blocks fill rows of 1000 from y = 200 upwards, 0.3 apart. Block k = 1234 is at x =
            // 234 * 0.3 = 70.2 and y = 200.3. A block reaches 0.2 in x and 0.15 in y, so
            // neighbours do not touch.
            const double x = static_cast<double>(k % 1000) * 0.3;
            const double y = 200.0 + static_cast<double>(k / 1000) * 0.3;
            const std::string id = std::to_string(k + 1);
            SmartPtr<Polyline2D> outline =
                AddPolyline(*instance, {{x, y}, {x + 0.2, y}, {x + 0.2, y + 0.1}, {x, y + 0.1}},
                            {{1, Symbol("bulk-edge-" + id)}}, m_default);
            // Two segments with a source each, told apart by the endings "a" and "b"; the outline
            // has one source for all its points.
            AddPolyline(*instance, {{x, y + 0.05}, {x + 0.1, y + 0.05}, {x + 0.2, y + 0.05}},
                        {{1, Symbol("bulk-edge-" + id + "a")}, {1, Symbol("bulk-edge-" + id + "b")}}, m_hidden);
            AddArc(*instance, {x + 0.1, y + 0.05}, 0.03, 0, kTwoPi, {{2, Symbol("bulk-hole-" + id)}}, m_default);
            AddBezier(*instance, {{x, y + 0.1}, {x + 0.05, y + 0.15}, {x + 0.15, y + 0.15}, {x + 0.2, y + 0.1}},
                      {{3, Symbol("bulk-crown-" + id)}}, m_default);
            AddText(*instance, "P", {x + 0.1, y + 0.12}, dims);
            // One callout for the first block of each bulk group, in the current variant only. It
            // adds a callout and a label on top of kBlockElements, which BlockCount does not allow
            // for.
            if (m_options.annotate_blocks && m_current && k % kBlocksPerGroup == 0) {
                SmartPtr<Callout2D> callout = AddCallout(*m_document.GetAnnoSet(), Symbol("/anno/bulk-" + id),
                                                         {x, y + 1}, {{x, y}}, Callout2D::CalloutType::Circle, "P");
                callout->AddAssociatedElement(outline);
            }
            // Blocks 0, 4, 8 and so on get a colour; blocks 0, 8, 16 and so on also get the
            // function. The rest have neither.
            if (k % 4 == 0)
                Set(*outline, MakeSetting<Color>(Key::StrokeColorKey, Color(0.3f, 0.3f, 0.3f, 1), kElementLevel, true));
            if (k % 8 == 0)
                outline->AddFunction(Symbol("Outline"));
        }
    }

    Scene2D& m_scene;
    Document2D& m_document;
    SmartPtr<BaseKernelFactory> m_factory;
    const SampleFigureOptions& m_options;
    // The opposite of options.legacy; picks annotation elements or annotation objects and the
    // details that go with each.
    bool m_current;
    SmartPtr<SbomTree> m_sbom;
    // Filled while building; highest_id is set only in the copy that Summary answers.
    SampleFigureSummary m_summary;

    SmartPtr<Layer2D> m_dimensions;
    SmartPtr<Layer2D> m_notes;
    // Layer masks stay 0 until MakeLayers has run.
    std::uint64_t m_default = 0;
    std::uint64_t m_hidden = 0;
    std::uint64_t m_annotation = 0;
    std::uint64_t m_inset_layer = 0;

    SmartPtr<Group2D> m_views;
    SmartPtr<Group2D> m_texts;
    SmartPtr<Group2D> m_title_group;
    SmartPtr<Group2D> m_parts;
    SmartPtr<Group2D> m_annotations;

    // Elements kept from the part steps so that annotations can refer to them; empty until those
    // steps have run.
    SmartPtr<Polyline2D> m_housing_outline;
    SmartPtr<Polyline2D> m_housing_hidden;
    SmartPtr<EllipticalArc2D> m_cover_arc;
    SmartPtr<EllipticalArc2D> m_shaft_end;
    std::vector<SmartPtr<Element2D>> m_inset_detail;
};

} // namespace

// Encoded on the first call and kept for the rest of the program, so the reference stays valid and
// later calls cost nothing.
const std::vector<std::uint8_t>& SampleStampPng()
{
    static const std::vector<std::uint8_t> png = EncodePng();
    return png;
}

// Answers a new tree at each call. Options must be those of the figure: with fewer elements, the
// tree would have no instance for some of the blocks.
SmartPtr<SbomTree> BuildSampleSbomTree(const SampleFigureOptions& options)
{
    SmartPtr<SbomTree> tree = MakeSmart<SbomTree>();
    for (const Symbol& path : {kShaftPath, kHousingPath, kHousingInsert1, kHousingInsert2, kCoverPath, kCoverGasket})
        tree->AddInstance(MakeSmart<SbomInstance>(path));
    const std::size_t blocks = BlockCount(options);
    for (std::size_t k = 0; k < blocks; ++k) {
        tree->AddInstance(MakeSmart<SbomInstance>(BlockPath(k)));
        // Blocks 0, 16, 32 and so on have a weld, the same ones to which BuildBlocks gives a
        // welded path.
        if (k % kWeldEvery == 0)
            tree->AddInstance(MakeSmart<SbomInstance>(BlockWeldPath(k)));
    }
    return tree;
}

// Adds to what the document already holds, so calling it twice on one scene places a second figure
// with higher ids.
bool BuildSampleFigure(const SmartPtr<Scene2D>& scene, const SampleFigureOptions& options, SampleFigureSummary* summary)
{
    // The one case answered with false; the summary is then left untouched.
    if (!scene || !scene->GetDocument2D())
        return false;
    Builder builder(*scene, options);
    builder.Build();
    if (summary)
        *summary = builder.Summary();
    return true;
}

} // namespace zelsamples
