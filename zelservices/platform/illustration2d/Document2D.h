// Document2D: a 2D figure document: its element tree (root, annotation set, caption, page
// border), its group container, its layers and its element ids.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/Annotations2D.h>
#include <zelservices/platform/illustration2d/Delta2D.h>
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/illustration2d/Group2D.h>
#include <zelservices/platform/illustration2d/Layer2D.h>
#include <zelservices/platform/illustration2d/NodeVisitor.h>
#include <zelservices/platform/illustration2d/Root2D.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>

#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/services/SaveIlluSettings.h>
#include <zelservices/platform/storage/ContentFile.h>

#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace zelk {
class AsyncEvent;
class SerializedContentElement;
} // namespace zelk

namespace zelk::illustration2d {

class DeserializerInterface;
class Scene2D;

// A figure document: its element tree, groups, layers, element ids and list of deltas.
class ZEL_EXPORT Document2D : public NodeVisitable {
    ZEL_NODE_VISITOR_DISPATCH
public:
    // Names of the standard layers, made at construction in this order (bit indices 0 to 6).
    static const Symbol DefaultLayerName;          // "Default"
    static const Symbol HiddenLinesLayerName;      // "Hidden Lines"
    static const Symbol AnnotationLayerName;       // "Annotation"
    static const Symbol AnnotationBackgroundLayerName; // "Annotation Background"
    static const Symbol AnnotationInsetLayerName;  // "Annotation Inset"
    static const Symbol CaptionLayerName;          // "Caption"
    static const Symbol PageBorderLayerName;       // "Page Border"

    // A document whose root holds, in order, an annotation set, a caption and a page border.
    Document2D();
    Document2D(const Document2D&) = delete;
    Document2D& operator=(const Document2D&) = delete;

    // The element tree's root (owned).
    const SmartPtr<Root2D>& GetTree() const { return m_tree; }
    // The group container (owned); the document's groups are its members.
    const SmartPtr<Group2D>& GetGroups() const { return m_groups; }
    // The annotation set below the root, or empty when it was taken out of the tree.
    SmartPtr<AnnoSet2D> GetAnnoSet() const;
    const SmartPtr<Caption2D>& GetCaption() const { return m_caption; }
    const SmartPtr<PageBorder2D>& GetPageBorder() const { return m_page_border; }

    // The layer of that name, or empty.
    SmartPtr<Layer2D> FindLayer(const Symbol& name) const;
    // The layer of that bit index, or empty.
    SmartPtr<Layer2D> GetLayer(unsigned index) const;
    // The layer of that name, made with the next free bit index when there is none yet; empty
    // when all bit indices are taken or the name is empty.
    SmartPtr<Layer2D> AddLayer(const Symbol& name);
    const std::vector<SmartPtr<Layer2D>>& GetLayers() const { return m_layers; }

    // The id the next new element will take (1 in a new document).
    unsigned GetNextElementId() const { return m_next_element_id; }
    // Hands out the next id and advances; the largest id is handed out again rather than
    // wrapping to 0, which stands for "no id".
    unsigned TakeNextElementId() { return m_next_element_id == kMaxElementId ? kMaxElementId : m_next_element_id++; }
    // After content with ids up to highest was read: the next id becomes highest + 1, or stays
    // the largest id when highest is already the largest.
    void ResetNextElementId(unsigned highest) { m_next_element_id = highest == kMaxElementId ? kMaxElementId : highest + 1; }

    // Makes an Annotation2D element for the annotation object (shared), with the next element id,
    // and appends it under the annotation set. Empty for an empty object or a document without
    // an annotation set.
    SmartPtr<Annotation2D> AddAnnotation(const SmartPtr<zelk::Annotation>& annotation);

    // The SBOM instance element of that id path (its own path, not a welded one), or empty.
    SmartPtr<SbomInstance2D> GetSbomInstanceByIDPath(const Symbol& idPath) const;

    // Population: filling the document with its figure content.
    // The save settings in use (shared), or empty; an empty pointer is ignored.
    const SmartPtr<zelk::SaveIlluSettings>& GetSaveIlluSettings() const { return m_save_settings; }
    void SetSaveIlluSettings(const SmartPtr<zelk::SaveIlluSettings>& settings);
    // Empties the figure before it is populated again: every child of the root but the annotation
    // set (emptied too), the caption and the page border, the root's settings, the groups and the
    // scene's annotation objects; element ids start again at 1. Layers, caption and page border stay.
    void BeginPopulation();
    // How many populations have begun.
    std::uint64_t GetPopulationCount() const { return m_population_count; }
    // RunningHLR (below, with the deltas) tells whether the content comes from hidden-line removal.
    // The transform from the 3D pixel units of hidden-line-removal output to 2D millimetres
    // (the identity until the host sets one).
    const DMat33& Get3dpixelTo2DmmXform() const { return m_pixel_to_mm; }
    void Set3dpixelTo2DmmXform(const DMat33& transform) { m_pixel_to_mm = transform; }

    // The scene that owns the document (not owned), or null.
    Scene2D* GetScene2D() const { return m_scene; }

    // The deltas (docs/document-deltas.md). The document holds its deltas, in list order, and
    // applies them through their drivers; a delta that does not verify stays in the list.

    // Appends the delta (shared) and applies it; with verify true only once it verifies (wholly
    // or partly; it stays in the list unapplied otherwise). Posts its post-completion event on the
    // scene when applied. Answers whether it was applied; false, keeping nothing, for an empty
    // delta or one already in the list.
    bool AddAndApplyDelta(const SmartPtr<Delta2D>& delta, bool verify);
    // Withdraws the delta from the list; reverts nothing. False when it is not in the list.
    bool RemoveDelta(const SmartPtr<Delta2D>& delta);
    // Appends the deltas (empty entries skipped), then verifies and applies them in order, each
    // delta that uses an event waiting for the one before; completes event (may be null) once,
    // after the last, with EVENT_FAILED when a critical delta failed. outOfSync: the stored
    // deltas were made on a figure that is out of sync with its model (IsOutOfSync).
    void AddAndApplyDeltas(const std::vector<SmartPtr<Delta2D>>& deltas, AsyncEvent* event, bool outOfSync);
    // Resets every delta and runs the list again while RunningHLR answers true, so that the
    // population delta populates again through its populator and the other deltas find their
    // elements in the new figure; completes event (may be null) once, as AddAndApplyDeltas.
    void Regenerate(AsyncEvent* event);
    // The deltas in list order (shared).
    const std::vector<SmartPtr<Delta2D>>& GetDeltas() const { return m_deltas; }
    // Per delta in list order: its type, resolution and targets.
    std::vector<Delta2DReport> ReportDeltas() const;
    // The deltas whose last verification found nothing they need, in list order.
    std::vector<SmartPtr<Delta2D>> GetUnresolvedDeltas() const;
    // Whether a list handed over is still being applied.
    bool IsApplyingDeltas() const { return !m_runs.empty(); }
    // Changes whenever the identities of the figure's elements may have changed through the
    // delta list: when a list starts and after a delta that does not keep identities is applied.
    // Lookups made at one value stay valid, for elements still in the tree, while it holds.
    std::uint64_t GetIdentityEpoch() const { return m_identity_epoch; }
    void BumpIdentityEpoch() { ++m_identity_epoch; }
    // Whether the last list handed over said the figure is out of sync with its model.
    bool IsOutOfSync() const { return m_out_of_sync; }

    // Whether the document's content is coming from hidden-line removal (during a regeneration,
    // or when the host says so).
    bool RunningHLR() const { return m_running_hlr; }
    void SetRunningHLR(bool running) { m_running_hlr = running; }

    // The delta that set the page size (shared), or empty.
    const SmartPtr<Delta2D>& GetPageSizeDelta() const { return m_page_size_delta; }
    void SetPageSizeDelta(const SmartPtr<Delta2D>& delta) { m_page_size_delta = delta; }

    // Stored documents: a "figure_document" node holding one "delta" record per delta, in list order.
    static const Symbol DocumentNodeName; // "figure_document"
    // The document's stored form: every delta's record, in list order.
    SmartPtr<SerializedContentElement> SerializeDeltas() const;
    // Writes SerializeDeltas to the file (see SaveContentFile); the fault, with its cause, when it
    // could not be written.
    OutputFileResult SaveDeltas(const std::string& path) const;
    // Reads a document file and hands its top node to the reader, which hands the document its
    // deltas; event (may be null) completes when they are applied. A file that cannot be read or
    // whose top node is not a document's completes event with EVENT_FAILED and changes nothing;
    // the result tells what went wrong.
    ContentLoadResult LoadDeltas(const std::string& path, DeserializerInterface& reader, AsyncEvent* event);
    // The same from a stored form in memory (null: no records), which the caller keeps: what the
    // deltas keep of it is copied.
    ContentLoadResult LoadDeltasFromTree(const SerializedContentElement* top, DeserializerInterface& reader,
                                         AsyncEvent* event);
    // The same from a stored form handed over (nobody else holds or changes it): the deltas may
    // keep parts of it without copying (DeserializerInterface::DeserializeHandedOver).
    ContentLoadResult LoadDeltasTakingTree(SmartPtr<SerializedContentElement>&& top,
                                           DeserializerInterface& reader, AsyncEvent* event);

    // Node walk: Visit(document), then the group container and the root when it answered true.
    // Element walk: the element tree (and the groups when the visitor visits groups).
    using NodeVisitable::Accept;

protected:
    // Breaks the links between elements (associated elements, inset content) and frees the
    // whole document (TearDown).
    ~Document2D() override;

    WalkChild _NextNodeWalkChild(std::size_t& cursor, const BaseNodeVisitor& visitor) const override;
    WalkChild _NextElementWalkChild(std::size_t& cursor, const BaseElementVisitor& visitor) const override;

private:
    friend class Scene2D;
    friend class DeltaRun;
    // Clears the links of every annotation element reachable from the tree, the groups and the
    // links; the figure stays (TearDown's walk, freeing nothing).
    void BreakCrossLinks();
    // Starts the first waiting run when none is running.
    void StartRuns();
    // The document is going: every run stops and completes its caller's event as cancelled.
    void CancelRuns();
    // Clears the links of every annotation element reachable from the tree, the groups and the
    // links, and frees what only the document held, in one walk.
    void TearDown();

    SmartPtr<Root2D> m_tree;
    SmartPtr<Group2D> m_groups;
    SmartPtr<Caption2D> m_caption;
    SmartPtr<PageBorder2D> m_page_border;
    std::vector<SmartPtr<Layer2D>> m_layers;
    static constexpr unsigned kMaxElementId = std::numeric_limits<unsigned>::max();
    unsigned m_next_element_id = 1;
    Scene2D* m_scene = nullptr;
    SmartPtr<zelk::SaveIlluSettings> m_save_settings;
    std::uint64_t m_population_count = 0;
    DMat33 m_pixel_to_mm;

    std::vector<SmartPtr<Delta2D>> m_deltas;
    // Lists being applied: the first runs, the others wait for it.
    std::deque<SmartPtr<RefCounted>> m_runs;
    SmartPtr<Delta2D> m_page_size_delta;
    bool m_out_of_sync = false;
    bool m_running_hlr = false;
    bool m_run_started = false;
    std::uint64_t m_identity_epoch = 1;
    std::uint64_t m_removals = 0; // deltas withdrawn so far
};

} // namespace zelk::illustration2d
