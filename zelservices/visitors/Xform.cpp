// Xform: the transform visitor.
#include <zelservices/visitors/Xform.h>

#include <zelservices/platform/illustration2d/Settings2D.h>

#include <cstdint>

namespace zelservices {

using namespace zelk::illustration2d;
using zelk::SmartPtr;

namespace {

// Whether the element's key-13 setting names an annotation (a non-zero unsigned 64-bit id).
bool BelongsToAnnotation(const Element2D& element)
{
    constexpr unsigned kAnnotationIdKey = BaseSettingValue2D::AnnotationIdKey;
    // The key's type is checked first, so the value is read as a 64-bit integer only when the key
    // is declared to hold one.
    if (BaseSettingValue2D::GetKeyType(kAnnotationIdKey) != BaseSettingValue2D::UInt64KeyType)
        return false;
    const SmartPtr<Setting2D> setting = element.FindSetting(kAnnotationIdKey);
    if (!setting)
        return false;
    const std::uint64_t* id = setting->GetValueAs<std::uint64_t>();
    // A null value pointer and an id of 0 both count as no annotation.
    return id && *id != 0;
}

} // namespace

// The base gets the same walk settings as in GenerateRenderInfo2D, so hidden and temporary
// elements are transformed too and an inset's content group is not entered.
Xform::Xform(const zelk::DMat33& matrix, bool flag) : BaseNodeVisitor(true, true, false), m_matrix(matrix), m_flag(flag)
{
}

Xform::~Xform() = default;

void Xform::TransformAlways(Element2D* element) const
{
    if (element)
        element->Transform(m_matrix, m_flag);
}

void Xform::TransformUnlessAnnotationGeometry(Element2D* element) const
{
    // The null test must precede the dereference, and the flag is tested before the setting is
    // looked up: with the flag false, an element with annotation id 7 is transformed like the
    // rest.
    if (!element || (m_flag && BelongsToAnnotation(*element)))
        return;
    element->Transform(m_matrix, m_flag);
}

bool Xform::Visit(const SmartPtr<Centerline2D>& node)
{
    TransformAlways(node.get());
    return true;
}

bool Xform::Visit(const SmartPtr<Symbol2D>& node)
{
    TransformAlways(node.get());
    return true;
}

bool Xform::Visit(const SmartPtr<Stamp2D>& node)
{
    TransformAlways(node.get());
    return true;
}

bool Xform::Visit(const SmartPtr<Label2D>& node)
{
    TransformAlways(node.get());
    return true;
}

bool Xform::Visit(const SmartPtr<Annotation2D>& node)
{
    TransformAlways(node.get());
    return true;
}

bool Xform::Visit(const SmartPtr<Text2D>& node)
{
    TransformUnlessAnnotationGeometry(node.get());
    return true;
}

bool Xform::Visit(const SmartPtr<Polyline2D>& node)
{
    TransformUnlessAnnotationGeometry(node.get());
    return true;
}

bool Xform::Visit(const SmartPtr<Inset2D>& node)
{
    TransformUnlessAnnotationGeometry(node.get());
    return true;
}

bool Xform::Visit(const SmartPtr<EllipticalArc2D>& node)
{
    TransformUnlessAnnotationGeometry(node.get());
    return true;
}

// A callout that keeps its geometry is still walked into, so a label below it is transformed
// through TransformAlways even when the callout is not.
bool Xform::Visit(const SmartPtr<Callout2D>& node)
{
    TransformUnlessAnnotationGeometry(node.get());
    return true;
}

bool Xform::Visit(const SmartPtr<BezierPath2D>& node)
{
    TransformUnlessAnnotationGeometry(node.get());
    return true;
}

} // namespace zelservices
