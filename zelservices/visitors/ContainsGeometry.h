// ContainsGeometry: whether the 2D counterpart of a 3D bill-of-material instance carries
// geometry, judged by the layer mask of that 2D instance.
#pragma once

#include <zelservices/platform/illustration2d/NodeVisitor.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/Sbom.h>

namespace zelservices {

using zelk::SmartPtr;

// Answers whether a bill-of-material instance's 2D counterpart carries geometry (by layer mask).
class ZEL_EXPORT ContainsGeometry : public zelk::illustration2d::BaseElementVisitor {
public:
    using BaseElementVisitor::Visit;

    // Nothing found, no walk.
    ContainsGeometry();
    // Finds the scene document's 2D instance of the 3D instance's id path and visits it; nothing
    // is found for an empty scene, instance or document, or an id path without a 2D instance.
    ContainsGeometry(const SmartPtr<zelk::illustration::SbomInstance>& instance,
                     const SmartPtr<zelk::illustration2d::Scene2D>& scene);
    ContainsGeometry(const ContainsGeometry& other);
    ContainsGeometry& operator=(const ContainsGeometry& other);
    ~ContainsGeometry() override;

    // Found when the element's layer mask is not 0; answers false (nothing below is visited).
    bool Visit(const SmartPtr<zelk::illustration2d::Element2D>& element) override;

    // The answer, which is then cleared.
    bool ContainsGeometryAndReset();

private:
    bool m_found = false;
};

} // namespace zelservices
