/*
 * Supplies geometry, identity and child handling for the 2D annotation elements and labels.
 * Extents come from a position, end points, a border or a stored box. _TransformOwn moves an
 * element's own coordinates, while _TransformAttached covers what is tied to something else, such
 * as the legacy annotation object. The FillIdentity overrides run the Element2D version first and
 * then adjust its result.
 */
#include <zelservices/platform/illustration2d/Annotations2D.h>

#include <algorithm>

namespace zelk::illustration2d {

namespace {

// The box has no size: the point (3, 4) becomes both its min and its max.
DBox2D PointBox(const DPoint2D& p)
{
    DBox2D box;
    box.Extend(p);
    return box;
}

} // namespace

const Symbol Annotation2D::Function::Shadow{"Shadow"};
const Symbol Centerline2D::HiddenPartFunction{"HiddenPart"};

Symbol Annotation2D::GetTypeName() const
{
    static const Symbol name("annotation");
    return name;
}

void Annotation2D::FillIdentity(Identity2D& identity) const
{
    Element2D::FillIdentity(identity);
    if (identity.GetAnnoIDPath().empty() && m_annotation)
        identity.SetAnnoIDPath(m_annotation->GetPath());
}

void Annotation2DX30::AddAssociatedElements(const std::vector<SmartPtr<Element2D>>& elements)
{
    for (const auto& element : elements)
        AddAssociatedElement(element);
}

bool Annotation2DX30::AddAssociatedElement(const SmartPtr<Element2D>& element)
{
    // Compares pointers, not contents, and keeps the list free of nulls and duplicates: adding A,
    // B, A leaves A, B and answers false for the last.
    if (!element || std::find(m_associated.begin(), m_associated.end(), element) != m_associated.end())
        return false;
    m_associated.push_back(element);
    return true;
}

bool Annotation2DX30::RemoveAssociatedElement(const SmartPtr<Element2D>& element)
{
    auto it = std::find(m_associated.begin(), m_associated.end(), element);
    if (!element || it == m_associated.end())
        return false;
    m_associated.erase(it);
    return true;
}

void Annotation2DX30::FillIdentity(Identity2D& identity) const
{
    Element2D::FillIdentity(identity);
    // Has to come after the base call, which could otherwise fill these in again.
    identity.SetPoints({});
    identity.SetSourceReference({});
}

void Callout2D::TransformAnchorPositions(const DMat33& transform)
{
    for (auto& p : m_anchors)
        p = transform.Transform(p);
}

Symbol Callout2D::GetTypeName() const
{
    static const Symbol name("callout");
    return name;
}

DBox2D Callout2D::GetOwnExtents() const { return PointBox(m_position); }

void Callout2D::_TransformOwn(const DMat33& transform) { m_position = transform.Transform(m_position); }

// SetShowHiddenAsDashed merely stores the flag, so call this again after changing it or adding
// children. Only direct children are looked at.
void Centerline2D::HideHiddenChildren()
{
    for (const auto& child : GetChildren()) {
        Element2D* element = child->AsElement();
        if (!element || !element->HasFunction(HiddenPartFunction))
            continue;
        if (m_show_hidden)
            element->RemoveClassName(HiddenClassName);
        else
            element->AddClassName(HiddenClassName);
    }
}

DBox2D Centerline2D::GetOwnExtents() const
{
    DBox2D box;
    box.Extend(DPoint2D(m_start.x, m_start.y));
    box.Extend(DPoint2D(m_end.x, m_end.y));
    return box;
}

void Centerline2D::_TransformOwn(const DMat33& transform)
{
    const DPoint2D s = transform.Transform(DPoint2D(m_start.x, m_start.y));
    const DPoint2D e = transform.Transform(DPoint2D(m_end.x, m_end.y));
    // The transform is planar, so z is carried over: a shift by (10, 0) takes (1, 2, 5) to (11, 2,
    // 5).
    m_start = DPoint3D(s.x, s.y, m_start.z);
    m_end = DPoint3D(e.x, e.y, m_end.z);
}

void Label2D::FillIdentity(Identity2D& identity) const
{
    Element2D::FillIdentity(identity);
    identity.SetPoints({m_stick_point});
}

DBox2D Label2D::GetOwnExtents() const { return PointBox(m_stick_point); }

void Label2D::_TransformOwn(const DMat33& transform) { m_stick_point = transform.Transform(m_stick_point); }

// The group is made here and no setter replaces it, which is why the other methods use m_content
// without a null check.
Inset2D::Inset2D() : m_content(MakeSmart<Group2D>()) {}

bool Inset2D::AddContent(const SmartPtr<Element2D>& element) { return m_content->AddMember(element); }

void Inset2D::ClearContent() { m_content->RemoveAllMembers(); }

Symbol Inset2D::GetTypeName() const
{
    static const Symbol name("inset");
    return name;
}

DBox2D Inset2D::GetOwnExtents() const
{
    if (m_border.empty())
        return PointBox(m_position);
    DBox2D box;
    for (const auto& p : m_border)
        box.Extend(p);
    return box;
}

void Inset2D::_TransformOwn(const DMat33& transform)
{
    m_position = transform.Transform(m_position);
    m_anchor = transform.Transform(m_anchor);
    for (auto& p : m_border)
        p = transform.Transform(p);
    for (auto& p : m_focus)
        p = transform.Transform(p);
}

WalkChild Inset2D::_NextNodeWalkChild(std::size_t& cursor, const BaseNodeVisitor& visitor) const
{
    if (!visitor.VisitsAnnotationContent() || m_content->GetMemberCount() == 0)
        return Node2D::_NextNodeWalkChild(cursor, visitor);
    if (cursor == 0) {
        cursor = 1;
        return HeldChild(m_content);
    }
    // Cursor 0 is taken by the content group, so the base walk runs one behind: cursor 1 becomes
    // base cursor 0, and if the base advances to 1, 2 is stored. The group must not become empty
    // or gain its first member during a walk, since that switches between shifted and unshifted
    // cursors.
    std::size_t childCursor = cursor - 1;
    WalkChild child = Node2D::_NextNodeWalkChild(childCursor, visitor);
    cursor = childCursor + 1;
    return child;
}

Symbol Symbol2D::GetTypeName() const
{
    static const Symbol name("symbol");
    return name;
}

DBox2D Symbol2D::GetOwnExtents() const { return PointBox(m_position); }

void Symbol2D::_TransformOwn(const DMat33& transform) { m_position = transform.Transform(m_position); }

Symbol Stamp2D::GetTypeName() const
{
    static const Symbol name("stamp_2d");
    return name;
}

void Stamp2D::_TransformOwn(const DMat33& transform)
{
    if (m_extents.IsEmpty())
        return;
    // All four corners are needed once the transform rotates. Turning the box (0, 0) to (2, 1) by
    // 45 degrees puts min and max at x 0 and about 0.71, but the other two corners at about -0.71
    // and 1.41.
    DBox2D out;
    out.Extend(transform.Transform(m_extents.min));
    out.Extend(transform.Transform(m_extents.max));
    out.Extend(transform.Transform(DPoint2D(m_extents.min.x, m_extents.max.y)));
    out.Extend(transform.Transform(DPoint2D(m_extents.max.x, m_extents.min.y)));
    m_extents = out;
}

} // namespace zelk::illustration2d

namespace zelk::illustration2d {

void Annotation2D::_TransformAttached(const DMat33& transform)
{
    // The new transform goes on the left so that it acts in figure space, after the annotation's
    // own. The change lands on the shared object, so its other holders see it too.
    if (m_annotation)
        m_annotation->SetTransform(transform * m_annotation->GetTransform());
}

} // namespace zelk::illustration2d
