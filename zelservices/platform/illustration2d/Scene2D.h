// Scene2D: the scene of a 2D figure: owns its document, knows its bill of material, converts
// annotation objects into annotation elements and records the view events it posts.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/services/Sbom.h>
#include <zelservices/platform/services/Scene.h>

#include <zelservices/platform/services/Image.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zelk {
class AsyncEvent;
}

namespace zelk::illustration2d {

// Bounds on the image files one reading of a figure loads; a file beyond them is not loaded.
struct ZEL_EXPORT ImageLoadLimits {
    std::uint64_t max_file_bytes = std::uint64_t(256) << 20; // largest single image file
    std::uint64_t max_total_bytes = std::uint64_t(1) << 30;  // all distinct files of one reading
};

// The image loads of one reading: each file is read once and its bytes shared by every stamp
// that names it, and the bytes read in all stay within the limits it was made with.
class ZEL_EXPORT ImageLoadBatch : public RefCounted {
public:
    explicit ImageLoadBatch(const ImageLoadLimits& limits) : m_limits(limits) {}
    const ImageLoadLimits& GetLimits() const { return m_limits; }
    // The bytes of the distinct files read so far.
    std::uint64_t GetBytesRead() const { return m_bytes_read; }
    // The number of distinct files read so far.
    std::size_t GetFilesRead() const { return m_files.size(); }

    // The bytes of the named image file beneath the folder: read when the batch has not read that
    // file yet (and counted against its limits), shared otherwise. Empty when the name may not be
    // looked up, the file cannot be opened beneath the folder or read, is not a regular file, or
    // would exceed the limits.
    SmartPtr<zelimg::Image> Read(const std::string& folder, const std::string& name);

private:
    ImageLoadLimits m_limits;
    std::uint64_t m_bytes_read = 0;
    // By device and inode: two names of one file share its bytes too.
    std::map<std::pair<std::uint64_t, std::uint64_t>, SmartPtr<zelimg::Image>> m_files;
};

// The scene of a figure: owns its document, knows its bill of material, posts view events.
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
    // The events posted so far, in order: the latest kPostedEventsKept at least, since a scene
    // that lives for a whole session would otherwise keep one entry per edit for ever.
    static constexpr std::size_t kPostedEventsKept = 4096;
    const std::vector<unsigned char>& GetPostedEvents() const { return m_posted_events; }
    void ClearPostedEvents() { m_posted_events.clear(); }

    // The folder inside which stamp image file names are resolved; empty (the default) lets no
    // image be loaded. The host sets it; stored figures only name files inside it.
    const std::string& GetImageFolder() const { return m_image_folder; }
    void SetImageFolder(const std::string& folder) { m_image_folder = folder; }
    // Posts a task on the installed kernel's queue that reads the stamp's image file (its file
    // name resolved beneath the image folder), sets a new image holding the bytes on the stamp and
    // completes event (not owned; held until then when a SmartPtr holds it; may be null).
    // The name is resolved and the file opened in one step beneath a handle on the folder, without
    // blocking: a symlink leading out of the folder, or one swapped in meanwhile, is not followed.
    // An empty stamp or image folder, a name that is empty, absolute, holds a NUL byte or "..",
    // leads outside the folder, names anything but a regular file, cannot be read or is beyond
    // the limits, completes the event with EVENT_FAILED and sets no image. The folder is the one
    // set when the call is made. Without a kernel nothing is posted and the event fails at once.
    // Answers whether a task was posted. The load counts in a batch of its own.
    bool LoadImage(const SmartPtr<Stamp2D>& stamp, AsyncEvent* event);
    // The same, counted in the batch (shared; a new one of the scene's limits when empty): a file
    // the batch read already is not read again, and the batch's byte limit holds for all its loads.
    bool LoadImage(const SmartPtr<Stamp2D>& stamp, AsyncEvent* event, const SmartPtr<ImageLoadBatch>& batch);
    // A new batch for the image loads of one reading, with the scene's limits.
    SmartPtr<ImageLoadBatch> NewImageLoadBatch() const { return MakeSmart<ImageLoadBatch>(m_image_limits); }
    // The limits of the image loads of one reading (default: 256 MiB a file, 1 GiB in all).
    const ImageLoadLimits& GetImageLoadLimits() const { return m_image_limits; }
    void SetImageLoadLimits(const ImageLoadLimits& limits) { m_image_limits = limits; }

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
    ImageLoadLimits m_image_limits;
};

} // namespace zelk::illustration2d
