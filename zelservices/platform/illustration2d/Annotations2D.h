// The annotation elements of the 2D figure: the legacy annotation element, the current
// annotation base (id path, associated elements) and callouts, centerlines, insets, symbols,
// stamps; and labels.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/Annotation.h>
#include <zelservices/platform/illustration2d/Element2D.h>
#include <zelservices/platform/services/Image.h>

#include <vector>

namespace zelk::illustration2d {

// Legacy annotation element: stands for a kernel-services annotation object, which it shares.
class ZEL_EXPORT Annotation2D : public Element2D {
    ZEL_NODE_VISITOR_DISPATCH
public:
    // Function names that annotation elements carry.
    struct Function {
        static const Symbol Shadow; // an annotation's shadow: stays hidden when all is shown
    };

    // Shares the annotation object (which may be empty).
    explicit Annotation2D(const SmartPtr<zelk::Annotation>& annotation = nullptr) : m_annotation(annotation) {}

    // The annotation object, or empty.
    const SmartPtr<zelk::Annotation>& GetAnnotation() const { return m_annotation; }
    void SetAnnotation(const SmartPtr<zelk::Annotation>& annotation) { m_annotation = annotation; }

    unsigned GetTypeBit() const override { return AnnotationTypeBit; }
    Symbol GetTypeName() const override;
    // The annotation id path is the element's own, or else the annotation object's path. No points.
    void FillIdentity(Identity2D& identity) const override;

protected:
    // The annotation object's transform (from its own space, markups included, into the figure)
    // is composed with the transform.
    void _TransformAttached(const DMat33& transform) override;

private:
    SmartPtr<zelk::Annotation> m_annotation;
};

// Base of the current annotation elements: the annotation's id path (the element's annotation
// id path) and the elements the annotation is associated with (shared).
class ZEL_EXPORT Annotation2DX30 : public Element2D {
public:
    // The id path of the annotation the element stands for.
    const Symbol& GetIDPath() const { return GetAnnotationIDPath(); }
    void SetIDPath(const Symbol& path) { SetAnnotationIDPath(path); }

    // The associated elements, in order (references held).
    const std::vector<SmartPtr<Element2D>>& GetAssociatedElements() const { return m_associated; }
    // Appends the elements, skipping empty ones and ones already associated.
    void AddAssociatedElements(const std::vector<SmartPtr<Element2D>>& elements);
    bool AddAssociatedElement(const SmartPtr<Element2D>& element);
    bool RemoveAssociatedElement(const SmartPtr<Element2D>& element);
    void ClearAssociatedElements() { m_associated.clear(); }

    // No points and no sources: an annotation element is named by its type and id path.
    void FillIdentity(Identity2D& identity) const override;

    Annotation2DX30* AsAnnotationX30() override { return this; }

protected:
    Annotation2DX30() = default;
    ~Annotation2DX30() override = default;

private:
    std::vector<SmartPtr<Element2D>> m_associated;
};

// A callout: a balloon at a position with leader lines to anchor positions.
class ZEL_EXPORT Callout2D : public Annotation2DX30 {
    ZEL_NODE_VISITOR_DISPATCH
public:
    enum class CalloutType : unsigned { Circle = 0, Square = 1, Rectangle = 2, RoundedRectangle = 3, TextOnly = 4 };

    Callout2D() = default;

    const DPoint2D& GetPosition() const { return m_position; }
    void SetPosition(const DPoint2D& position) { m_position = position; }
    CalloutType GetCalloutType() const { return m_type; }
    void SetCalloutType(CalloutType type) { m_type = type; }
    void SetCalloutType(unsigned type) { m_type = static_cast<CalloutType>(type); }
    const std::vector<DPoint2D>& GetAnchorPositions() const { return m_anchors; }
    void AddAnchorPosition(const DPoint2D& anchor) { m_anchors.push_back(anchor); }
    void ClearAnchorPositions() { m_anchors.clear(); }
    // Applies the transform to the anchor positions only.
    void TransformAnchorPositions(const DMat33& transform);

    // The balloon of the callout type (filled, then outlined) and a leader to every anchor.
    void BuildEntities(zel2d::EntityList& entities, const ConstSmartPtr<zel2d::Attributes>& attributes) const override;
    unsigned GetTypeBit() const override { return CalloutTypeBit; }
    Symbol GetTypeName() const override;
    // The box of the position.
    DBox2D GetOwnExtents() const override;

protected:
    // Moves the position; the anchors stay (they follow the geometry they point at).
    void _TransformOwn(const DMat33& transform) override;
    // Moves the anchor positions.
    void _TransformAttached(const DMat33& transform) override { TransformAnchorPositions(transform); }

private:
    DPoint2D m_position;
    CalloutType m_type = CalloutType::Circle;
    std::vector<DPoint2D> m_anchors;
};

// A centerline between two points; its children are its drawn parts.
class ZEL_EXPORT Centerline2D : public Annotation2DX30 {
    ZEL_NODE_VISITOR_DISPATCH
public:
    // Function of a child that lies behind geometry.
    static const Symbol HiddenPartFunction;

    Centerline2D() = default;

    void SetStartEnd(const DPoint3D& start, const DPoint3D& end) { m_start = start; m_end = end; }
    const DPoint3D& GetStart() const { return m_start; }
    const DPoint3D& GetEnd() const { return m_end; }
    // The id path of the part the centerline belongs to: the one set, else that of the
    // bill-of-material instance enclosing its first associated element that has one; empty when none.
    Symbol GetPartID() const;
    void SetPartID(const Symbol& partId) { m_part_id = partId; }
    bool GetShowHiddenAsDashed() const { return m_show_hidden; }
    void SetShowHiddenAsDashed(bool show) { m_show_hidden = show; }
    // Children carrying HiddenPartFunction: hidden (HiddenClassName added) unless hidden parts
    // are shown dashed, in which case the class name is removed from them.
    void HideHiddenChildren();

    // The line between the end points, in the centre line style unless a style is set.
    void BuildEntities(zel2d::EntityList& entities, const ConstSmartPtr<zel2d::Attributes>& attributes) const override;
    unsigned GetTypeBit() const override { return CenterlineTypeBit; }
    Symbol GetTypeName() const override { return CenterlineType; }
    // The box of the two end points (first two components).
    DBox2D GetOwnExtents() const override;

protected:
    void _TransformOwn(const DMat33& transform) override;

private:
    DPoint3D m_start;
    DPoint3D m_end;
    bool m_show_hidden = false;
    Symbol m_part_id;
};

// A label: text stuck to a point with an alignment.
class ZEL_EXPORT Label2D : public Element2D {
    ZEL_NODE_VISITOR_DISPATCH
public:
    enum class StickPointAlignment : int {
        TopLeft = 0, TopCenter = 1, TopRight = 2,
        MiddleLeft = 3, Center = 4, MiddleRight = 5,
        BottomLeft = 6, BottomCenter = 7, BottomRight = 8
    };

    Label2D() = default;

    const Symbol& GetString() const { return m_string; }
    void SetString(const Symbol& text) { m_string = text; }
    const DPoint2D& GetStickPoint() const { return m_stick_point; }
    void SetStickPoint(const DPoint2D& point) { m_stick_point = point; }
    StickPointAlignment GetStickPointAlignment() const { return m_alignment; }
    void SetStickPointAlignment(StickPointAlignment alignment) { m_alignment = alignment; }
    void SetStickPointAlignment(int alignment) { m_alignment = static_cast<StickPointAlignment>(alignment); }

    // One text run at the stick point, aligned to it; nothing for an empty string.
    void BuildEntities(zel2d::EntityList& entities, const ConstSmartPtr<zel2d::Attributes>& attributes) const override;
    unsigned GetTypeBit() const override { return LabelTypeBit; }
    Symbol GetTypeName() const override { return LabelType; }
    // Points: the stick point.
    void FillIdentity(Identity2D& identity) const override;
    DBox2D GetOwnExtents() const override;

protected:
    void _TransformOwn(const DMat33& transform) override;

private:
    Symbol m_string;
    DPoint2D m_stick_point;
    StickPointAlignment m_alignment = StickPointAlignment::TopLeft;
};

// An inset: a magnified view of a focus area, shown inside a border at a position, with a
// leader to an anchor. Owns its content group, whose members are the elements it shows.
class ZEL_EXPORT Inset2D : public Annotation2DX30 {
    ZEL_NODE_VISITOR_DISPATCH
public:
    enum class LeaderType : unsigned { NoLeader = 0, Line = 1, Cone = 2 };

    Inset2D();

    const DPoint2D& GetPosition() const { return m_position; }
    void SetPosition(const DPoint2D& position) { m_position = position; }
    const DPoint2D& GetAnchorPosition() const { return m_anchor; }
    void SetAnchorPosition(const DPoint2D& anchor) { m_anchor = anchor; }
    const std::vector<DPoint2D>& GetBorder() const { return m_border; }
    void SetBorder(const std::vector<DPoint2D>& points) { m_border = points; }
    const std::vector<DPoint2D>& GetFocus() const { return m_focus; }
    void SetFocus(const std::vector<DPoint2D>& points) { m_focus = points; }
    LeaderType GetLeaderType() const { return m_leader_type; }
    void SetLeaderType(LeaderType type) { m_leader_type = type; }
    void SetLeaderType(unsigned type) { m_leader_type = static_cast<LeaderType>(type); }
    double GetLeaderWidth() const { return m_leader_width; }
    void SetLeaderWidth(double width) { m_leader_width = width; }

    // The content group (owned by the inset, never empty).
    const SmartPtr<Group2D>& GetContent() const { return m_content; }
    // Adds the element to the content group; false when empty or already there.
    bool AddContent(const SmartPtr<Element2D>& element);
    // Drops every content member.
    void ClearContent();

    // The background, the border, the focus outline and the leader.
    void BuildEntities(zel2d::EntityList& entities, const ConstSmartPtr<zel2d::Attributes>& attributes) const override;
    unsigned GetTypeBit() const override { return InsetTypeBit; }
    Symbol GetTypeName() const override;
    // The box of the border, or of the position when there is no border.
    DBox2D GetOwnExtents() const override;

protected:
    // Moves position, anchor, border and focus.
    void _TransformOwn(const DMat33& transform) override;
    // With a visitor that walks annotation content, the content group (when it has members)
    // comes before the children.
    WalkChild _NextNodeWalkChild(std::size_t& cursor, const BaseNodeVisitor& visitor) const override;

private:
    DPoint2D m_position;
    DPoint2D m_anchor;
    std::vector<DPoint2D> m_border;
    std::vector<DPoint2D> m_focus;
    LeaderType m_leader_type = LeaderType::Line;
    double m_leader_width = 0;
    SmartPtr<Group2D> m_content;
};

// A symbol: a placed graphic with an optional title and description.
class ZEL_EXPORT Symbol2D : public Annotation2DX30, public zelk::TitleAndDescription {
    ZEL_NODE_VISITOR_DISPATCH
public:
    Symbol2D() = default;

    const DPoint2D& GetPosition() const { return m_position; }
    void SetPosition(const DPoint2D& position) { m_position = position; }
    // The id path of the instance the symbol stands for: the one set, else that of the
    // bill-of-material instance enclosing its first associated element that has one; empty when none.
    Symbol GetInstanceIdPath() const;
    void SetInstanceIdPath(const Symbol& idPath) { m_instance_id_path = idPath; }

    // The title and the description, where used and not empty, from the position down.
    void BuildEntities(zel2d::EntityList& entities, const ConstSmartPtr<zel2d::Attributes>& attributes) const override;
    unsigned GetTypeBit() const override { return SymbolTypeBit; }
    Symbol GetTypeName() const override;
    DBox2D GetOwnExtents() const override;

protected:
    void _TransformOwn(const DMat33& transform) override;

private:
    DPoint2D m_position;
    Symbol m_instance_id_path;
};

// A stamp: an image shown in a box, optionally mirrored, with an optional title and description.
class ZEL_EXPORT Stamp2D : public Annotation2DX30, public zelk::TitleAndDescription {
    ZEL_NODE_VISITOR_DISPATCH
public:
    Stamp2D() = default;

    const DBox2D& GetStampExtents() const { return m_extents; }
    void SetStampExtents(const DBox2D& box) { m_extents = box; }
    // The image object (shared), or empty until one is set or loaded.
    const SmartPtr<zelk::Image>& GetImage() const { return m_image; }
    void SetImage(const SmartPtr<zelk::Image>& image) { m_image = image; }
    const Symbol& GetImageFilename() const { return m_image_filename; }
    void SetImageFilename(const Symbol& name) { m_image_filename = name; }
    bool GetDerivedFromSymbol() const { return m_derived_from_symbol; }
    void SetDerivedFromSymbol(bool derived) { m_derived_from_symbol = derived; }
    bool GetHorFlip() const { return m_hor_flip; }
    void SetHorFlip(bool flip) { m_hor_flip = flip; }
    bool GetVerFlip() const { return m_ver_flip; }
    void SetVerFlip(bool flip) { m_ver_flip = flip; }

    // The image in the stamp's box (a frame when there is no image data), then title and description.
    void BuildEntities(zel2d::EntityList& entities, const ConstSmartPtr<zel2d::Attributes>& attributes) const override;
    unsigned GetTypeBit() const override { return StampTypeBit; }
    Symbol GetTypeName() const override;
    DBox2D GetOwnExtents() const override { return m_extents; }

protected:
    void _TransformOwn(const DMat33& transform) override;

private:
    DBox2D m_extents;
    SmartPtr<zelk::Image> m_image;
    Symbol m_image_filename;
    bool m_derived_from_symbol = false;
    bool m_hor_flip = false;
    bool m_ver_flip = false;
};

} // namespace zelk::illustration2d
