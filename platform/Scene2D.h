// Scene2D: the scene of a 2D figure: owns its document, knows its bill of material, converts
// annotation objects into annotation elements and records the view events it posts.
#pragma once

#include "platform/Document2D.h"
#include "platform/Sbom.h"
#include "platform/Scene.h"

#include <vector>

namespace zelk::illustration2d {

class Scene2D : public zelk::Scene {
public:
    // View events a scene posts.
    static constexpr unsigned char ILLUSTRATION2D_VIEW_CONTENT_CHANGED_EVENT = 1;
    static constexpr unsigned char ILLUSTRATION2D_VIEW_VISIBILITY_CHANGED_EVENT = 2;
    static constexpr unsigned char ILLUSTRATION2D_VIEW_BACKGROUND_COLOR_CHANGED_EVENT = 3;

    // A scene with a new document and a new, empty annotation set.
    Scene2D();

    // The scene's document (owned).
    const SmartPtr<Document2D>& GetDocument2D() const { return m_document; }

    // Walks the visitor over the document (Visit for the document first).
    void Accept(BaseNodeVisitor& visitor);
    void Accept(BaseElementVisitor& visitor);

    // The bill-of-material tree (shared), or empty.
    const SmartPtr<zelk::illustration::SbomTree>& GetSbomTree() const { return m_sbom_tree; }
    void SetSbomTree(const SmartPtr<zelk::illustration::SbomTree>& tree) { m_sbom_tree = tree; }

    // Takes an annotation object into the scene's document. With X30Annotations() on, it becomes
    // a current annotation element whose id path is the object's path: callout → Callout2D,
    // inset → Inset2D, 2D symbol and flattened 3D symbol → Symbol2D, stamp → Stamp2D (other
    // types: a legacy Annotation2D). With the switch off, a legacy Annotation2D. The element gets
    // the next element id, is hidden when the object is, and is appended under the annotation
    // set. Answers the element; empty for an empty object or a document without annotation set.
    SmartPtr<Element2D> AddAnnotation(const SmartPtr<zelk::Annotation>& annotation);

    // Posts a view event (one of the ILLUSTRATION2D_VIEW_* codes); the scene records it.
    void PostEventType(unsigned char eventType) { m_posted_events.push_back(eventType); }
    // The events posted so far, in order.
    const std::vector<unsigned char>& GetPostedEvents() const { return m_posted_events; }
    void ClearPostedEvents() { m_posted_events.clear(); }

    // Whether the document holds populated (hidden-line-removal) content.
    bool IsPopulated() const { return m_populated; }
    void SetIsPopulated(bool populated) { m_populated = populated; }

protected:
    ~Scene2D() override;

private:
    SmartPtr<Document2D> m_document;
    SmartPtr<zelk::illustration::SbomTree> m_sbom_tree;
    std::vector<unsigned char> m_posted_events;
    bool m_populated = false;
};

} // namespace zelk::illustration2d
