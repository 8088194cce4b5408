// Drawing attributes of elements from their settings, their ancestors' and their document's.
#include <zelservices/platform/illustration2d/Element2D.h>

#include <zelservices/platform/illustration2d/Annotations2D.h>
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/PageGeometry.h>
#include <zelservices/platform/illustration2d/Root2D.h>
#include <zelservices/platform/services/LineStyles.h>

#include <array>
#include <cmath>

namespace zelk::illustration2d {

namespace {

using Key = BaseSettingValue2D::Key;

// The keys attributes are made of.
constexpr std::array<unsigned, 10> kAttributeKeys = {
    BaseSettingValue2D::StrokeColorKey, BaseSettingValue2D::FillColorKey, BaseSettingValue2D::LineStyleKey,
    BaseSettingValue2D::LineWidthKey,   BaseSettingValue2D::FontNameKey,  BaseSettingValue2D::FontSizeKey,
    BaseSettingValue2D::TextColorKey,   BaseSettingValue2D::OpacityKey,   BaseSettingValue2D::DashScaleKey,
    BaseSettingValue2D::HiddenLineStyleKey};

// The setting in force for each attribute key, found in the order of the lookup.
struct Found {
    // Indexed by the key's own value, so there is a slot for each key, though only those in
    // kAttributeKeys get filled.
    std::array<SmartPtr<Setting2D>, BaseSettingValue2D::KeyCount> settings;
    // Counts down to 0 as keys are found, so that later holders need not be asked once nothing is
    // missing.
    unsigned missing = kAttributeKeys.size();

    // Takes the settings of holder that are still missing; only inheritable ones when asked.
    void TakeFrom(const Settings2D& holder, bool inheritableOnly)
    {
        if (holder.GetSettingCount() == 0)
            return;
        for (unsigned key : kAttributeKeys) {
            // A slot once filled is kept. The first holder to supply a key therefore wins, and the
            // order of the TakeFrom calls is the order of precedence.
            if (settings[key])
                continue;
            SmartPtr<Setting2D> setting = holder.FindSetting(key);
            // A setting passed over here leaves its key missing, so a holder asked later can still
            // supply it.
            if (!setting || (inheritableOnly && !setting->IsInheritable()) || !setting->GetValue() ||
                setting->GetValue()->GetValueKeyType() != BaseSettingValue2D::GetKeyType(key))
                continue;
            settings[key] = setting;
            --missing;
        }
    }

    // Null when no holder supplied the key; the caller then leaves the attribute at its default.
    template <class T> const T* Get(unsigned key) const
    {
        return settings[key] ? settings[key]->GetValueAs<T>() : nullptr;
    }
};

// A line counts as hidden through its own function name or through the hidden-lines layer of its
// document. The second test needs the top of the tree, since the document is reached through the
// root.
bool IsHiddenLine(const Element2D& element)
{
    if (element.HasFunction(Centerline2D::HiddenPartFunction))
        return true;
    const Node2D* top = &element;
    while (top->GetParent())
        top = top->GetParent();
    // A subtree not attached to a Root2D has no document to look the layer up in, so only the
    // function name can mark its lines as hidden.
    auto* root = dynamic_cast<const Root2D*>(top);
    if (!root || !root->GetDocument())
        return false;
    SmartPtr<Layer2D> layer = root->GetDocument()->FindLayer(Document2D::HiddenLinesLayerName);
    return layer && element.IsInLayer(layer);
}

const Symbol kHiddenStyleName{"Hidden"};

double Finite(double value, double otherwise) { return std::isfinite(value) ? value : otherwise; }

} // namespace

ConstSmartPtr<zel2d::Attributes> Element2D::GetZel2dAttributesFromSettings(const SmartPtr<Settings2D>& settings) const
{
    Found found;
    // Settings passed in count whether inheritable or not. The walk below starts at the parent, so
    // the element's own settings take part only when the caller passes them here.
    if (settings)
        found.TakeFrom(*settings, false);
    const Element2D* root = this;
    // Nearest ancestors come first, and nodes that are not elements are stepped over. The walk
    // does not stop early, so root ends as the topmost element above this one, or stays this
    // element when there is none.
    for (const Node2D* node = GetParent(); node; node = node->GetParent()) {
        const Element2D* ancestor = node->AsElement();
        if (!ancestor)
            continue;
        root = ancestor;
        if (found.missing == 0)
            continue;
        found.TakeFrom(*ancestor, true);
    }
    // The document's own settings are its defaults, inheritable or not.
    if (found.missing != 0 && root != this && dynamic_cast<const Root2D*>(root))
        found.TakeFrom(*root, false);

    // From here on, a missing or unusable value leaves the field as the new Attributes object has
    // it.
    auto attributes = MakeSmart<zel2d::Attributes>();
    if (const Color* c = found.Get<Color>(BaseSettingValue2D::StrokeColorKey))
        attributes->stroke_color = *c;
    // has_fill is set only together with a colour; Polyline2D::BuildEntities reads it to decide
    // whether to add a filled outline.
    if (const Color* c = found.Get<Color>(BaseSettingValue2D::FillColorKey)) {
        attributes->has_fill = true;
        attributes->fill_color = *c;
    }
    // Zero is an accepted width. A negative width or NaN fails the comparison and infinity is
    // caught by Finite, so all of these keep the default.
    if (const double* w = found.Get<double>(BaseSettingValue2D::LineWidthKey))
        attributes->line_width = *w >= 0 ? Finite(*w, attributes->line_width) : attributes->line_width;
    if (const Symbol* f = found.Get<Symbol>(BaseSettingValue2D::FontNameKey); f && !f->empty())
        attributes->font_name = f->str();
    if (const float* s = found.Get<float>(BaseSettingValue2D::FontSizeKey); s && std::isfinite(*s) && *s > 0)
        attributes->font_size = *s;
    if (const Color* c = found.Get<Color>(BaseSettingValue2D::TextColorKey))
        attributes->text_color = *c;
    // Maps the byte range 0 to 255 onto 0 to 1; 51 gives 0.2.
    if (const std::uint8_t* o = found.Get<std::uint8_t>(BaseSettingValue2D::OpacityKey))
        attributes->opacity = *o / 255.0;

    // The line style: the element's own, else the hidden-line style for hidden lines.
    SmartPtr<zelk::NamedLineStyleCollection> styles = zelk::World::GetWorld()->GetLineStyleCollection(false);
    const std::int32_t* style = found.Get<std::int32_t>(BaseSettingValue2D::LineStyleKey);
    SmartPtr<zelk::NamedLineStyle> named = style ? styles->GetStyle(*style) : SmartPtr<zelk::NamedLineStyle>();
    // An explicit style wins even on a hidden line, and the walk to the root is then saved.
    // Without one, a hidden line takes the style of the hidden-line key, or the style named Hidden
    // when that key is missing too.
    if (!style && IsHiddenLine(*this)) {
        const std::int32_t* hidden = found.Get<std::int32_t>(BaseSettingValue2D::HiddenLineStyleKey);
        named = hidden ? styles->GetStyle(*hidden) : styles->FindStyle(kHiddenStyleName);
    }
    if (named) {
        attributes->line_style = named->GetIndex();
        attributes->dash_pattern = named->GetDashes();
        const float* scale = found.Get<float>(BaseSettingValue2D::DashScaleKey);
        // Stretches dashes and gaps alike: a pattern of 4, 2 with scale 0.5 becomes 2, 1. Scales
        // that are zero, negative or not finite leave the pattern as it is.
        if (scale && std::isfinite(*scale) && *scale > 0)
            for (double& d : attributes->dash_pattern)
                d *= *scale;
    }
    return attributes;
}

PageGeometry PageGeometry::Of(const Element2D& element)
{
    // Starts from the default page, whose fields stay in force wherever the settings give nothing
    // usable. Settings are read only from the top of the tree, so page settings on lower elements
    // have no effect.
    PageGeometry page;
    const Node2D* top = &element;
    while (top->GetParent())
        top = top->GetParent();
    const Element2D* root = top->AsElement();
    if (!root)
        return page;
    auto value = [&](unsigned key, double otherwise) {
        SmartPtr<Setting2D> s = root->FindSetting(key);
        const double* v = s ? s->GetValueAs<double>() : nullptr;
        return v && std::isfinite(*v) ? *v : otherwise;
    };
    double width = value(BaseSettingValue2D::PageWidthKey, page.width);
    double height = value(BaseSettingValue2D::PageHeightKey, page.height);
    // Width and height are taken as a pair: if one is out of range, both defaults stay, so that a
    // stored side is not mixed with a default one.
    if (width > 0 && height > 0 && width < 1e7 && height < 1e7) {
        page.width = width;
        page.height = height;
    }
    double margin = value(BaseSettingValue2D::PageBorderMarginKey, page.margin);
    // The margin must leave room inside the shorter side. On a 200 by 100 page, 50 is refused
    // because 2 * 50 is not below 100, and the smaller of the default margin and 25 is used. A
    // default margin too large for a small page is cut down in the same way.
    page.margin = margin >= 0 && 2 * margin < std::min(page.width, page.height)
                      ? margin
                      : std::min(page.margin, std::min(page.width, page.height) / 4);
    return page;
}

} // namespace zelk::illustration2d
