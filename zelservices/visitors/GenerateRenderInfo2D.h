// GenerateRenderInfo2D: the node visitor that has the kernel factory build render information
// for the drawing elements of a 2D figure; a callout's labels are drawn as part of the callout.
#pragma once

#include <zelservices/platform/illustration2d/Annotations2D.h>
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/NodeVisitor.h>
#include <zelservices/platform/illustration2d/Root2D.h>
#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/RenderEntities.h>

namespace zelservices {

using zelk::SmartPtr;

// Build it with the kernel factory and let a scene or document accept it once. Walks hidden
// and temporary elements too (a view decides what to show), not an inset's content group.
class ZEL_EXPORT GenerateRenderInfo2D : public zelk::illustration2d::BaseNodeVisitor {
public:
    using BaseNodeVisitor::EndVisit;
    using BaseNodeVisitor::Visit;

    // Shares the factory; an empty factory builds nothing.
    explicit GenerateRenderInfo2D(const SmartPtr<zelk::illustration2d::BaseKernelFactory>& factory);
    GenerateRenderInfo2D(const GenerateRenderInfo2D&) = delete;
    GenerateRenderInfo2D& operator=(const GenerateRenderInfo2D&) = delete;
    // Deletes a callout list still open.
    ~GenerateRenderInfo2D() override;

    bool Visit(const SmartPtr<zelk::illustration2d::Text2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::Stamp2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::Polyline2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::PageBorder2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::Label2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::Inset2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::EllipticalArc2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::Caption2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::Callout2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::BezierPath2D>& node) override;
    void EndVisit(const SmartPtr<zelk::illustration2d::Callout2D>& node) override;

    // Appends the element's entities, drawn with the attributes of its settings, to entities;
    // answers the list's size afterwards (entries already there included). 0 added for an empty element.
    static unsigned int Get2dEntities(const SmartPtr<zelk::illustration2d::Element2D>& element,
                                      zel2d::EntityList& entities);

private:
    // Builds the element's entities into a new list and hands them to the factory.
    void BuildOwn(const SmartPtr<zelk::illustration2d::Element2D>& element);
    // The same, but an empty list clears the element's render information instead.
    void BuildOrClear(const SmartPtr<zelk::illustration2d::Element2D>& element);

    SmartPtr<zelk::illustration2d::BaseKernelFactory> m_factory;
    zel2d::EntityList* m_callout_list = nullptr; // owned; open between a callout's Visit and EndVisit
};

} // namespace zelservices
