// FindInstanceIdElement: finds the element of a 2D figure that stands for an instance id: a
// centerline by its part id, a symbol by its instance id path, or a bill-of-material instance
// that contains the id. The first match in walk order wins.
#pragma once

#include <zelservices/platform/illustration2d/Annotations2D.h>
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/NodeVisitor.h>
#include <zelservices/platform/illustration2d/Root2D.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>
#include <zelservices/platform/services/Export.h>

namespace zelservices {

using zelk::SmartPtr;

// Let a scene or document accept it, then read the result. Hidden nodes are not walked. A
// result that is not empty at the start is kept: nothing is looked for.
class ZEL_EXPORT FindInstanceIdElement : public zelk::illustration2d::BaseNodeVisitor {
public:
    using BaseNodeVisitor::Visit;

    // Refers to the caller's result, which must outlive the finder; it receives the element found.
    FindInstanceIdElement(const zelk::Symbol& id, SmartPtr<zelk::illustration2d::Element2D>& result);
    FindInstanceIdElement(const FindInstanceIdElement& other);
    FindInstanceIdElement(FindInstanceIdElement&& other) noexcept;
    ~FindInstanceIdElement() override;

    bool Visit(const SmartPtr<zelk::illustration2d::Centerline2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::Symbol2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::SbomInstance2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::Root2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::Document2D>& node) override;

private:
    zelk::Symbol m_id;
    SmartPtr<zelk::illustration2d::Element2D>& m_result;
};

} // namespace zelservices
