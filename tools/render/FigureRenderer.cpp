/*
 * Turns a 2D figure into picture bytes or a file by way of a plain list of pieces. CollectShown
 * walks the scene with ShownPieces, which records what each element draws and which part, layer
 * and annotation it belongs to, then fixes look, paper and framing. One of the FrameFor functions
 * maps that page onto pixels or points, and GroupsOf settles the drawing order. RenderBytes hands
 * SVG to SvgText and draws PNG and PDF with a Painter over cairo; Render adds the file. Render
 * information has to exist before the walk, and the extents have to be gathered before a framing
 * can be fitted to them.
 */
#include "tools/render/FigureRenderer.h"

#include "host/LineClasses.h"
#include "tools/render/PictureStroke.h"
#include "tools/render/SvgWriter.h"

#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/services/LineStyles.h>
#include <zelservices/platform/storage/OutputFile.h>
#include <zelservices/visitors/GenerateRenderInfo2D.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace zelrender {

using namespace zelk;
using namespace zelk::illustration2d;

namespace {

// The element types that can be lines of a part. ShownPieces marks an element of another type as
// an annotation piece from the start.
constexpr unsigned kGeometryBits =
    Element2D::PolylineTypeBit | Element2D::BezierPathTypeBit | Element2D::EllipticalArcTypeBit;

} // namespace

bool IsAnnotationElement(const Element2D& element)
{
    return element.GetTypeBit() == Element2D::AnnotationTypeBit ||
           const_cast<Element2D&>(element).AsAnnotationX30() != nullptr;
}

namespace {

// Collects render information in walk order; hidden nodes and what lies below them are left out
// by the walk itself, and so are temporary elements (editing aids that a stored figure does not
// keep). Group members are reached through the element tree, not the groups.
class ShownPieces : public BaseNodeVisitor {
public:
    using BaseNodeVisitor::Visit;
    // Layer pointers and layer names are pushed in step, so an index into m_layers is also an
    // index into list.layers. The visitor keeps plain pointers and references, so the document,
    // the list and the namer must outlive it.
    ShownPieces(DrawList& list, const Document2D& document, const PartNamer& namer)
        : BaseNodeVisitor(false, false, false), m_list(list), m_namer(namer)
    {
        for (const SmartPtr<Layer2D>& layer : document.GetLayers()) {
            m_layers.push_back(layer.get());
            list.layers.push_back(layer->GetName());
        }
        const SmartPtr<Layer2D> hidden = document.FindLayer(Document2D::HiddenLinesLayerName);
        // Zero when the document has no such layer, which turns the hidden-line test in Take off.
        m_hidden_bit = hidden ? hidden->GetBit() : 0;
    }

// The overrides differ only in the node type: each passes the element to Take and returns true,
// where the one for Group2D returns false.
#define ZEL_RENDER_TAKE(T)                                                                         \
    bool Visit(const SmartPtr<T>& node) override                                                   \
    {                                                                                              \
        Take(node.get());                                                                          \
        return true;                                                                               \
    }
    ZEL_RENDER_TAKE(AnnoSet2D)
    ZEL_RENDER_TAKE(Annotation2D)
    ZEL_RENDER_TAKE(BezierPath2D)
    ZEL_RENDER_TAKE(Callout2D)
    ZEL_RENDER_TAKE(Caption2D)
    ZEL_RENDER_TAKE(EllipticalArc2D)
    ZEL_RENDER_TAKE(Inset2D)
    ZEL_RENDER_TAKE(Label2D)
    ZEL_RENDER_TAKE(PageBorder2D)
    ZEL_RENDER_TAKE(Polyline2D)
    ZEL_RENDER_TAKE(Root2D)
    ZEL_RENDER_TAKE(Stamp2D)
    ZEL_RENDER_TAKE(Symbol2D)
    ZEL_RENDER_TAKE(Text2D)
    ZEL_RENDER_TAKE(Centerline2D)
#undef ZEL_RENDER_TAKE
    bool Visit(const SmartPtr<SbomInstance2D>& node) override
    {
        // The index is the size before the push below, so it names the entry about to be added. It
        // is entered before anything under the instance is visited, because Take looks up the
        // instances above an element in this map.
        m_part_of[node.get()] = static_cast<int>(m_list.parts.size());
        PartGroup part{node->GetIDPath(), m_namer ? m_namer(node->GetIDPath()) : std::string()};
        if (part.name.empty()) {
            const std::string_view path = node->GetIDPath().view();
            // With no name from the namer the last segment of the path serves: "/0/12" gives "12",
            // and a path without a slash is used whole.
            const std::size_t slash = path.find_last_of('/');
            part.name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
        }
        m_list.parts.push_back(std::move(part));
        Take(node.get());
        return true;
    }
    bool Visit(const SmartPtr<Group2D>&) override { return false; }

private:
    // Zero stands for "no annotation", which is what lets Take go on looking further up.
    static unsigned AnnotationId(const Element2D& element)
    {
        return IsAnnotationElement(element) ? element.GetId() : 0;
    }

    // Makes one piece from an element. Its type gives a first guess, and the walk up its parents
    // then finds the part and the annotation it belongs to and may overrule that guess. Layer and
    // role come last because the role depends on what the walk found.
    void Take(const Element2D* element)
    {
        const SmartPtr<RenderInfo2D>& info = element->GetRenderInfo();
        // An element with nothing to draw gives no piece. An instance in that state still has its
        // entry in the parts, since Visit adds it before coming here.
        if (!info || info->GetEntities().empty())
            return;
        Piece piece;
        piece.info = info;
        piece.element = element->GetId();
        const bool geometry = (element->GetTypeBit() & kGeometryBits) != 0;
        piece.annotation = !geometry;
        piece.annotation_element = AnnotationId(*element);
        // Starts at the parent, so the piece of an instance itself belongs to the instance around
        // it, if there is one. The nearest instance and the nearest annotation win, but the walk
        // goes on to the top because an element further up can still make this an annotation. A
        // polyline in a callout below an instance ends with that instance's part, the callout's id
        // and annotation set.
        for (const Node2D* node = element->GetParent(); node; node = node->GetParent()) {
            const Element2D* above = node->AsElement();
            if (!above)
                continue;
            if (piece.annotation_element == 0)
                piece.annotation_element = AnnotationId(*above);
            if (above->GetTypeBit() == Element2D::SbomInstanceTypeBit) {
                if (piece.part < 0) {
                    auto found = m_part_of.find(above);
                    // An instance that is not in the map leaves -1, so one further up can still
                    // supply the part.
                    piece.part = found == m_part_of.end() ? -1 : found->second;
                }
            } else if (above->GetTypeBit() != Element2D::RootTypeBit) {
                // Lines of a part have nothing but instances and the root among the elements above
                // them; any other element there makes the piece an annotation.
                piece.annotation = true;
            }
        }
        const std::uint64_t mask = element->GetLayersMask();
        // The first matching layer in document order wins, so an element on several layers is
        // still drawn once. With layer bits 1, 2 and 4, a mask of 6 gives index 1.
        for (std::size_t i = 0; i < m_layers.size(); ++i)
            if (mask & m_layers[i]->GetBit()) {
                piece.layer = static_cast<int>(i);
                break;
            }
        // Everything that fails this test keeps the role Own and with it its own attributes.
        if (geometry && piece.part >= 0 && !piece.annotation) {
            // Tests the mask and not piece.layer, since an element can also be on an earlier
            // layer, which then took the index.
            if (m_hidden_bit && (mask & m_hidden_bit)) {
                piece.role = PieceRole::Hidden;
                piece.outline = zelhost::LineClassOf(*element) == zelhost::LineClass::Outline;
            } else {
                piece.outline = zelhost::LineClassOf(*element) == zelhost::LineClass::Outline;
                piece.role = piece.outline ? PieceRole::Outline : PieceRole::Interior;
            }
        }
        // Hidden lines count towards the extents even when the look leaves them out, so a fitted
        // framing does not shift when they are turned on or off.
        m_list.extents.Extend(info->GetExtents());
        m_list.pieces.push_back(std::move(piece));
    }

    DrawList& m_list;
    const PartNamer& m_namer;
    std::vector<const Layer2D*> m_layers;
    std::uint64_t m_hidden_bit = 0;
    std::unordered_map<const Element2D*, int> m_part_of;
};

bool Finite(const DPoint2D& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Widths in a unit of the settings (0 millimetres, 1 points, 2 pixels at 96 to the inch) in
// millimetres; a width that is not a positive finite number keeps the default.
double Millimetres(double width, std::uint8_t units, double otherwise)
{
    // A width of 2 is 0.706 mm in points and 0.529 mm in pixels; a unit other than 1 and 2 is read
    // as millimetres. A result of 100 mm or more also falls back to the default.
    const double mm = units == 1 ? width * 25.4 / 72 : units == 2 ? width * 25.4 / 96 : width;
    return std::isfinite(mm) && mm > 0 && mm < 100 ? mm : otherwise;
}

// Draws on a borrowed cairo context through a borrowed frame. Polyline, Arc and Bezier start a new
// path and leave it current; Stroke and Fill then paint that path and clear it, so a shape call
// has to come directly before its paint call.
struct Painter {
    cairo_t* cr;
    const PictureFrame& frame;

    void MoveTo(const DPoint2D& p)
    {
        DPoint2D d = frame.ToPixels(p);
        cairo_move_to(cr, d.x, d.y);
    }
    void LineTo(const DPoint2D& p)
    {
        DPoint2D d = frame.ToPixels(p);
        cairo_line_to(cr, d.x, d.y);
    }
    void Colour(const Color& c, double opacity)
    {
        cairo_set_source_rgba(cr, std::clamp<double>(c.r, 0, 1), std::clamp<double>(c.g, 0, 1),
                              std::clamp<double>(c.b, 0, 1), std::clamp<double>(c.a * opacity, 0, 1));
    }
    void Stroke(const PictureStroke& stroke)
    {
        Colour(stroke.colour, stroke.opacity);
        // Below half a pixel a line would all but vanish from a small picture.
        cairo_set_line_width(cr, std::max(stroke.width * frame.page_scale, 0.5));
        // The dash state is set on every stroke, because cairo would otherwise keep the pattern of
        // the line before. The pattern {3, 1.5} at 4 units per millimetre becomes {12, 6}; at 0.2
        // it adds up to 0.9 and the line is drawn solid. An empty pattern adds up to 0 and is
        // solid too.
        std::vector<double> dashes;
        double total = 0;
        for (double d : stroke.dashes) {
            dashes.push_back(d * frame.page_scale);
            total += dashes.back();
        }
        // A pattern shorter than a pixel would look solid anyway, and cairo would cut a long line
        // into ever so many dashes.
        if (total >= 1 && std::isfinite(total))
            cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
        else
            cairo_set_dash(cr, nullptr, 0, 0);
        cairo_stroke(cr);
    }
    void Fill(const Color& colour, double opacity)
    {
        Colour(colour, opacity);
        cairo_fill(cr);
    }
    void Polyline(const std::vector<DPoint2D>& points, bool closed)
    {
        cairo_new_path(cr);
        for (std::size_t i = 0; i < points.size(); ++i)
            i == 0 ? MoveTo(points[i]) : LineTo(points[i]);
        if (closed)
            cairo_close_path(cr);
    }
    // An arc as a curve: the unit circle mapped onto the ellipse, the path kept in picture
    // units so that the stroke is not distorted. Axes that span no area give a fine polyline.
    void Arc(const zel2d::EllipticalArcEntity& arc)
    {
        // Limited to one full turn either way; the sign is kept because it gives the direction.
        const double sweep = std::clamp(arc.end - arc.start, -kTwoPi, kTwoPi);
        const DPoint2D c = frame.ToPixels(arc.center);
        const double s = frame.scale;
        cairo_matrix_t m;
        // Takes the point (cos t, sin t) to centre + axis1 * cos t + axis2 * sin t. The y parts
        // are negated because figure y points up and picture y down.
        cairo_matrix_init(&m, arc.axis1.x * s, -arc.axis1.y * s, arc.axis2.x * s, -arc.axis2.y * s, c.x, c.y);
        const double det = m.xx * m.yy - m.xy * m.yx;
        const double size = std::abs(m.xx) + std::abs(m.yx) + std::abs(m.xy) + std::abs(m.yy);
        // The determinant is compared with the square of the axes' size, so the answer does not
        // depend on the scale of the picture. The comparison is negated so that a NaN also takes
        // this branch. A matrix that cannot be inverted would put the cairo context into an error
        // state, and nothing after it would be drawn.
        if (!(std::abs(det) > 1e-9 * size * size) || !std::isfinite(det) || !std::isfinite(c.x + c.y) ||
            !std::isfinite(arc.start) || !std::isfinite(sweep)) {
            std::vector<DPoint2D> points;
            const int steps = 64;
            // Gives 65 points, both ends included; a full turn is cut into steps of 5.625 degrees.
            // A sweep that is not finite gives an empty path.
            for (int i = 0; i <= steps && std::isfinite(sweep); ++i) {
                const double t = arc.start + sweep * i / steps;
                points.emplace_back(arc.center.x + arc.axis1.x * std::cos(t) + arc.axis2.x * std::sin(t),
                                    arc.center.y + arc.axis1.y * std::cos(t) + arc.axis2.y * std::sin(t));
            }
            Polyline(points, false);
            return;
        }
        cairo_new_path(cr);
        cairo_save(cr);
        cairo_transform(cr, &m);
        // cairo_arc raises an end angle below the start by full turns, so a sweep of minus a
        // quarter turn passed to it would come out as three quarters the other way.
        // cairo_arc_negative draws the quarter.
        if (sweep >= 0)
            cairo_arc(cr, 0, 0, 1, arc.start, arc.start + sweep);
        else
            cairo_arc_negative(cr, 0, 0, 1, arc.start, arc.start + sweep);
        // Closure 2 runs through the centre and gives a sector, another non-zero value closes with
        // a straight chord, and 0 leaves the arc open.
        if (arc.closure == 2)
            cairo_line_to(cr, 0, 0);
        if (arc.closure != 0)
            cairo_close_path(cr);
        // Restores the matrix but not the path, which is not part of the saved state. The curve
        // therefore stays for the caller to paint, with a line width that the ellipse's axes do
        // not stretch.
        cairo_restore(cr);
    }
    void Bezier(const std::vector<DPoint2D>& points)
    {
        cairo_new_path(cr);
        MoveTo(points[0]);
        // After the start point come groups of two control points and an end point: 7 points make
        // two curves, at i = 1 and i = 4. A last group that is not complete is left out. The first
        // point is read without a test, so the list must not be empty; Draw asks for at least 4.
        for (std::size_t i = 1; i + 2 < points.size(); i += 3) {
            DPoint2D a = frame.ToPixels(points[i]), b = frame.ToPixels(points[i + 1]), c = frame.ToPixels(points[i + 2]);
            cairo_curve_to(cr, a.x, a.y, b.x, b.y, c.x, c.y);
        }
    }
    void Text(const zel2d::TextRun& run, const zel2d::Attributes& a)
    {
        if (run.text.empty() || !Finite(run.position))
            return;
        cairo_select_font_face(cr, a.font_name.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        // At most a few pictures high: larger text shows nothing more and strains the font engine.
        cairo_set_font_size(cr, std::clamp(TextSize(a) * frame.scale, 1.0, 4.0 * kMaxPixels));
        cairo_text_extents_t extents;
        cairo_text_extents(cr, run.text.c_str(), &extents);
        cairo_font_extents_t font;
        cairo_font_extents(cr, &font);
        DPoint2D at = frame.ToPixels(run.position);
        // The bearing is taken off so that the inked edge, not the pen origin, meets the position.
        // With the position at 100, a bearing of 1 and a width of 20, the pen starts at 99 for
        // left, 89 for centre (ink from 90 to 110) and 79 for right.
        double x = at.x - extents.x_bearing;
        if (run.halign == zel2d::HorizontalAlign::Center)
            x = at.x - extents.x_bearing - extents.width / 2;
        else if (run.halign == zel2d::HorizontalAlign::Right)
            x = at.x - extents.x_bearing - extents.width;
        double y = at.y; // baseline
        // Uses the heights of the font and not of this text, so runs with different letters still
        // line up. Since y grows downwards, a position of 50 with ascent 12 and descent 4 puts the
        // baseline at 62 for top, 54 for middle and 46 for bottom.
        switch (run.valign) {
        case zel2d::VerticalAlign::Top: y = at.y + font.ascent; break;
        case zel2d::VerticalAlign::Middle: y = at.y + (font.ascent - font.descent) / 2; break;
        case zel2d::VerticalAlign::Bottom: y = at.y - font.descent; break;
        case zel2d::VerticalAlign::Baseline: break;
        }
        Colour(a.text_color, a.opacity);
        cairo_move_to(cr, x, y);
        cairo_show_text(cr, run.text.c_str());
        // cairo_show_text leaves a current point behind the text; this clears it.
        cairo_new_path(cr);
    }
    void Image(const zel2d::ImageEntity& image, const PictureStroke& frameStroke, double opacity)
    {
        if (!image.image || image.box.IsEmpty())
            return;
        // Owns the decoded surface, so it is released on every way out of this method.
        std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> picture(ReadPng(image.image->GetBytes()),
                                                                              cairo_surface_destroy);
        // The box's top edge is its largest y, which becomes the smallest y in the picture.
        DPoint2D topLeft = frame.ToPixels(DPoint2D(image.box.min.x, image.box.max.y));
        DPoint2D bottomRight = frame.ToPixels(DPoint2D(image.box.max.x, image.box.min.y));
        double w = bottomRight.x - topLeft.x, h = bottomRight.y - topLeft.y;
        if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS || w <= 0 || h <= 0) {
            // Not a picture cairo reads (or not one at all): its frame shows where it would be.
            Polyline({image.box.min, {image.box.max.x, image.box.min.y}, image.box.max, {image.box.min.x, image.box.max.y}},
                     true);
            Stroke(frameStroke);
            return;
        }
        int pw = cairo_image_surface_get_width(picture.get()), ph = cairo_image_surface_get_height(picture.get());
        if (pw <= 0 || ph <= 0)
            return;
        cairo_save(cr);
        // A flip moves the origin to the far edge and scales backwards from there. For a 100 pixel
        // image drawn 200 wide, pixel 0 lands on the right edge and pixel 100 on the left.
        cairo_translate(cr, topLeft.x + (image.flip_horizontal ? w : 0), topLeft.y + (image.flip_vertical ? h : 0));
        cairo_scale(cr, (image.flip_horizontal ? -w : w) / pw, (image.flip_vertical ? -h : h) / ph);
        cairo_set_source_surface(cr, picture.get(), 0, 0);
        cairo_paint_with_alpha(cr, std::clamp(opacity, 0.0, 1.0));
        // Brings back the matrix and the source, which would otherwise carry over into whatever is
        // drawn next.
        cairo_restore(cr);
    }

    // Fills and pictures first, then lines, then text, so that a callout's balloon does not
    // cover its labels.
    void Draw(const DrawList& list, const Piece& piece)
    {
        const zel2d::EntityList& entities = piece.info->GetEntities();
        for (int pass = 0; pass < 3; ++pass) {
            for (const zel2d::Entity& entity : entities) {
                const zel2d::Attributes& a = entity.GetAttributes();
                switch (entity.GetKind()) {
                case zel2d::EntityKind::FilledOutline:
                    if (pass == 0 && entity.As<zel2d::FilledOutline>()->outline.size() >= 3) {
                        Polyline(entity.As<zel2d::FilledOutline>()->outline, true);
                        Fill(a.fill_color, a.opacity);
                    }
                    break;
                case zel2d::EntityKind::Image:
                    if (pass == 0)
                        Image(*entity.As<zel2d::ImageEntity>(), StrokeFor(list.look, piece.role, a), a.opacity);
                    break;
                case zel2d::EntityKind::LineStrip:
                    if (pass == 1 && entity.As<zel2d::LineStrip>()->points.size() >= 2) {
                        Polyline(entity.As<zel2d::LineStrip>()->points, entity.As<zel2d::LineStrip>()->closed);
                        Stroke(StrokeFor(list.look, piece.role, a));
                    }
                    break;
                case zel2d::EntityKind::EllipticalArc:
                    if (pass == 1) {
                        Arc(*entity.As<zel2d::EllipticalArcEntity>());
                        // The fill keeps the path so that the stroke can follow the same curve. It
                        // happens in the line pass, so a filled arc covers lines that come earlier
                        // in the same piece. An open arc is not filled even when it has a fill.
                        if (a.has_fill && entity.As<zel2d::EllipticalArcEntity>()->closure != 0) {
                            Colour(a.fill_color, a.opacity);
                            cairo_fill_preserve(cr);
                        }
                        Stroke(StrokeFor(list.look, piece.role, a));
                    }
                    break;
                case zel2d::EntityKind::BezierPath:
                    if (pass == 1 && entity.As<zel2d::BezierPathEntity>()->points.size() >= 4) {
                        Bezier(entity.As<zel2d::BezierPathEntity>()->points);
                        Stroke(StrokeFor(list.look, piece.role, a));
                    }
                    break;
                case zel2d::EntityKind::TextRun:
                    if (pass == 2)
                        Text(*entity.As<zel2d::TextRun>(), a);
                    break;
                }
            }
        }
    }
};

// The write callback for both PDF and PNG: closure is the string that collects the bytes. It
// appends, so RenderBytes empties the string first.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Lays the page out at a given number of picture units per page millimetre. On 297 by 210 paper
// with 4 units per millimetre and a framing scale of 0.5, the picture is 1188 by 840, figure
// lengths are multiplied by 2, strokes by 4, and the view is 594 by 420 around the centre. The
// framing scale is a divisor here and must not be zero.
PictureFrame PageFrame(const DrawList& list, double unitsPerMm, double width, double height)
{
    PictureFrame frame;
    frame.page_width = list.paper.width;
    frame.page_height = list.paper.height;
    frame.page_scale = unitsPerMm;
    frame.scale = unitsPerMm * list.framing.scale;
    frame.width = std::max(1, static_cast<int>(std::lround(width)));
    frame.height = std::max(1, static_cast<int>(std::lround(height)));
    const double half_w = list.paper.width / 2 / list.framing.scale;
    const double half_h = list.paper.height / 2 / list.framing.scale;
    const DPoint2D c = list.framing.centre;
    frame.view = DBox2D(DPoint2D(c.x - half_w, c.y - half_h), DPoint2D(c.x + half_w, c.y + half_h));
    return frame;
}

} // namespace

DrawingGroups GroupsOf(const DrawList& list)
{
    DrawingGroups groups;
    const std::size_t slots = list.layers.size() + 1;
    // Slot 0 has no layer name, hence the shift by one. Layers A, hidden lines and B give the
    // order 2, 0, 1, 3.
    for (std::size_t slot = 0; slot < slots; ++slot)
        if (slot > 0 && list.layers[slot - 1] == Document2D::HiddenLinesLayerName)
            groups.layer_order.insert(groups.layer_order.begin(), slot);
        else
            groups.layer_order.push_back(slot);
    // Every part gets a list for every slot, empty or not, so a slot number from layer_order can
    // index it directly.
    groups.parts.assign(list.parts.size(), std::vector<std::vector<std::size_t>>(slots));
    groups.loose.resize(slots);
    for (std::size_t i = 0; i < list.pieces.size(); ++i) {
        const Piece& piece = list.pieces[i];
        if (!Drawn(list, piece))
            continue;
        // The sign is tested before the cast, as -1 would turn into a huge index. Layer -1 and an
        // index past the end go to slot 0, and layer 0 goes to slot 1.
        const std::size_t slot = piece.layer >= 0 && static_cast<std::size_t>(piece.layer) < list.layers.size()
                                     ? static_cast<std::size_t>(piece.layer) + 1
                                     : 0;
        // Tested before the part, because an annotation below an instance has a part number as
        // well and still has to be drawn on top.
        if (piece.annotation)
            groups.annotations.push_back(i);
        else if (piece.part >= 0 && static_cast<std::size_t>(piece.part) < groups.parts.size())
            groups.parts[static_cast<std::size_t>(piece.part)][slot].push_back(i);
        else
            groups.loose[slot].push_back(i);
    }
    return groups;
}

LineLook LookOf(const SaveIlluSettings* settings)
{
    LineLook look;
    if (!settings)
        return look;
    const ThickThinLinesSettings& lines = settings->GetThickThinLinesSettings();
    const PhantomSettings& phantom = settings->GetPhantomSettings();
    look.thick_width = Millimetres(lines.thick_width, lines.units, look.thick_width);
    // Has to be set before hidden_width, which is capped at 0.8 of it: a thin width of 0.25 gives
    // a cap of 0.2, so a phantom width of 0.3 is cut to 0.2 while 0.18 stays.
    look.thin_width = Millimetres(lines.thin_width, lines.units, look.thin_width);
    look.thick_color = lines.thick_color;
    look.thin_color = lines.thin_color;
    look.hidden = HiddenLinesOf(*settings);
    look.hidden_color = lines.thin_color;
    // Hidden lines are thinner than the thinnest visible one whatever the settings say, so that
    // they never read as visible.
    look.hidden_width = std::min(Millimetres(phantom.thin_width, phantom.units, look.hidden_width), look.thin_width * 0.8);
    const SmartPtr<NamedLineStyleCollection> styles = World::GetWorld()->GetLineStyleCollection(false);
    SmartPtr<NamedLineStyle> style;
    if (look.hidden == HiddenLines::Phantom) {
        // The transparency is a percentage: 70 gives an opacity of 0.3. The floor of 0.15 keeps
        // the lines faintly visible even at 100.
        look.hidden_opacity = std::clamp(1 - phantom.transparency / 100.0, 0.15, 1.0);
        style = styles->GetStyle(phantom.line_style);
    } else {
        look.hidden_opacity = 1;
        style = styles->FindStyle(Symbol("Hidden"));
    }
    // Without a style, or with one that has no dashes, the default pattern of LineLook stays.
    if (style && !style->GetDashes().empty())
        look.hidden_dashes = style->GetDashes();
    return look;
}

DrawList CollectDrawList(const SmartPtr<Scene2D>& scene, const PartNamer& namer)
{
    // Has to run before the collecting, since Take passes over elements that have no render
    // information. A null scene skips it, and CollectShown then returns an empty list with default
    // look and page.
    if (scene) {
        zelservices::GenerateRenderInfo2D generate(Kernel2D::GetSingleton()->GetKernelFactory());
        scene->Accept(generate);
    }
    return CollectShown(scene, namer);
}

DrawList CollectShown(const SmartPtr<Scene2D>& scene, const PartNamer& namer)
{
    DrawList list;
    if (!scene)
        return list;
    const Document2D& document = *scene->GetDocument2D();
    list.look = LookOf(SaveSettingsOf(document));
    list.paper = PaperOf(document);
    ShownPieces shown(list, document, namer);
    // Fills the parts, pieces and extents; the fit to the paper below needs those extents.
    scene->Accept(shown);
    const SmartPtr<Root2D>& root = document.GetTree();
    // Without a colour stored under this key on the root, the background stays white.
    if (SmartPtr<Setting2D> s = root->FindSetting(BaseSettingValue2D::BackgroundColorKey))
        if (const Color* c = s->GetValueAs<Color>())
            list.background = *c;
    const SaveIlluSettings* settings = SaveSettingsOf(document);
    // Without settings StoredFraming is not called. When it reports no framing, what list.framing
    // holds is replaced by a fit to the extents.
    list.framing_stored = settings && StoredFraming(*settings, list.framing);
    if (!list.framing_stored)
        list.framing = FitOnPaper(list.extents, list.paper);
    return list;
}

PictureFrame FrameFor(const DrawList& list, int widthPixels)
{
    const double width = std::clamp(widthPixels, 1, kMaxPixels);
    double perMm = width / list.paper.width;
    // The width was limited above, but a tall page can still be too high. Paper of 100 by 1000 mm
    // at 2000 pixels wide would be 20000 high, so the scale drops from 20 to 8.192 and the picture
    // becomes 819 by 8192.
    if (list.paper.height * perMm > kMaxPixels)
        perMm = kMaxPixels / list.paper.height;
    return PageFrame(list, perMm, list.paper.width * perMm, list.paper.height * perMm);
}

PictureFrame FrameForDpi(const DrawList& list, double dpi)
{
    // A resolution that is not a positive finite number counts as 96, which makes 297 by 210 mm
    // paper 1123 by 794 pixels. At 1200 dots per inch the limit on the width takes over, with
    // about 27.58 pixels per millimetre.
    double perMm = std::isfinite(dpi) && dpi > 0 ? dpi / 25.4 : 96 / 25.4;
    perMm = std::min({perMm, kMaxPixels / list.paper.width, kMaxPixels / list.paper.height});
    return PageFrame(list, perMm, list.paper.width * perMm, list.paper.height * perMm);
}

PictureFrame FrameForPdf(const DrawList& list)
{
    // 297 by 210 mm gives a frame of 842 by 595 points. The page itself is made from the unrounded
    // size in RenderBytes.
    const double perMm = 72 / 25.4;
    return PageFrame(list, perMm, list.paper.width * perMm, list.paper.height * perMm);
}

// Leaves format untouched when it returns false.
bool FormatFromPath(const std::string& path, OutputFormat& format)
{
    auto endsWith = [&](const char* suffix) {
        std::size_t n = std::strlen(suffix);
        if (path.size() < n)
            return false;
        // Just the path's characters are lowered, so ".PNG" matches but the suffixes passed in
        // have to be lower case. The length test above keeps the start of the range inside the
        // path.
        return std::equal(path.end() - static_cast<std::ptrdiff_t>(n), path.end(), suffix,
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    };
    if (endsWith(".svg"))
        format = OutputFormat::Svg;
    else if (endsWith(".png"))
        format = OutputFormat::Png;
    else if (endsWith(".pdf"))
        format = OutputFormat::Pdf;
    else
        return false;
    return true;
}

bool RenderBytes(const DrawList& list, const PictureFrame& given, OutputFormat format, std::string& bytes,
                 std::string& error)
{
    bytes.clear();
    const PictureFrame frame = format == OutputFormat::Pdf ? FrameForPdf(list) : given;
    if (format == OutputFormat::Svg) {
        bytes = SvgText(list, frame);
        return true;
    }
    cairo_surface_t* surface = nullptr;
    // The PDF surface writes into bytes as it goes, while the image surface holds pixels that are
    // encoded after the drawing.
    if (format == OutputFormat::Pdf)
        surface = cairo_pdf_surface_create_for_stream(AppendBytes, &bytes, list.paper.width * frame.page_scale,
                                                      list.paper.height * frame.page_scale);
    else
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frame.width, frame.height);
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> owned(surface, cairo_surface_destroy);
    // cairo reports a failed creation through the status of the surface it returns, not through a
    // null pointer.
    if (const cairo_status_t made = cairo_surface_status(surface); made != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot make the picture: ") + cairo_status_to_string(made);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    // Declared after the surface's owner, so on an early exit the context is released first.
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> ownedContext(cr, cairo_destroy);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    Painter painter{cr, frame};
    painter.Colour(list.background, 1);
    // Covers the whole page; an image surface starts out transparent.
    cairo_paint(cr);
    // In the order the SVG draws them, so that every format shows the same picture.
    const DrawingGroups groups = GroupsOf(list);
    // What is drawn later covers what came before: a part's slots run hidden lines first, and a
    // later part lies over the whole of an earlier one.
    for (const std::vector<std::vector<std::size_t>>& part : groups.parts)
        for (std::size_t slot : groups.layer_order)
            for (std::size_t i : part[slot])
                painter.Draw(list, list.pieces[i]);
    for (std::size_t slot : groups.layer_order)
        for (std::size_t i : groups.loose[slot])
            painter.Draw(list, list.pieces[i]);
    for (std::size_t i : groups.annotations)
        painter.Draw(list, list.pieces[i]);
    // A cairo context keeps its first error and ignores later drawing, so one test here speaks for
    // all the calls above.
    cairo_status_t status = cairo_status(cr);
    // Has to come before the surface is finished, after which its pixels can no longer be used.
    if (status == CAIRO_STATUS_SUCCESS && format == OutputFormat::Png)
        status = cairo_surface_write_to_png_stream(surface, AppendBytes, &bytes);
    ownedContext.reset();
    // Finishing makes cairo write out the rest of a PDF through AppendBytes, so bytes is complete
    // only after this call. The status is read again because that last writing can fail too.
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_status(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot draw the picture: ") + cairo_status_to_string(status);
        return false;
    }
    return true;
}

bool WritePictureFile(const std::string& path, const std::string& bytes, std::string& error)
{
    // A temporary replaces the file only once the picture is complete: a failed write leaves any
    // old file whole.
    const zelk::OutputFileResult written = zelk::WriteOutputFile(path, bytes);
    if (!written)
        error = written.description;
    return static_cast<bool>(written);
}

bool Render(const DrawList& list, const PictureFrame& frame, OutputFormat format, const std::string& path,
            std::string& error)
{
    // The whole picture is built in memory first, so a failed drawing returns before the file is
    // touched.
    std::string bytes;
    if (!RenderBytes(list, frame, format, bytes, error)) {
        // Said as a failed write is: the file stays as it was.
        error = "cannot write \"" + path + "\": " + error;
        return false;
    }
    return WritePictureFile(path, bytes, error);
}

} // namespace zelrender
