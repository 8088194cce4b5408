// The command-line tool's renderer: collects the render information of the elements a view of a
// 2D figure shows, with what each belongs to (part, layer, annotation) and what it is (outline,
// interior, hidden line), lays the figure out on its page at a standard scale, and draws it: SVG
// written from the render information (SvgWriter.h), PNG and PDF with cairo.
#pragma once

#include "tools/render/PictureSettings.h"

#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Geometry.h>

#include <functional>
#include <string>
#include <vector>

namespace zelrender {

enum class OutputFormat { Svg, Png, Pdf };

// What a drawn piece is: a line of a part (outline, interior or hidden), or anything else,
// drawn with its own attributes.
enum class PieceRole { Outline, Interior, Hidden, Own };

// One element's render information and what it belongs to.
struct Piece {
    zelk::SmartPtr<zelk::illustration2d::RenderInfo2D> info;
    int part = -1;  // index into DrawList::parts; -1 outside every part
    int layer = -1; // index into DrawList::layers; -1 on no layer
    PieceRole role = PieceRole::Own;
    bool outline = false;    // a part's line that is an outline (hidden ones too)
    bool annotation = false; // a callout, label, inset, symbol, stamp or other annotation
    unsigned element = 0;    // the element's id (0 for none): an editor's page picks by it
    unsigned annotation_element = 0; // the id of the annotation element it draws (itself or the
                                     // nearest above it); 0 outside every annotation
};

// A part instance of the figure: its id path and its name.
struct PartGroup {
    zelk::Symbol id_path;
    std::string name;
};

// Whether the element is an annotation: a legacy one standing for an annotation object, or a
// current one (callout, inset, symbol, stamp and the like).
bool IsAnnotationElement(const zelk::illustration2d::Element2D& element);

// The lines of parts as the document's settings draw them; widths and dashes in page
// millimetres.
struct LineLook {
    double thick_width = 0.5;
    double thin_width = 0.25;
    zelk::Color thick_color = zelk::Color::BLACK;
    zelk::Color thin_color = zelk::Color::BLACK;
    HiddenLines hidden = HiddenLines::Phantom;
    double hidden_width = 0.18;
    zelk::Color hidden_color = zelk::Color::BLACK;
    double hidden_opacity = 0.5;
    std::vector<double> hidden_dashes = {3, 1.5};
};

// The look save settings give (the defaults without any: a document without population).
LineLook LookOf(const zelk::SaveIlluSettings* settings);

// What a view of the figure shows, in drawing order: the render information of every element
// that is neither hidden, temporary, nor below such a node (elements without render information
// draw nothing), with the look its lines are drawn with and the page it is laid out on. The
// hidden lines of parts are listed whatever the look; a picture leaves them out when the look
// turns them off (Drawn).
struct DrawList {
    std::vector<Piece> pieces;
    std::vector<PartGroup> parts;
    std::vector<zelk::Symbol> layers;
    zelk::Color background = zelk::Color::WHITE;
    // The box around everything drawn; empty when nothing is.
    zelk::DBox2D extents;
    LineLook look;
    Paper paper;
    PageFraming framing;
    bool framing_stored = false; // the document keeps the framing; otherwise fitted to the extents
};

// Whether a picture draws the piece: all but hidden lines that the look turns off.
inline bool Drawn(const DrawList& list, const Piece& piece)
{
    return piece.role != PieceRole::Hidden || list.look.hidden != HiddenLines::Off;
}

// The pieces a picture draws, grouped as it draws them: part by part in figure order, each
// part's layers with its hidden lines first (beneath the visible ones), then what belongs to no
// part, by layer, then the annotations; each list in figure order.
struct DrawingGroups {
    // Layer slots: 0 for no layer, i + 1 for DrawList::layers[i]; in drawing order.
    std::vector<std::size_t> layer_order;
    std::vector<std::vector<std::vector<std::size_t>>> parts; // [part][layer slot]: piece indices
    std::vector<std::vector<std::size_t>> loose;              // [layer slot]
    std::vector<std::size_t> annotations;
};
DrawingGroups GroupsOf(const DrawList& list);

// Names a part for a picture by its id path; empty leaves the last segment of the id path.
using PartNamer = std::function<std::string(const zelk::Symbol& idPath)>;

// Builds the render information of the scene's elements (GenerateRenderInfo2D with the kernel's
// factory), then collects what a view shows, its look and page from the document.
DrawList CollectDrawList(const zelk::SmartPtr<zelk::illustration2d::Scene2D>& scene, const PartNamer& namer = {});
// The same with the render information the elements have (an editor builds it once and again
// only when the geometry changes).
DrawList CollectShown(const zelk::SmartPtr<zelk::illustration2d::Scene2D>& scene, const PartNamer& namer = {});

// How figure coordinates (millimetres, y up) map onto the picture (pixels or points, y down).
struct PictureFrame {
    zelk::DBox2D view;      // the figure box the picture (the whole page) shows
    double scale = 1;       // picture units per figure millimetre
    double page_scale = 1;  // picture units per page millimetre: strokes and text
    int width = 0;          // pixels (points for a PDF page, rounded)
    int height = 0;
    double page_width = 297; // millimetres
    double page_height = 210;
    zelk::DPoint2D ToPixels(const zelk::DPoint2D& p) const
    {
        return {(p.x - view.min.x) * scale, (view.max.y - p.y) * scale};
    }
};

// The page of a draw list widthPixels wide (the height in the page's proportion), both at most
// kMaxPixels.
constexpr int kMaxPixels = 8192;
PictureFrame FrameFor(const DrawList& list, int widthPixels);
// The page at that resolution (dots per inch).
PictureFrame FrameForDpi(const DrawList& list, double dpi);
// The page in PDF points (1/72 inch).
PictureFrame FrameForPdf(const DrawList& list);

// The format a file name asks for by its suffix (.svg, .png, .pdf); false for another.
bool FormatFromPath(const std::string& path, OutputFormat& format);

// The picture's bytes in that format (SVG text from SvgText); a PDF is always the page in
// points (FrameForPdf), whatever frame is given. False with a one-line error.
bool RenderBytes(const DrawList& list, const PictureFrame& frame, OutputFormat format, std::string& bytes,
                 std::string& error);

// Draws the list into a file of that format, written whole or not at all (WritePictureFile);
// false with a one-line error naming the file and the cause.
bool Render(const DrawList& list, const PictureFrame& frame, OutputFormat format, const std::string& path,
            std::string& error);

// Writes the bytes to the file in one call; false with a one-line error naming the cause.
bool WritePictureFile(const std::string& path, const std::string& bytes, std::string& error);

} // namespace zelrender
