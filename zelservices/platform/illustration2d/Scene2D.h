// Scene2D: the scene of a 2D figure: owns its document, knows its bill of material, converts
// annotation objects into annotation elements and records the view events it posts.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/services/Sbom.h>
#include <zelservices/platform/services/Scene.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelk {
class AsyncEvent;
}

namespace zelk::illustration2d {

class ZEL_EXPORT Scene2D : public zelk::Scene {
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

    // Called for every view event the scene posts, with the scene and the event code.
    using EventListener = std::function<void(Scene2D& scene, unsigned char eventType)>;
    // Registers a listener (kept until removed or the scene goes); answers its id, never 0.
    // An empty listener is refused (answers 0).
    unsigned AddEventListener(EventListener listener);
    // Unregisters a listener; false for an id that is not registered. A listener removed while
    // an event is being delivered is not called for it any more.
    bool RemoveEventListener(unsigned id);
    // Posts a view event (one of the ILLUSTRATION2D_VIEW_* codes): the scene records it, then
    // calls the listeners in order of registration (one added meanwhile waits for the next event). A listener must not drop the
    // last reference to the scene.
    void PostEventType(unsigned char eventType);
    // The events posted so far, in order.
    const std::vector<unsigned char>& GetPostedEvents() const { return m_posted_events; }
    void ClearPostedEvents() { m_posted_events.clear(); }

    // The folder inside which stamp image file names are resolved; empty (the default) lets no
    // image be loaded. The host sets it; stored figures only name files inside it.
    const std::string& GetImageFolder() const { return m_image_folder; }
    void SetImageFolder(const std::string& folder) { m_image_folder = folder; }
    // Posts a task on the installed kernel's queue that reads the stamp's image file (its file
    // name resolved inside the image folder), sets a new image holding the bytes on the stamp and
    // completes event (not owned; held until then when a SmartPtr holds it; may be null).
    // An empty stamp or image folder, or a name that is empty, absolute, holds "..", leads outside
    // the folder (symlinks resolved) or cannot be read, completes the event with EVENT_FAILED and
    // sets no image. The folder is the one set when the call is made. Without a kernel nothing is
    // posted and the event fails at once. Answers whether a task was posted.
    bool LoadImage(const SmartPtr<Stamp2D>& stamp, AsyncEvent* event);

    // The 3D illustration scene the figure was made from (shared), or empty.
    const SmartPtr<zelk::Scene>& GetReferenceScene() const { return m_reference_scene; }
    void SetReferenceScene(const SmartPtr<zelk::Scene>& scene) { m_reference_scene = scene; }

    // An annotation object of the scene was hidden or shown: every element standing for it (a
    // legacy annotation element sharing it, or a current one with its id path) is hidden or
    // shown with it, and a visibility event is posted.
    void OnAnnotationVisibilityChanged(const zelk::Annotation& annotation) override;

    // Whether the document holds populated (hidden-line-removal) content.
    bool IsPopulated() const { return m_populated; }
    void SetIsPopulated(bool populated) { m_populated = populated; }

protected:
    ~Scene2D() override;

private:
    SmartPtr<Document2D> m_document;
    SmartPtr<zelk::illustration::SbomTree> m_sbom_tree;
    SmartPtr<zelk::Scene> m_reference_scene;
    std::vector<unsigned char> m_posted_events;
    struct Listener {
        unsigned id;
        std::shared_ptr<EventListener> call;
    };
    std::vector<Listener> m_listeners;
    unsigned m_next_listener_id = 1;
    bool m_populated = false;
    std::string m_image_folder;
};

} // namespace zelk::illustration2d
