// Deserialize2DContentX29: the reader of figure content in the legacy layout (version 0). It
// keeps legacy annotations as annotation elements, or converts them into current ones.
#pragma once

#include "platform/Annotation.h"
#include "platform/Events.h"
#include "platform/Geometry.h"
#include "platform/Kernel2D.h"
#include "platform/Loader.h"
#include "platform/Scene2D.h"
#include "platform/SerializedContent.h"
#include "platform/SmartPtr.h"
#include "platform/Symbol.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zelservices::illustration2d {

// Reads one visit of a legacy content tree into the scene. With X30Annotations() off (plain
// mode) each annotation object becomes an Annotation2D of the document; with it on (conversion
// mode) the scene converts it, and the magnifier polylines of an inset annotation become the
// inset's outlines and background. The switch is asked at each decision.
class Deserialize2DContentX29 : public zelk::SerializedContentVisitor {
public:
    using SerializedContentVisitor::Visit;

    // Shares the scene and the factory; the event is not owned and may be null. It is completed
    // when the annotations read have been handed over (in conversion mode, once each of them
    // has completed its own event), so it must live until then.
    Deserialize2DContentX29(const zelk::SmartPtr<zelk::illustration2d::Scene2D>& scene,
                            const zelk::SmartPtr<zelk::illustration2d::BaseKernelFactory>& factory,
                            zelk::AsyncEvent* event);
    ~Deserialize2DContentX29() override;
    Deserialize2DContentX29(const Deserialize2DContentX29&) = delete;
    Deserialize2DContentX29& operator=(const Deserialize2DContentX29&) = delete;

    // Answers whether the node's entries are to be reported; false for node kinds the legacy
    // layout does not hold and for annotation forms, which the loader reads itself.
    bool StartElement(const zelk::Symbol& name, const zelk::SerializedContentElement* node) override;
    // Finishes the element, group or setting the node stood for; always true.
    bool EndElement(const zelk::Symbol& name) override;

    void Visit(const zelk::Symbol& name, const zelk::Symbol& value) override;
    void Visit(const zelk::Symbol& name, const zelk::PointList& value) override;
    void Visit(const zelk::Symbol& name, const zelk::SymbolList& value) override;
    void Visit(const zelk::Symbol& name, const zelk::Color& value) override;
    void Visit(const zelk::Symbol& name, const zelk::DPoint2D& value) override;
    void Visit(const zelk::Symbol& name, const zelk::DVec3& value) override;
    void Visit(const zelk::Symbol& name, const std::int32_t& value) override;
    void Visit(const zelk::Symbol& name, const std::uint32_t& value) override;
    void Visit(const zelk::Symbol& name, const float& value) override;
    void Visit(const zelk::Symbol& name, const double& value) override;
    void Visit(const zelk::Symbol& name, const std::uint64_t& value) override;
    void Visit(const zelk::Symbol& name, const bool& value) override;

private:
    using Element2D = zelk::illustration2d::Element2D;
    using Inset2D = zelk::illustration2d::Inset2D;

    void DeserializeAnnotation(const zelk::Symbol& type, const zelk::SerializedContentElement* node);
    bool HasFunction(const std::string& name) const;
    void InterceptInsetGeometry();
    void AddMagnifierBackground();
    void ProcessAnnotations();
    void TransformInsetContent();

    zelk::SmartPtr<zelk::illustration2d::Scene2D> m_scene;
    zelk::SmartPtr<zelk::illustration2d::BaseKernelFactory> m_factory;
    zelk::AsyncEvent* m_event;
    zelk::SmartPtr<zelloader::Loader> m_loader;

    std::vector<zelk::SmartPtr<Element2D>> m_annotation_elements;
    std::vector<zelk::SmartPtr<zelk::Annotation>> m_annotation_objects;
    zelk::SmartPtr<Inset2D> m_intercepted_inset;
    std::map<std::uint64_t, zelk::DMat33> m_inset_transforms;
    std::map<std::uint64_t, zelk::SmartPtr<Inset2D>> m_inset_owners;
};

} // namespace zelservices::illustration2d
