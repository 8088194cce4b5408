// What a document says about its pictures, and where it keeps it: the page (paper size and
// margin, root settings of a page size delta), the drawing's scale and placement on that page
// (the projection box of the population's camera), the line weights (its thick/thin and
// phantom settings) and how hidden lines are drawn (its save-settings flags).
#pragma once

#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/services/SaveIlluSettings.h>

#include <string>
#include <vector>

namespace zelrender {

// How hidden lines are drawn: in the phantom settings' style and transparency, as plain dashed
// lines, or not at all.
enum class HiddenLines { Phantom, Dashed, Off };

// "phantom", "dashed" or "off"; false for another text.
bool ParseHiddenLines(const std::string& text, HiddenLines& mode);
const char* HiddenLinesName(HiddenLines mode);

// The mode the flags record; phantom for settings that record none (documents made before the
// choice was stored).
HiddenLines HiddenLinesOf(const zelk::SaveIlluSettings& settings);
void SetHiddenLines(zelk::SaveIlluSettings& settings, HiddenLines mode);

// The settings the document's population keeps, or null for a document without population.
zelk::SaveIlluSettings* SaveSettingsOf(const zelk::illustration2d::Document2D& document);

// A sheet of paper in millimetres, with the margin kept free of the drawing.
struct Paper {
    double width = 297;
    double height = 210;
    double margin = 10;
};

// "A4", "A3", "A2", "letter" (any case) or "WxHmm" ("250x180mm"), portrait unless landscape;
// false, with the reason, for another text or a size outside 10 mm to 10 m.
bool ParsePaper(const std::string& text, bool landscape, Paper& paper, std::string& error);

// Where the figure lies on its page: the figure point at the page's centre and the drawing's
// scale (page millimetres per figure millimetre; 0.2 is 1:5).
struct PageFraming {
    zelk::DPoint2D centre;
    double scale = 1;
};

// The standard drawing scales, largest first: 50:1, 20:1, 10:1, 5:1, 2:1, 1:1, 1:2, 1:5, 1:10
// and their decades down to 1:10^9.
const std::vector<double>& StandardScales();
// "1:5", "2:1".
std::string ScaleName(double scale);

// The largest standard scale at which the box fits inside the paper's margins, centred there
// (1:1 on the page's centre for an empty box).
PageFraming FitOnPaper(const zelk::DBox2D& box, const Paper& paper);

// The framing the settings keep (false when none is kept: the camera refits on resize), and
// keeping one: the camera's projection box becomes the figure box the page shows, its
// orthographic scale the drawing's scale, and it no longer refits. The camera's placement (the
// view) is left as it is.
bool StoredFraming(const zelk::SaveIlluSettings& settings, PageFraming& framing);
void StoreFraming(zelk::SaveIlluSettings& settings, const PageFraming& framing, const Paper& paper);

// The page the root's settings give (PageGeometry: A4 landscape unless set).
Paper PaperOf(const zelk::illustration2d::Document2D& document);
// Sets the page through a page size delta added to the document (so that it is stored, and
// applied again after a regeneration).
void SetPaper(const zelk::SmartPtr<zelk::illustration2d::Document2D>& document, const Paper& paper);

} // namespace zelrender
