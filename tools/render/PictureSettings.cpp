/*
 * Turns typed text into picture choices and moves those choices in and out of a document. Reading
 * and writing come in pairs over the same stored state: the hidden-line bits of the save settings,
 * the projection box of their camera, and the page values on the root. A framing worked out by
 * FitOnPaper can be kept with StoreFraming and read back with StoredFraming, as long as the same
 * paper is used for both steps. ParseHiddenLines and ParsePaper leave their result untouched when
 * they fail, so a caller's defaults survive bad input.
 */
#include "tools/render/PictureSettings.h"

#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/deltas/PageSizeDelta.h>
#include <zelservices/deltas/PopulateDocumentDelta.h>
#include <zelservices/platform/illustration2d/PageGeometry.h>
#include <zelservices/platform/illustration2d/Root2D.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zelrender {

using namespace zelk;
using namespace zelk::illustration2d;

namespace {

// The flag that says the hidden-line bits record a choice; documents without it keep the
// default.
constexpr std::int16_t kLookRecorded = SaveIlluSettings::ThickThinLines;

// Works byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values, which a plain char may hold for non-ASCII text.
std::string Lower(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool ParseMillimetres(const char* begin, const char* end, double& value)
{
    // The whole range has to be used up, so "210 " or "21o" fails. from_chars also reads "inf" and
    // "nan", which the finite test turns away.
    auto [at, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && at == end && std::isfinite(value);
}

} // namespace

bool ParseHiddenLines(const std::string& text, HiddenLines& mode)
{
    // Compares with the names HiddenLinesName gives, so the two functions cannot drift apart. The
    // match is case-sensitive, and a new mode must be added to this list as well.
    for (HiddenLines m : {HiddenLines::Phantom, HiddenLines::Dashed, HiddenLines::Off})
        if (text == HiddenLinesName(m)) {
            mode = m;
            return true;
        }
    return false;
}

const char* HiddenLinesName(HiddenLines mode)
{
    switch (mode) {
    case HiddenLines::Phantom: return "phantom";
    case HiddenLines::Dashed: return "dashed";
    case HiddenLines::Off: return "off";
    }
    return "phantom";
}

HiddenLines HiddenLinesOf(const SaveIlluSettings& settings)
{
    const std::int16_t flags = settings.GetFlags();
    // The order of the tests matters: without the recorded flag, clear hidden-line bits mean that
    // nothing was chosen, not that the lines are off.
    if (!(flags & kLookRecorded))
        return HiddenLines::Phantom;
    if (!(flags & SaveIlluSettings::SaveHiddenLines))
        return HiddenLines::Off;
    return flags & SaveIlluSettings::SavePhantomLines ? HiddenLines::Phantom : HiddenLines::Dashed;
}

void SetHiddenLines(SaveIlluSettings& settings, HiddenLines mode)
{
    std::int16_t flags = settings.GetFlags();
    // Both mode bits are cleared before any is set, so nothing of the earlier mode stays behind,
    // and all other flags are kept. Phantom then sets both bits, Dashed sets only SaveHiddenLines,
    // and Off sets neither, which the recorded flag tells apart from no choice.
    flags &= static_cast<std::int16_t>(~(SaveIlluSettings::SaveHiddenLines | SaveIlluSettings::SavePhantomLines));
    flags |= kLookRecorded;
    if (mode != HiddenLines::Off)
        flags |= SaveIlluSettings::SaveHiddenLines;
    if (mode == HiddenLines::Phantom)
        flags |= SaveIlluSettings::SavePhantomLines;
    settings.SetFlags(flags);
}

SaveIlluSettings* SaveSettingsOf(const Document2D& document)
{
    // The first population delta decides, even if its settings pointer is null. The result is a
    // plain pointer that gives the caller no ownership.
    for (const SmartPtr<Delta2D>& delta : document.GetDeltas())
        if (const auto* population = dynamic_cast<const zelservices::PopulateDocumentDelta*>(delta.get()))
            return population->GetSaveIlluSettings().get();
    return nullptr;
}

bool ParsePaper(const std::string& text, bool landscape, Paper& paper, std::string& error)
{
    const std::string name = Lower(text);
    double width = 0, height = 0;
    if (name == "a4") {
        width = 210, height = 297;
    } else if (name == "a3") {
        width = 297, height = 420;
    } else if (name == "a2") {
        width = 420, height = 594;
    } else if (name == "letter") {
        width = 215.9, height = 279.4;
    } else {
        // The text is in lower case by now, so "250X180MM" works too. Since the last two
        // characters must be "mm", the x lies before them and both number ranges stay inside the
        // string; an empty one fails to parse.
        const std::size_t x = name.find('x');
        const bool mm = name.size() > 2 && name.compare(name.size() - 2, 2, "mm") == 0;
        if (x == std::string::npos || !mm ||
            !ParseMillimetres(name.data(), name.data() + x, width) ||
            !ParseMillimetres(name.data() + x + 1, name.data() + name.size() - 2, height)) {
            error = "the page is A4, A3, A2, letter or WxHmm (such as 250x180mm), not \"" + text + "\"";
            return false;
        }
        if (width < 10 || height < 10 || width > 10000 || height > 10000) {
            error = "a page is 10 mm to 10 m on each side, not \"" + text + "\"";
            return false;
        }
    }
    // Orientation comes from the flag, not from the order typed: "250x180mm" without landscape
    // becomes 180 wide and 250 high.
    if (landscape != (width > height))
        std::swap(width, height);
    // The margin is an input here and must be set before the call. With a 10 mm margin a side of
    // 20 mm is refused, since no width would be left to draw on.
    if (2 * paper.margin >= std::min(width, height)) {
        char margin[32];
        auto [end, ec] = std::to_chars(margin, margin + sizeof margin, paper.margin);
        error = "a margin of " + std::string(margin, ec == std::errc() ? end : margin) + " mm leaves no room on a " +
                text + " page";
        return false;
    }
    paper.width = width;
    paper.height = height;
    return true;
}

const std::vector<double>& StandardScales()
{
    static const std::vector<double> scales = [] {
        std::vector<double> list = {50, 20, 10, 5, 2};
        // Each decade adds 1, 0.5 and 0.2 times itself, so 0.1 gives 1:10, 1:20 and 1:50. The list
        // has to stay in falling order because FitOnPaper takes the first scale that fits.
        for (double decade = 1; decade >= 1e-9; decade /= 10)
            for (double step : {1.0, 0.5, 0.2})
                list.push_back(step * decade);
        return list;
    }();
    return scales;
}

std::string ScaleName(double scale)
{
    auto whole = [](double value) {
        char text[32];
        // Rounding to three decimals hides the noise of the division, so 1 / 0.2 reads as "5". The
        // scale must be above zero.
        auto [end, ec] = std::to_chars(text, text + sizeof text, std::round(value * 1000) / 1000);
        return ec == std::errc() ? std::string(text, end) : std::string("?");
    };
    return scale >= 1 ? whole(scale) + ":1" : "1:" + whole(1 / scale);
}

PageFraming FitOnPaper(const DBox2D& box, const Paper& paper)
{
    PageFraming framing;
    // An infinite or undefined corner would spoil the centre and every comparison below, so such a
    // box is treated like an empty one.
    if (box.IsEmpty() || !std::isfinite(box.min.x) || !std::isfinite(box.max.x) || !std::isfinite(box.min.y) ||
        !std::isfinite(box.max.y)) {
        framing.centre = DPoint2D(paper.width / 2, paper.height / 2);
        return framing;
    }
    framing.centre = DPoint2D((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2);
    const double room_x = paper.width - 2 * paper.margin, room_y = paper.height - 2 * paper.margin;
    const double w = box.max.x - box.min.x, h = box.max.y - box.min.y;
    // The smallest scale stands in when nothing fits, so the figure may then overrun the margins.
    // On a 297 x 210 page with a margin of 10 the room is 277 x 190: a box of 500 x 300 is too
    // large at 1:1 and fits at 1:2 as 250 x 150.
    framing.scale = StandardScales().back();
    for (double scale : StandardScales())
        if (w * scale <= room_x && h * scale <= room_y) {
            framing.scale = scale;
            break;
        }
    return framing;
}

bool StoredFraming(const SaveIlluSettings& settings, PageFraming& framing)
{
    if (!settings.HasCamera())
        return false;
    const Camera3D& camera = settings.GetCamera();
    double left, right, bottom, top, depth;
    bool orthographic;
    camera.GetProjectionValues(left, right, bottom, top, depth, orthographic);
    const double scale = camera.GetOrthographicScale();
    // The projection box is centred on the page's centre, so its midpoint is the figure point
    // wanted. The range tests that follow are written so that NaN fails them too.
    const DPoint2D centre((left + right) / 2, (bottom + top) / 2);
    // A stored file may say anything: a scale far outside the standard ones, or a page centre
    // beyond any model, is no framing (the figure is fitted again).
    if (camera.GetFitOnResize() || !(scale >= 1e-12 && scale <= 1e6) || !(std::abs(centre.x) < 1e12) ||
        !(std::abs(centre.y) < 1e12))
        return false;
    framing.centre = centre;
    framing.scale = scale;
    return true;
}

void StoreFraming(SaveIlluSettings& settings, const PageFraming& framing, const Paper& paper)
{
    Camera3D camera = settings.GetCamera();
    double left, right, bottom, top, depth;
    bool orthographic;
    camera.GetProjectionValues(left, right, bottom, top, depth, orthographic);
    // Paper size divided by scale is the piece of figure the page shows: 297 mm at 0.2 covers 1485
    // figure millimetres, 742.5 to each side of the centre. The scale must not be zero.
    const double half_w = paper.width / 2 / framing.scale, half_h = paper.height / 2 / framing.scale;
    // The depth read above is passed back unchanged; only the box is replaced, and the projection
    // is made orthographic.
    camera.SetProjection(framing.centre.x - half_w, framing.centre.x + half_w, framing.centre.y - half_h,
                         framing.centre.y + half_h, depth, true);
    camera.SetOrthographicScale(framing.scale);
    camera.SetFitOnResize(false);
    settings.SetCamera(camera);
}

Paper PaperOf(const Document2D& document)
{
    const PageGeometry page = PageGeometry::Of(*document.GetTree());
    Paper paper;
    paper.width = page.width;
    paper.height = page.height;
    paper.margin = page.margin;
    return paper;
}

void SetPaper(const SmartPtr<Document2D>& document, const Paper& paper)
{
    auto setting = [](unsigned key, double value) {
        return Setting2D::CreateSetting2D(key, MakeSmart<SettingValue2D<double>>(value),
                                          BaseSettingValue2D::DocumentLevel, false);
    };
    const std::vector<SmartPtr<Setting2D>> settings = {setting(BaseSettingValue2D::PageWidthKey, paper.width),
                                                       setting(BaseSettingValue2D::PageHeightKey, paper.height),
                                                       setting(BaseSettingValue2D::PageBorderMarginKey, paper.margin)};
    const SmartPtr<Root2D>& root = document->GetTree();
    // The old page values leave the root first, whichever way the new ones arrive below.
    for (unsigned key : {BaseSettingValue2D::PageWidthKey, BaseSettingValue2D::PageHeightKey,
                         BaseSettingValue2D::PageBorderMarginKey})
        root->RemoveSettings(key);
    // A page size delta that is already there is changed in place, so setting the page again does
    // not pile up deltas.
    if (auto* existing = dynamic_cast<zelservices::PageSizeDelta*>(document->GetPageSizeDelta().get())) {
        existing->ModifySettings(settings);
        return;
    }
    document->AddAndApplyDelta(zelservices::DeltaFactory::GetSingleton()->CreatePageSizeDelta(document, settings, 0),
                              false);
}

} // namespace zelrender
