#include "tools/render/FigureRenderer.h"

#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/PageGeometry.h>
#include <zelservices/platform/storage/OutputFile.h>
#include <zelservices/visitors/GenerateRenderInfo2D.h>

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace zelrender {

using namespace zelk;
using namespace zelk::illustration2d;

namespace {

// Collects render information in walk order; hidden nodes and what lies below them are left out
// by the walk itself, and so are temporary elements (editing aids that a stored figure does not
// keep). Group members are reached through the element tree, not the groups.
class ShownPieces : public BaseNodeVisitor {
public:
    using BaseNodeVisitor::Visit;
    explicit ShownPieces(DrawList& list) : BaseNodeVisitor(false, false, false), m_list(list) {}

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
    ZEL_RENDER_TAKE(SbomInstance2D)
    ZEL_RENDER_TAKE(Stamp2D)
    ZEL_RENDER_TAKE(Symbol2D)
    ZEL_RENDER_TAKE(Text2D)
    ZEL_RENDER_TAKE(Centerline2D)
#undef ZEL_RENDER_TAKE
    bool Visit(const SmartPtr<Group2D>&) override { return false; }

private:
    void Take(const Element2D* element)
    {
        const SmartPtr<RenderInfo2D>& info = element->GetRenderInfo();
        if (!info || info->GetEntities().empty())
            return;
        m_list.pieces.push_back(info);
        m_list.extents.Extend(info->GetExtents());
    }
    DrawList& m_list;
};

bool Finite(const DPoint2D& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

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
    void Stroke(const zel2d::Attributes& a)
    {
        Colour(a.stroke_color, a.opacity);
        cairo_set_line_width(cr, std::max(a.line_width * frame.scale, 0.75));
        std::vector<double> dashes;
        double total = 0;
        for (double d : a.dash_pattern) {
            dashes.push_back(std::max(d, 0.0) * frame.scale);
            total += dashes.back();
        }
        // A pattern shorter than a pixel would look solid anyway, and cairo would cut a long line
        // into ever so many dashes (a stored dash scale can make it as small as it likes).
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
    // An arc as a fine polyline (the axes may be anything, even parallel).
    void Arc(const zel2d::EllipticalArcEntity& arc)
    {
        double sweep = std::clamp(arc.end - arc.start, -kTwoPi, kTwoPi);
        int steps = std::clamp(static_cast<int>(std::ceil(std::abs(sweep) / kTwoPi * 128)), 8, 128);
        std::vector<DPoint2D> points;
        for (int i = 0; i <= steps; ++i) {
            double t = arc.start + sweep * i / steps;
            points.emplace_back(arc.center.x + arc.axis1.x * std::cos(t) + arc.axis2.x * std::sin(t),
                                arc.center.y + arc.axis1.y * std::cos(t) + arc.axis2.y * std::sin(t));
        }
        if (arc.closure == 2)
            points.push_back(arc.center);
        Polyline(points, arc.closure != 0);
    }
    void Bezier(const std::vector<DPoint2D>& points)
    {
        cairo_new_path(cr);
        MoveTo(points[0]);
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
        cairo_set_font_size(cr, std::clamp(a.font_size * frame.scale, 1.0, 4.0 * kMaxPixels));
        cairo_text_extents_t extents;
        cairo_text_extents(cr, run.text.c_str(), &extents);
        cairo_font_extents_t font;
        cairo_font_extents(cr, &font);
        DPoint2D at = frame.ToPixels(run.position);
        double x = at.x - extents.x_bearing;
        if (run.halign == zel2d::HorizontalAlign::Center)
            x = at.x - extents.x_bearing - extents.width / 2;
        else if (run.halign == zel2d::HorizontalAlign::Right)
            x = at.x - extents.x_bearing - extents.width;
        double y = at.y; // baseline
        switch (run.valign) {
        case zel2d::VerticalAlign::Top: y = at.y + font.ascent; break;
        case zel2d::VerticalAlign::Middle: y = at.y + (font.ascent - font.descent) / 2; break;
        case zel2d::VerticalAlign::Bottom: y = at.y - font.descent; break;
        case zel2d::VerticalAlign::Baseline: break;
        }
        Colour(a.text_color, a.opacity);
        cairo_move_to(cr, x, y);
        cairo_show_text(cr, run.text.c_str());
        cairo_new_path(cr);
    }
    void Image(const zel2d::ImageEntity& image, const zel2d::Attributes& a)
    {
        if (!image.image || image.box.IsEmpty())
            return;
        struct Reader {
            const std::vector<std::uint8_t>* bytes;
            std::size_t at = 0;
        } reader{&image.image->GetBytes()};
        cairo_surface_t* picture = cairo_image_surface_create_from_png_stream(
            [](void* closure, unsigned char* data, unsigned int length) {
                auto* r = static_cast<Reader*>(closure);
                if (r->bytes->size() - r->at < length)
                    return CAIRO_STATUS_READ_ERROR;
                std::memcpy(data, r->bytes->data() + r->at, length);
                r->at += length;
                return CAIRO_STATUS_SUCCESS;
            },
            &reader);
        std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> owned(picture, cairo_surface_destroy);
        DPoint2D topLeft = frame.ToPixels(DPoint2D(image.box.min.x, image.box.max.y));
        DPoint2D bottomRight = frame.ToPixels(DPoint2D(image.box.max.x, image.box.min.y));
        double w = bottomRight.x - topLeft.x, h = bottomRight.y - topLeft.y;
        if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS || w <= 0 || h <= 0) {
            // Not a picture cairo reads (or not one at all): its frame shows where it would be.
            Polyline({image.box.min, {image.box.max.x, image.box.min.y}, image.box.max, {image.box.min.x, image.box.max.y}},
                     true);
            Stroke(a);
            return;
        }
        int pw = cairo_image_surface_get_width(picture), ph = cairo_image_surface_get_height(picture);
        if (pw <= 0 || ph <= 0)
            return;
        cairo_save(cr);
        cairo_translate(cr, topLeft.x + (image.flip_horizontal ? w : 0), topLeft.y + (image.flip_vertical ? h : 0));
        cairo_scale(cr, (image.flip_horizontal ? -w : w) / pw, (image.flip_vertical ? -h : h) / ph);
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_paint_with_alpha(cr, std::clamp(a.opacity, 0.0, 1.0));
        cairo_restore(cr);
    }

    // Fills and pictures first, then lines, then text, so that a callout's balloon does not
    // cover its labels.
    void Draw(const zel2d::EntityList& entities)
    {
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
                        Image(*entity.As<zel2d::ImageEntity>(), a);
                    break;
                case zel2d::EntityKind::LineStrip:
                    if (pass == 1 && entity.As<zel2d::LineStrip>()->points.size() >= 2) {
                        Polyline(entity.As<zel2d::LineStrip>()->points, entity.As<zel2d::LineStrip>()->closed);
                        Stroke(a);
                    }
                    break;
                case zel2d::EntityKind::EllipticalArc:
                    if (pass == 1) {
                        Arc(*entity.As<zel2d::EllipticalArcEntity>());
                        if (a.has_fill && entity.As<zel2d::EllipticalArcEntity>()->closure != 0) {
                            Colour(a.fill_color, a.opacity);
                            cairo_fill_preserve(cr);
                        }
                        Stroke(a);
                    }
                    break;
                case zel2d::EntityKind::BezierPath:
                    if (pass == 1 && entity.As<zel2d::BezierPathEntity>()->points.size() >= 4) {
                        Bezier(entity.As<zel2d::BezierPathEntity>()->points);
                        Stroke(a);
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

} // namespace

DrawList CollectDrawList(const SmartPtr<Scene2D>& scene)
{
    DrawList list;
    if (!scene)
        return list;
    zelservices::GenerateRenderInfo2D generate(Kernel2D::GetSingleton()->GetKernelFactory());
    scene->Accept(generate);
    ShownPieces shown(list);
    scene->Accept(shown);
    const SmartPtr<Root2D>& root = scene->GetDocument2D()->GetTree();
    if (SmartPtr<Setting2D> s = root->FindSetting(BaseSettingValue2D::BackgroundColorKey))
        if (const Color* c = s->GetValueAs<Color>())
            list.background = *c;
    if (list.extents.IsEmpty())
        list.extents = PageGeometry::Of(*root).GetBox();
    return list;
}

PictureFrame FrameFor(const DrawList& list, int widthPixels)
{
    PictureFrame frame;
    DBox2D box = list.extents.IsEmpty() ? PageGeometry().GetBox() : list.extents;
    double w = box.max.x - box.min.x, h = box.max.y - box.min.y;
    double pad = 0.04 * std::max({w, h, 1.0});
    if (!std::isfinite(pad)) {
        box = PageGeometry().GetBox();
        w = box.max.x - box.min.x;
        h = box.max.y - box.min.y;
        pad = 0.04 * std::max(w, h);
    }
    frame.view = DBox2D(DPoint2D(box.min.x - pad, box.min.y - pad), DPoint2D(box.max.x + pad, box.max.y + pad));
    w += 2 * pad;
    h += 2 * pad;
    frame.width = std::clamp(widthPixels, 1, kMaxPixels);
    frame.scale = frame.width / w;
    double height = std::ceil(h * frame.scale);
    if (height > kMaxPixels) {
        frame.scale = kMaxPixels / h;
        frame.width = std::max(1, static_cast<int>(std::floor(w * frame.scale)));
        height = kMaxPixels;
    }
    frame.height = std::max(1, static_cast<int>(height));
    return frame;
}

bool FormatFromPath(const std::string& path, OutputFormat& format)
{
    auto endsWith = [&](const char* suffix) {
        std::size_t n = std::strlen(suffix);
        if (path.size() < n)
            return false;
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

namespace {

// Cairo's writer into the output's temporary; the output keeps the cause of a failed write.
cairo_status_t WriteToOutput(void* output, const unsigned char* data, unsigned int length)
{
    return static_cast<OutputFile*>(output)->Write(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

} // namespace

bool Render(const DrawList& list, const PictureFrame& frame, OutputFormat format, const std::string& path,
            std::string& error)
{
    // Drawn into a temporary that replaces the file only once the picture is complete.
    OutputFile output;
    if (const OutputFileResult opened = output.Open(path); !opened) {
        error = opened.description;
        return false;
    }
    cairo_surface_t* surface = nullptr;
    switch (format) {
    case OutputFormat::Svg:
        surface = cairo_svg_surface_create_for_stream(&WriteToOutput, &output, frame.width, frame.height);
        // Pixels, so that a browser shows the picture at the size it was made for.
        cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
        break;
    case OutputFormat::Pdf:
        surface = cairo_pdf_surface_create_for_stream(&WriteToOutput, &output, frame.width, frame.height);
        break;
    case OutputFormat::Png: surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frame.width, frame.height); break;
    }
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> owned(surface, cairo_surface_destroy);
    if (const cairo_status_t made = cairo_surface_status(surface); made != CAIRO_STATUS_SUCCESS) {
        output.Fail(made == CAIRO_STATUS_NO_MEMORY ? OutputFileStatus::OutOfMemory : OutputFileStatus::Failed,
                    std::string("cannot make the picture: ") + cairo_status_to_string(made));
        error = output.Commit().description;
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> ownedContext(cr, cairo_destroy);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    Painter painter{cr, frame};
    painter.Colour(list.background, 1);
    cairo_paint(cr);
    for (const SmartPtr<RenderInfo2D>& piece : list.pieces)
        painter.Draw(piece->GetEntities());
    cairo_status_t status = cairo_status(cr);
    if (status == CAIRO_STATUS_SUCCESS && format == OutputFormat::Png)
        status = cairo_surface_write_to_png_stream(surface, &WriteToOutput, &output);
    ownedContext.reset();
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_status(surface);
    owned.reset();
    // A failed write keeps its own cause ("no space left on the device"); a failed drawing says its.
    if (status != CAIRO_STATUS_SUCCESS)
        output.Fail(status == CAIRO_STATUS_NO_MEMORY ? OutputFileStatus::OutOfMemory : OutputFileStatus::Failed,
                    cairo_status_to_string(status));
    const OutputFileResult written = output.Commit();
    if (!written)
        error = written.description;
    return static_cast<bool>(written);
}

} // namespace zelrender
