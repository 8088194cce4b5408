// Deserialize2DContentX29: the reader of figure content in the legacy layout (version 0). It
// keeps legacy annotations as annotation elements, or converts them into current ones.
#pragma once

#include <zelservices/content/ContentReaderCore.h>
#include <zelservices/platform/services/Annotation.h>
#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/services/FlatHashMap.h>
#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/illustration2d/Identity2D.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zelservices::illustration2d {

// Reads one visit of a legacy content tree into the scene. With X30Annotations() off (plain
// mode) each annotation object becomes an Annotation2D of the document; with it on (conversion
// mode) the scene converts it, and the magnifier polylines of an inset annotation become the
// inset's outlines and background. The switch is asked at each decision.
class Deserialize2DContentX29 : public ContentReaderCore {
public:
    using ContentReaderCore::Visit;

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
    // Annotation forms, which the loader reads from their nodes.
    bool ReadsNode(const zelk::Symbol& name) const override;
    // Finishes the element, group or setting the node stood for; always true.
    bool EndElement(const zelk::Symbol& name) override;
    void EndOfContent() override;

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

protected:
    // Pending functions reach elements in plain mode only.
    bool _AcceptsFunctions() const override;

private:
    using Inset2D = zelk::illustration2d::Inset2D;

    // What the start of a node that is being read did, so that its end undoes the same.
    enum class OpenNode : std::uint8_t {
        Root,
        Annotation,
        AnnoSet,           // element opening (plain mode)
        AnnoSetTrailer,    // no opening; the end drops the trailer's id and mask (conversion mode)
        Polyline,
        InterceptedPolyline,
        BezierPath,
        Arc,
        Text,
        SbomInstance,
        Group,
        Setting,
        GeomSourceEntry,
    };
    struct OpenFrame {
        OpenNode kind;
        std::size_t annotations_before; // annotation elements waiting when the node started
    };

    // Creates the annotation object from its form and finds or makes the element for it.
    void DeserializeAnnotation(const zelk::Symbol& type, const zelk::SerializedContentElement* node);
    // The end of an "annotation" node: the element waiting for it is set up and kept.
    void EndAnnotation(const OpenFrame& frame);
    void EndGroup();
    void EndRoot();
    // Whether the pending functions hold the function of that name.
    bool HasFunction(const std::string& name) const;
    // The end of a marked polyline of the intercepted inset: outlines and background.
    void InterceptInsetGeometry();
    // Appends the background polyline of a magnifier to the intercepted inset.
    void AddMagnifierBackground();
    // Hands the annotation objects to the scene and completes or passes on the event.
    void ProcessAnnotations();
    // Moves the elements of converted insets into their insets' content.
    void TransformInsetContent();

    // For each annotation id path, the element that a walk of the document finding elements by
    // that path's identity would find first. Built by one walk at the first lookup and kept up
    // to date as the scene appends annotation elements under the annotation set, so that a
    // conversion does not walk the whole document once per annotation; dropped whenever the tree
    // changes otherwise.
    class AnnotationPathIndex {
    public:
        void Reset() { m_built = false; m_first.clear(); m_anno_set.reset(); }
        // The first element of the walk that the path's identity finds, or empty.
        SmartPtr<Element2D> Find(const Document2D& document, const Symbol& path);
        // The element was just made and appended under the document's annotation set.
        void Appended(const Document2D& document, const SmartPtr<Element2D>& element);

    private:
        struct Entry {
            SmartPtr<Element2D> element;
            bool late = false; // after the annotation set's subtree in the walk
        };
        // The annotation id path whose identity the element answers to, or empty.
        Symbol MatchedPath(const Element2D& element);
        void Build(const Document2D& document);

        bool m_built = false;
        SmartPtr<zelk::illustration2d::AnnoSet2D> m_anno_set;
        // The identities MatchedPath compares, kept from one element to the next.
        zelk::illustration2d::Identity2D m_visited;
        SmartPtr<zelk::illustration2d::Identity2D> m_wanted;
        zelk::FlatHashMap<Symbol, Entry> m_first;
    };

    std::vector<OpenFrame> m_open_nodes;
    bool m_root_read = false;
    AnnotationPathIndex m_path_index;
    // Elements made for annotation objects that no node end set up: they keep a handed-out id.
    std::vector<SmartPtr<Element2D>> m_numbered_elements;
    // The elements that node ends set up while some element was numbered (only those can be
    // numbered ones); sorted when the root ends.
    std::vector<const Element2D*> m_set_up_elements;
    std::size_t m_open_annotations = 0;
    // Whether the event was completed or handed to an event tree.
    bool m_event_given = false;

    std::vector<SmartPtr<Element2D>> m_annotation_elements;
    std::vector<SmartPtr<zelk::Annotation>> m_annotation_objects;
    SmartPtr<Inset2D> m_intercepted_inset;
    // Whether an element may hold an annotation id setting: one did when the root started, or
    // a setting of that key was read since.
    bool m_annotation_ids_held = false;
    std::map<std::uint64_t, zelk::DMat33> m_inset_transforms;
    std::map<std::uint64_t, SmartPtr<Inset2D>> m_inset_owners;
};

} // namespace zelservices::illustration2d
