// Xform: the node visitor that applies one 2D affine transform to the elements of a figure.
#pragma once

#include <zelservices/platform/illustration2d/Annotations2D.h>
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/illustration2d/NodeVisitor.h>
#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/Geometry.h>

namespace zelservices {

// Walked over a document or an element, it transforms every element of the eleven classes it
// visits (Element2D::Transform with the matrix and the flag). With the flag set, a text, polyline,
// inset, arc, Bézier path or callout whose annotation-id setting (key 13) holds a non-zero id
// belongs to that annotation and keeps its geometry. Groups, bill-of-material instances,
// captions, page borders and the structural nodes are walked through, not transformed.
class ZEL_EXPORT Xform : public zelk::illustration2d::BaseNodeVisitor {
public:
    // Copies the matrix; the flag is passed on to every element's transform.
    Xform(const zelk::DMat33& matrix, bool flag);
    Xform(const Xform& other) = default;
    Xform(Xform&& other) = default;
    ~Xform() override;

    using BaseNodeVisitor::Visit;
    // Each answers true, so that the walk goes on into the element's children.
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Centerline2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Text2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Symbol2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Stamp2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Polyline2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Label2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Inset2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::EllipticalArc2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Callout2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::BezierPath2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Annotation2D>& node) override;

    const zelk::DMat33& GetMatrix() const { return m_matrix; }
    bool GetFlag() const { return m_flag; }

private:
    // Transforms an element of the annotation-bound and symbolic classes.
    void TransformAlways(zelk::illustration2d::Element2D* element) const;
    // Transforms a geometry element or callout unless the flag protects it as annotation geometry.
    void TransformUnlessAnnotationGeometry(zelk::illustration2d::Element2D* element) const;

    zelk::DMat33 m_matrix;
    bool m_flag;
};

} // namespace zelservices
