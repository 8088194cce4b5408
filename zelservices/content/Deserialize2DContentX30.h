// Deserialize2DContentX30: the reader of figure content in the current layout (version 1): it
// rebuilds elements, groups, inset contents, annotations with their associated elements,
// bill-of-material instances and stamps inside a scene.
#pragma once

#include <zelservices/content/ContentReaderCore.h>
#include <zelservices/content/ProcessesEvent.h>
#include <zelservices/platform/services/Annotation.h>
#include <zelservices/platform/illustration2d/Annotations2D.h>
#include <zelservices/platform/illustration2d/Identity2D.h>
#include <zelservices/platform/services/Image.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace zelservices::illustration2d {

// A visitor of one content tree, created by the content reader front after the top node's
// "content_version" 1. Missing or ill-typed properties give defaults (id 0, mask 0, empty
// setting values); unknown nodes are skipped whole; ends that find nothing waiting build
// nothing and leave the stacks balanced. The end of "root" hangs the tree under the document's
// root and completes the caller's event, at once or, when a kernel is installed, through a
// ProcessesEvent once the stamp images it asked the scene to load have arrived.
class Deserialize2DContentX30 : public ContentReaderCore {
public:
    // Fills scene (shared) with elements from factory (shared); event (not owned, may be null)
    // hears when the reading and its image loads have finished.
    Deserialize2DContentX30(const SmartPtr<Scene2D>& scene, const SmartPtr<BaseKernelFactory>& factory,
                            zelk::AsyncEvent* event);
    // Copies every member.
    Deserialize2DContentX30(const Deserialize2DContentX30&) = default;
    Deserialize2DContentX30& operator=(const Deserialize2DContentX30&) = default;
    ~Deserialize2DContentX30() override = default;

    // Answers whether the node's properties and children are to be reported.
    bool StartElement(const Symbol& name, const zelk::SerializedContentElement* node) override;
    // Identities and annotation forms, which are read from their nodes.
    bool ReadsNode(const Symbol& name) const override;
    // Builds what the node stands for; always answers true.
    bool EndElement(const Symbol& name) override;
    void EndOfContent() override;

    using ContentReaderCore::Visit;
    void Visit(const Symbol& name, const Symbol& value) override;
    void Visit(const Symbol& name, const zelk::ImagePtr& value) override;
    void Visit(const Symbol& name, const zelk::PointList& value) override;
    void Visit(const Symbol& name, const zelk::SymbolList& value) override;
    void Visit(const Symbol& name, const Color& value) override;
    void Visit(const Symbol& name, const DPoint2D& value) override;
    void Visit(const Symbol& name, const DVec3& value) override;
    void Visit(const Symbol& name, const std::uint8_t& value) override;
    void Visit(const Symbol& name, const std::int32_t& value) override;
    void Visit(const Symbol& name, const std::uint32_t& value) override;
    void Visit(const Symbol& name, const float& value) override;
    void Visit(const Symbol& name, const double& value) override;
    void Visit(const Symbol& name, const std::uint64_t& value) override;
    void Visit(const Symbol& name, const bool& value) override;

    // The processes event of the reading (shared with the kernel), or empty before "root" and
    // after its end, or without a kernel.
    const SmartPtr<ProcessesEvent>& GetProcessesEvent() const { return m_processes_event; }

protected:
    void _GroupNotFound(unsigned id, const SmartPtr<GroupMember2D>& member) override;
    void _GroupIdRead(unsigned id, const SmartPtr<Group2D>& group) override;

private:
    using Annotation2D = zelk::illustration2d::Annotation2D;
    using Annotation2DX30 = zelk::illustration2d::Annotation2DX30;
    using Inset2D = zelk::illustration2d::Inset2D;
    using Identity2D = zelk::illustration2d::Identity2D;

    // Where an open "annotation" node stands: the depth of its child list and the size of the
    // annotation element stack when it opened.
    struct AnnotationMark {
        std::size_t depth;
        std::size_t elements;
    };

    // The node start proper; StartElement counts the nodes it entered.
    bool Enter(const Symbol& name, const zelk::SerializedContentElement* node);
    bool StartRoot();
    void EndRoot();
    void EndCallout();
    void EndInset();
    void EndSymbol();
    void EndStamp();
    void EndCenterline();
    void EndLabel();
    void EndAnnotation();
    void EndGroup();

    void AcquirePendingMembers(const SmartPtr<Group2D>& group);
    // The content group closed directly inside the innermost open element, or empty; forgets
    // those of elements nested deeper.
    SmartPtr<Group2D> TakeInnerGroup();
    void PopulateContentGroup(const SmartPtr<Inset2D>& inset);
    // Adds the group's element members to the inset's content, with the inset's id path (annotation
    // elements keep their own).
    void AddContent(const SmartPtr<Group2D>& group, const SmartPtr<Inset2D>& inset);
    void ProcessAnnotations();
    void DeserializeAnnotation(const Symbol& type, const zelk::SerializedContentElement* node);
    // Whether the node names an annotation object's own form inside an "annotation" node that
    // has no element yet.
    bool IsAnnotationForm(const Symbol& name) const;
    // Gives the element (when there is one) the current annotation id path, then restores the
    // one saved at its opening.
    void TakeAnnotationIDPath(Annotation2DX30* element);
    // The current position, then the one saved at the element's opening is restored.
    DPoint2D TakePosition();
    // Enters the element and the pending identities in the associations.
    void RecordAssociations(const SmartPtr<Annotation2DX30>& element);
    // Asks the scene to load the stamp's image, counted on the processes event.
    void LoadStampImage(const SmartPtr<zelk::illustration2d::Stamp2D>& stamp);
    // Element opening and end for the annotation values: an element opened directly inside a
    // callout, inset, symbol, stamp, centerline or label sets that element's values aside (its
    // pending identities and label too) and gives them back at its end.
    void OpenAnnotationValues(bool annotationKind);
    void CloseAnnotationValues();

    // Context.
    SmartPtr<ProcessesEvent> m_processes_event;
    // The image loads of this reading (shared with the queued loads), made at the first one.
    SmartPtr<zelk::illustration2d::ImageLoadBatch> m_image_batch;
    bool m_reading_begun = false;
    // The nodes whose start answered true and whose end has not come yet.
    std::size_t m_entered_depth = 0;
    bool m_reading_ended = false;

    // Element assembly.
    std::vector<SmartPtr<Identity2D>> m_pending_identities;
    SmartPtr<zelk::illustration2d::Label2D> m_current_label;

    // Current property values.
    std::vector<DPoint2D> m_anchor_positions;
    std::vector<DPoint2D> m_border_points;
    std::vector<DPoint2D> m_focus_points;
    DPoint2D m_callout_position;
    DPoint2D m_inset_anchor_position;
    DPoint2D m_centerline_start;
    DPoint2D m_centerline_end;
    DPoint2D m_stamp_extents_min;
    DPoint2D m_stamp_extents_max;
    unsigned m_callout_type = 0;
    unsigned m_leader_type = 0;
    double m_leader_width = 0;
    zelk::ImagePtr m_image_data;
    Symbol m_image_filename;
    Symbol m_title;
    Symbol m_description;
    bool m_derived_from_symbol = false;
    bool m_flip_hor = false;
    bool m_flip_ver = false;
    bool m_show_hidden = false;
    bool m_use_title = true;
    bool m_use_description = true;

    // The values above of an annotation element that an element nested in it must not take or
    // clear; one entry per open element that opened directly inside an annotation element.
    struct AnnotationValues {
        std::vector<DPoint2D> anchor_positions;
        std::vector<DPoint2D> border_points;
        std::vector<DPoint2D> focus_points;
        DPoint2D callout_position;
        DPoint2D inset_anchor_position;
        DPoint2D centerline_start;
        DPoint2D centerline_end;
        DPoint2D stamp_extents_min;
        DPoint2D stamp_extents_max;
        unsigned callout_type;
        unsigned leader_type;
        double leader_width;
        zelk::ImagePtr image_data;
        Symbol image_filename;
        Symbol title;
        Symbol description;
        bool derived_from_symbol;
        bool flip_hor;
        bool flip_ver;
        bool show_hidden;
        bool use_title;
        bool use_description;
        SmartPtr<zelk::illustration2d::Label2D> label;
        std::vector<SmartPtr<Identity2D>> pending_identities;
    };
    std::vector<AnnotationValues> m_saved_annotation_values;
    // Per open element: whether it is an annotation element, and whether it set one's values aside.
    struct OpenValues {
        bool annotation;
        bool saved;
    };
    std::vector<OpenValues> m_open_values;

    // Values saved per open element.
    Symbol m_anno_id_path;
    std::vector<Symbol> m_saved_anno_id_paths;
    DPoint2D m_position;
    std::vector<DPoint2D> m_saved_positions;

    // Groups.
    std::map<SmartPtr<Group2D>, unsigned> m_ids_by_group;
    std::map<unsigned, std::vector<SmartPtr<GroupMember2D>>> m_pending_members;
    // The content group of the inset that is ending (its node's group, taken at its end).
    SmartPtr<Group2D> m_inner_group;
    // Per depth of open elements, the last outermost group closed directly inside the element
    // open at that depth.
    std::vector<SmartPtr<Group2D>> m_inner_groups;
    // The content groups read so far and their insets, completed at the end of "root".
    std::vector<std::pair<SmartPtr<Group2D>, SmartPtr<Inset2D>>> m_content_groups;

    // Annotations.
    std::map<SmartPtr<Annotation2DX30>, std::vector<SmartPtr<Identity2D>>> m_associations;
    std::vector<SmartPtr<Annotation2D>> m_annotation_elements;
    std::vector<SmartPtr<zelk::Annotation>> m_annotation_objects;
    std::vector<AnnotationMark> m_annotation_marks;
};

} // namespace zelservices::illustration2d
