#include <zelservices/content/Deserialize2DContentX30.h>

#include <zelservices/content/ElementIdentity.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/identity/ElementLookup.h>
#include <zelservices/identity/IdentityMatch.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/illustration2d/SettingXMLDefinitions.h>

#include <unordered_map>
#include <utility>

namespace zelservices::illustration2d {

using zelk::SmartPtr;
using zelk::illustration2d::SettingXMLDefinitions;
namespace k2d = zelk::illustration2d;

namespace {

// The node kinds this reader knows, from one table of stored names.
enum class NodeKind {
    Unknown,
    AssociatedElements,
    GeomSourceEntry,
    Setting,
    Group,
    Identity,
    Root,
    Annotation,
    AnnoSet,
    Arc,
    BezierPath,
    Callout,
    Inset,
    Polyline,
    SbomInstance,
    Stamp,
    Symbol,
    Text,
    Centerline,
    Label,
};

NodeKind KindOf(const zelk::Symbol& name)
{
    static const std::unordered_map<zelk::Symbol, NodeKind> kinds = {
        {XMLDefinitions::s_associated_elements, NodeKind::AssociatedElements},
        {XMLDefinitions::s_geom_source_data_entry, NodeKind::GeomSourceEntry},
        {SettingXMLDefinitions::s_setting2d, NodeKind::Setting},
        {XMLDefinitions::s_group, NodeKind::Group},
        {XMLDefinitions::s_identity, NodeKind::Identity},
        {XMLDefinitions::s_root, NodeKind::Root},
        {XMLDefinitions::s_annotation, NodeKind::Annotation},
        {XMLDefinitions::s_anno_set, NodeKind::AnnoSet},
        {XMLDefinitions::s_arc, NodeKind::Arc},
        {XMLDefinitions::s_bezier_path, NodeKind::BezierPath},
        {XMLDefinitions::s_callout, NodeKind::Callout},
        {XMLDefinitions::s_inset, NodeKind::Inset},
        {XMLDefinitions::s_polyline, NodeKind::Polyline},
        {XMLDefinitions::s_sbom_instance, NodeKind::SbomInstance},
        {XMLDefinitions::s_stamp_2d, NodeKind::Stamp},
        {XMLDefinitions::s_symbol, NodeKind::Symbol},
        {XMLDefinitions::s_text, NodeKind::Text},
        {k2d::Element2D::CenterlineType, NodeKind::Centerline},
        {k2d::Element2D::LabelType, NodeKind::Label},
    };
    auto found = kinds.find(name);
    return found == kinds.end() ? NodeKind::Unknown : found->second;
}

// Element kinds whose values (position, texts, outlines, flags) are read before their child
// nodes and used at their end.
bool IsAnnotationKind(NodeKind kind)
{
    switch (kind) {
    case NodeKind::Callout:
    case NodeKind::Inset:
    case NodeKind::Symbol:
    case NodeKind::Stamp:
    case NodeKind::Centerline:
    case NodeKind::Label:
        return true;
    default:
        return false;
    }
}

// Kinds whose start opens a child list and whose end builds an element.
bool IsElementKind(NodeKind kind)
{
    switch (kind) {
    case NodeKind::Root:
    case NodeKind::Annotation:
    case NodeKind::AnnoSet:
    case NodeKind::Arc:
    case NodeKind::BezierPath:
    case NodeKind::Callout:
    case NodeKind::Inset:
    case NodeKind::Polyline:
    case NodeKind::SbomInstance:
    case NodeKind::Stamp:
    case NodeKind::Symbol:
    case NodeKind::Text:
    case NodeKind::Centerline:
    case NodeKind::Label:
        return true;
    default:
        return false;
    }
}

// The type name under which a stamp annotation of older content was written.
const zelk::Symbol& LegacyStampType()
{
    static const zelk::Symbol type("stamp");
    return type;
}

// Whether an annotation object's own form can be stored under that name.
bool IsAnnotationFormName(const zelk::Symbol& name)
{
    return name == zelk::ConstStrings::zelCallout2D || name == zelk::ConstStrings::zelInset2D ||
           name == zelk::ConstStrings::zelSymbol2D || name == zelk::ConstStrings::zelSymbol3DFlattened ||
           name == zelk::ConstStrings::zelStamp2D || name == LegacyStampType();
}

// Stands for one image load on the processes event: whatever the load's outcome, its completion
// ends the counted process, so that a missing image file does not keep the caller waiting.
class ImageLoadEvent : public zelk::AsyncEvent {
public:
    explicit ImageLoadEvent(const SmartPtr<ProcessesEvent>& processes) : zelk::AsyncEvent(true), m_processes(processes)
    {
    }

    void OnComplete(EventStatus) override
    {
        if (SmartPtr<ProcessesEvent> processes = std::move(m_processes))
            processes->Complete();
    }

private:
    SmartPtr<ProcessesEvent> m_processes;
};

} // namespace

Deserialize2DContentX30::Deserialize2DContentX30(const SmartPtr<Scene2D>& scene,
                                                 const SmartPtr<BaseKernelFactory>& factory, zelk::AsyncEvent* event)
    : ContentReaderCore(scene, factory, event)
{
}

// ---------------------------------------------------------------------------------------------
// Node starts

bool Deserialize2DContentX30::ReadsNode(const Symbol& name) const
{
    return name == XMLDefinitions::s_identity || IsAnnotationFormName(name);
}

bool Deserialize2DContentX30::StartElement(const Symbol& name, const zelk::SerializedContentElement* node)
{
    const bool entered = Enter(name, node);
    if (entered)
        ++m_entered_depth;
    return entered;
}

bool Deserialize2DContentX30::Enter(const Symbol& name, const zelk::SerializedContentElement* node)
{
    const NodeKind kind = KindOf(name);
    switch (kind) {
    case NodeKind::AssociatedElements:
    case NodeKind::GeomSourceEntry:
    case NodeKind::Setting:
        return true;
    case NodeKind::Group:
        StartGroup();
        return true;
    case NodeKind::Identity: {
        SmartPtr<ElementIdentity> identity = zelk::MakeSmart<ElementIdentity>();
        identity->Deserialize(node);
        m_pending_identities.push_back(identity);
        return false;
    }
    case NodeKind::Root:
        return StartRoot();
    case NodeKind::Unknown:
        // An annotation object's own form is read by the object, not walked.
        if (IsAnnotationForm(name))
            DeserializeAnnotation(name, node);
        return false;
    case NodeKind::AnnoSet:
        // The document has one annotation set, directly below its root; one met anywhere else
        // would be moved out of the tree, or replaced by a second one.
        if (!IsDirectlyInRoot())
            return false;
        break;
    default:
        break;
    }
    if (!IsElementOpen())
        return false;

    OpenElement();
    OpenAnnotationValues(IsAnnotationKind(kind));
    switch (kind) {
    case NodeKind::SbomInstance:
        m_open_instances.emplace_back();
        break;
    case NodeKind::Text:
        m_current_text = m_factory ? m_factory->CreateText2D() : nullptr;
        break;
    case NodeKind::Label:
        m_current_label = m_factory ? m_factory->CreateLabel2D() : nullptr;
        break;
    case NodeKind::Inset:
    case NodeKind::Symbol:
        m_saved_positions.push_back(m_position);
        m_saved_anno_id_paths.push_back(m_anno_id_path);
        break;
    case NodeKind::Callout:
    case NodeKind::Stamp:
    case NodeKind::Centerline:
        m_saved_anno_id_paths.push_back(m_anno_id_path);
        break;
    case NodeKind::Annotation:
        m_annotation_marks.push_back({m_saved_child_lists.size(), m_annotation_elements.size()});
        break;
    default:
        break;
    }
    return true;
}

bool Deserialize2DContentX30::StartRoot()
{
    // The document's root stands at the top of the element tree; one inside an element has no
    // meaning and is skipped with its content. The figure is the first root: its end resolves
    // associations and completes the reading, so a later one is skipped too.
    if (!m_saved_child_lists.empty() || m_reading_begun)
        return false;
    m_reading_begun = true;
    if (zelk::Kernel* kernel = zelk::Kernel::GetKernel()) {
        m_processes_event = zelk::MakeSmart<ProcessesEvent>(m_event);
        kernel->ManageObject(m_processes_event);
        m_processes_event->Increment();
    }
    OpenElement();
    OpenAnnotationValues(false);
    return true;
}

bool Deserialize2DContentX30::IsAnnotationForm(const Symbol& name) const
{
    if (!IsAnnotationFormName(name))
        return false;
    // Only directly inside an "annotation" node, and only its first form: one node stands for
    // one annotation element.
    if (m_annotation_marks.empty())
        return false;
    const AnnotationMark& mark = m_annotation_marks.back();
    return mark.depth == m_saved_child_lists.size() && mark.elements == m_annotation_elements.size();
}

// ---------------------------------------------------------------------------------------------
// Node ends

bool Deserialize2DContentX30::EndElement(const Symbol& name)
{
    // The top node of the visit is ended whatever its start answered; nothing was opened for it
    // (an element node standing there would otherwise be built outside any tree).
    if (m_entered_depth == 0)
        return true;
    --m_entered_depth;
    const NodeKind kind = KindOf(name);
    // The content group closed directly inside this element: an inset takes it; for any other
    // element it belongs to nothing.
    SmartPtr<Group2D> innerGroup;
    if (IsElementKind(kind))
        innerGroup = TakeInnerGroup();
    if (kind == NodeKind::Inset)
        m_inner_group = std::move(innerGroup);

    switch (kind) {
    case NodeKind::Callout:
        EndCallout();
        break;
    case NodeKind::Inset:
        EndInset();
        break;
    case NodeKind::Symbol:
        EndSymbol();
        break;
    case NodeKind::Stamp:
        EndStamp();
        break;
    case NodeKind::Centerline:
        EndCenterline();
        break;
    case NodeKind::Text:
        EndText();
        break;
    case NodeKind::Label:
        EndLabel();
        break;
    case NodeKind::Polyline:
        EndPolyline();
        break;
    case NodeKind::BezierPath:
        EndBezierPath();
        break;
    case NodeKind::Arc:
        EndArc();
        break;
    case NodeKind::SbomInstance:
        EndSbomInstance();
        break;
    case NodeKind::AnnoSet:
        EndAnnoSet();
        break;
    case NodeKind::Annotation:
        EndAnnotation();
        break;
    case NodeKind::GeomSourceEntry:
        EndGeomSourceEntry();
        break;
    case NodeKind::Group:
        EndGroup();
        break;
    case NodeKind::Setting:
        EndSetting();
        break;
    case NodeKind::Root:
        EndRoot();
        break;
    default:
        break;
    }
    if (IsElementKind(kind))
        CloseAnnotationValues();
    return true;
}

void Deserialize2DContentX30::OpenAnnotationValues(bool annotationKind)
{
    const bool save = !m_open_values.empty() && m_open_values.back().annotation;
    m_open_values.push_back({annotationKind, save});
    if (!save)
        return;
    m_saved_annotation_values.push_back(
        {m_anchor_positions, m_border_points, m_focus_points, m_callout_position, m_inset_anchor_position,
         m_centerline_start, m_centerline_end, m_stamp_extents_min, m_stamp_extents_max, m_callout_type,
         m_leader_type, m_leader_width, m_image_data, m_image_filename, m_title, m_description,
         m_derived_from_symbol, m_flip_hor, m_flip_ver, m_show_hidden, m_use_title, m_use_description,
         std::move(m_current_label), std::move(m_pending_identities)});
    // The nested element starts from its parent's values, as it does for positions and id paths,
    // but neither names the parent's label nor takes its associated elements.
    m_current_label.reset();
    m_pending_identities.clear();
}

void Deserialize2DContentX30::CloseAnnotationValues()
{
    if (m_open_values.empty())
        return;
    const bool saved = m_open_values.back().saved;
    m_open_values.pop_back();
    if (!saved || m_saved_annotation_values.empty())
        return;
    AnnotationValues values = std::move(m_saved_annotation_values.back());
    m_saved_annotation_values.pop_back();
    m_anchor_positions = std::move(values.anchor_positions);
    m_border_points = std::move(values.border_points);
    m_focus_points = std::move(values.focus_points);
    m_callout_position = values.callout_position;
    m_inset_anchor_position = values.inset_anchor_position;
    m_centerline_start = values.centerline_start;
    m_centerline_end = values.centerline_end;
    m_stamp_extents_min = values.stamp_extents_min;
    m_stamp_extents_max = values.stamp_extents_max;
    m_callout_type = values.callout_type;
    m_leader_type = values.leader_type;
    m_leader_width = values.leader_width;
    m_image_data = std::move(values.image_data);
    m_image_filename = values.image_filename;
    m_title = values.title;
    m_description = values.description;
    m_derived_from_symbol = values.derived_from_symbol;
    m_flip_hor = values.flip_hor;
    m_flip_ver = values.flip_ver;
    m_show_hidden = values.show_hidden;
    m_use_title = values.use_title;
    m_use_description = values.use_description;
    m_current_label = std::move(values.label);
    m_pending_identities = std::move(values.pending_identities);
}

void Deserialize2DContentX30::TakeAnnotationIDPath(Annotation2DX30* element)
{
    if (element)
        element->SetIDPath(m_anno_id_path);
    if (!m_saved_anno_id_paths.empty()) {
        m_anno_id_path = m_saved_anno_id_paths.back();
        m_saved_anno_id_paths.pop_back();
    }
}

zelk::DPoint2D Deserialize2DContentX30::TakePosition()
{
    const DPoint2D position = m_position;
    if (!m_saved_positions.empty()) {
        m_position = m_saved_positions.back();
        m_saved_positions.pop_back();
    }
    return position;
}

void Deserialize2DContentX30::RecordAssociations(const SmartPtr<Annotation2DX30>& element)
{
    if (m_pending_identities.empty())
        return;
    std::vector<SmartPtr<Identity2D>>& identities = m_associations[element];
    identities.insert(identities.end(), m_pending_identities.begin(), m_pending_identities.end());
    m_pending_identities.clear();
}

void Deserialize2DContentX30::EndCallout()
{
    SmartPtr<k2d::Callout2D> callout = m_factory ? m_factory->CreateCallout2D() : nullptr;
    TakeAnnotationIDPath(callout.get());
    if (callout) {
        callout->SetPosition(m_callout_position);
        callout->SetCalloutType(m_callout_type);
        for (const DPoint2D& anchor : m_anchor_positions)
            callout->AddAnchorPosition(anchor);
    }
    m_anchor_positions.clear();
    SetUpElement(callout);
    if (!callout)
        return;
    AppendToParent(callout);
    RecordAssociations(callout);
}

void Deserialize2DContentX30::EndInset()
{
    SmartPtr<Inset2D> inset = m_factory ? m_factory->CreateInset2D() : nullptr;
    const DPoint2D position = TakePosition();
    TakeAnnotationIDPath(inset.get());
    if (inset) {
        inset->SetPosition(position);
        inset->SetBorder(m_border_points);
        inset->SetFocus(m_focus_points);
        inset->SetLeaderType(m_leader_type);
        inset->SetLeaderWidth(m_leader_width);
        inset->SetAnchorPosition(m_inset_anchor_position);
    }
    PopulateContentGroup(inset);
    m_border_points.clear();
    m_focus_points.clear();
    SetUpElement(inset);
    AppendToParent(inset);
}

void Deserialize2DContentX30::EndSymbol()
{
    SmartPtr<k2d::Symbol2D> symbol = m_factory ? m_factory->CreateSymbol2D() : nullptr;
    SetUpElement(symbol);
    const DPoint2D position = TakePosition();
    if (symbol) {
        symbol->SetPosition(position);
        symbol->SetDescription(m_description);
        symbol->SetTitle(m_title);
        symbol->SetUseDescription(m_use_description);
        symbol->SetUseTitle(m_use_title);
    }
    TakeAnnotationIDPath(symbol.get());
    AppendToParent(symbol);
    m_title = Symbol();
    m_description = Symbol();
    m_use_title = true;
    m_use_description = true;
}

void Deserialize2DContentX30::EndStamp()
{
    SmartPtr<k2d::Stamp2D> stamp = m_factory ? m_factory->CreateStamp2D() : nullptr;
    SetUpElement(stamp);
    if (stamp) {
        stamp->SetStampExtents(zelk::DBox2D(m_stamp_extents_min, m_stamp_extents_max));
        if (m_image_data) {
            SmartPtr<zelk::Image> image(new zelk::Image);
            image->SetImageData(m_image_data);
            stamp->SetImage(image);
        }
        stamp->SetImageFilename(m_image_filename);
        stamp->SetDerivedFromSymbol(m_derived_from_symbol);
        stamp->SetHorFlip(m_flip_hor);
        stamp->SetVerFlip(m_flip_ver);
        stamp->SetDescription(m_description);
        stamp->SetTitle(m_title);
        stamp->SetUseDescription(m_use_description);
        stamp->SetUseTitle(m_use_title);
    }
    TakeAnnotationIDPath(stamp.get());
    if (stamp && !stamp->GetImage())
        LoadStampImage(stamp);
    AppendToParent(stamp);
    m_derived_from_symbol = false;
    m_flip_hor = false;
    m_flip_ver = false;
    m_title = Symbol();
    m_description = Symbol();
    m_use_title = true;
    m_use_description = true;
    m_image_data.reset();
}

void Deserialize2DContentX30::LoadStampImage(const SmartPtr<k2d::Stamp2D>& stamp)
{
    // Loads run on the kernel's queue and report to the processes event; without either (no
    // kernel, or a stamp outside the reading of "root") the stamp keeps its file name only.
    zelk::Kernel* kernel = zelk::Kernel::GetKernel();
    if (!m_processes_event || !kernel || !m_scene)
        return;
    m_processes_event->Increment();
    SmartPtr<ImageLoadEvent> load = zelk::MakeSmart<ImageLoadEvent>(m_processes_event);
    kernel->ManageObject(load);
    // One batch for the reading: a file named by several stamps is read once, and the bytes
    // read in all stay within the scene's limits.
    if (!m_image_batch)
        m_image_batch = m_scene->NewImageLoadBatch();
    m_scene->LoadImage(stamp, load.get(), m_image_batch);
}

void Deserialize2DContentX30::EndCenterline()
{
    SmartPtr<k2d::Centerline2D> centerline = m_factory ? m_factory->CreateCenterline2D() : nullptr;
    if (centerline) {
        centerline->SetStartEnd(zelk::DPoint3D(m_centerline_start.x, m_centerline_start.y, 0),
                                zelk::DPoint3D(m_centerline_end.x, m_centerline_end.y, 0));
        centerline->SetShowHiddenAsDashed(m_show_hidden);
    }
    TakeAnnotationIDPath(centerline.get());
    SetUpElement(centerline);
    if (!centerline)
        return;
    centerline->HideHiddenChildren();
    AppendToParent(centerline);
    RecordAssociations(centerline);
}

void Deserialize2DContentX30::EndLabel()
{
    SmartPtr<k2d::Label2D> label = std::move(m_current_label);
    m_current_label.reset();
    SetUpElement(label);
    AppendToParent(label);
}

void Deserialize2DContentX30::EndAnnotation()
{
    SmartPtr<Annotation2D> element;
    if (!m_annotation_marks.empty()) {
        const AnnotationMark mark = m_annotation_marks.back();
        m_annotation_marks.pop_back();
        if (m_annotation_elements.size() > mark.elements) {
            element = std::move(m_annotation_elements.back());
            m_annotation_elements.pop_back();
        }
    }
    if (element) {
        SetUpElement(element);
        AppendToParent(element);
        return;
    }
    // No element stands for the node: its trailer goes with it, so that the enclosing element
    // does not take its id, mask, settings, memberships or functions, and the elements read
    // inside it move up to the enclosing element.
    ChildList children = std::move(m_child_list);
    m_child_list.clear();
    SetUpElement(nullptr);
    for (const SmartPtr<Element2D>& child : children)
        AppendToParent(child);
}

void Deserialize2DContentX30::EndRoot()
{
    SmartPtr<Document2D> document = GetDocument();
    SmartPtr<k2d::Root2D> root = document ? document->GetTree() : nullptr;
    SetUpElement(root);
    if (document)
        document->ResetNextElementId(m_highest_id);
    // Before the associations are resolved: content elements take their inset's id path.
    for (const auto& [group, inset] : m_content_groups)
        AddContent(group, inset);
    m_content_groups.clear();
    ProcessAnnotations();
    m_inner_group.reset();
    m_inner_groups.clear();
    if (SmartPtr<ProcessesEvent> processes = std::move(m_processes_event)) {
        m_processes_event.reset();
        processes->Decrement();
    } else if (m_reading_begun && !m_reading_ended && m_event) {
        // Without a kernel nothing is outstanding: the reading is over.
        m_event->Complete();
    }
    m_reading_ended = true;
    m_annotation_objects.clear();
    m_groups_by_id.Clear();
}

void Deserialize2DContentX30::EndOfContent()
{
    if (m_reading_begun)
        return;
    // Marked first: a later root must not start a reading whose event is gone.
    m_reading_begun = true;
    m_reading_ended = true;
    if (m_event)
        m_event->CompleteWithError(zelk::BaseAsyncEvent::EVENT_FAILED);
}

// ---------------------------------------------------------------------------------------------
// Groups

void Deserialize2DContentX30::_GroupNotFound(unsigned id, const SmartPtr<GroupMember2D>& member)
{
    m_pending_members[id].push_back(member);
}

void Deserialize2DContentX30::_GroupIdRead(unsigned id, const SmartPtr<Group2D>& group)
{
    // Members wait only for ids no group has had so far: once this group is known by the id,
    // nothing more waits for it. A group whose last id has no waiting members takes none.
    if (m_pending_members.count(id))
        m_ids_by_group[group] = id;
    else if (!m_ids_by_group.empty())
        m_ids_by_group.erase(group);
}

void Deserialize2DContentX30::EndGroup()
{
    if (m_group_stack.empty())
        return;
    AcquirePendingMembers(m_group_stack.back());
    SmartPtr<Group2D> group = PopGroup();
    if (!m_group_stack.empty())
        return;
    if (const std::size_t depth = m_saved_child_lists.size(); depth > 0) {
        // Kept per depth: an element nested in an inset neither takes nor hides the inset's own.
        if (m_inner_groups.size() < depth)
            m_inner_groups.resize(depth);
        m_inner_groups[depth - 1] = group;
        return;
    }
    AdoptGroupContainer(group);
}

SmartPtr<k2d::Group2D> Deserialize2DContentX30::TakeInnerGroup()
{
    const std::size_t depth = m_saved_child_lists.size();
    SmartPtr<Group2D> group;
    if (depth > 0 && m_inner_groups.size() >= depth)
        group = std::move(m_inner_groups[depth - 1]);
    // Groups of elements nested deeper ended with them.
    if (m_inner_groups.size() >= depth)
        m_inner_groups.resize(depth > 0 ? depth - 1 : 0);
    return group;
}

void Deserialize2DContentX30::AcquirePendingMembers(const SmartPtr<Group2D>& group)
{
    auto idEntry = m_ids_by_group.find(group);
    if (idEntry == m_ids_by_group.end())
        return;
    const unsigned id = idEntry->second;
    m_ids_by_group.erase(idEntry);
    auto pending = m_pending_members.find(id);
    if (pending == m_pending_members.end())
        return;
    for (const SmartPtr<GroupMember2D>& member : pending->second)
        group->AddMember(member);
    m_pending_members.erase(pending);
}

void Deserialize2DContentX30::PopulateContentGroup(const SmartPtr<Inset2D>& inset)
{
    SmartPtr<Group2D> inner = std::move(m_inner_group);
    m_inner_group.reset();
    if (!inner || !inset)
        return;
    AddContent(inner, inset);
    // The group's node comes inside the inset, but its members may come later in the tree (the
    // annotation set precedes the geometry): they join the content at the end of "root".
    m_content_groups.emplace_back(inner, inset);
}

void Deserialize2DContentX30::AddContent(const SmartPtr<Group2D>& group, const SmartPtr<Inset2D>& inset)
{
    const SmartPtr<Group2D>& content = inset->GetContent();
    const Symbol& path = inset->GetIDPath();
    for (const SmartPtr<GroupMember2D>& member : group->GetMembers()) {
        auto* element = dynamic_cast<Element2D*>(member.get());
        if (!element)
            continue;
        if (content)
            content->AddMember(member);
        // An annotation element's id path names the annotation it stands for; it keeps its own.
        if (!dynamic_cast<Annotation2DX30*>(element))
            element->SetAnnotationIDPath(path);
    }
}

// ---------------------------------------------------------------------------------------------
// Annotations

void Deserialize2DContentX30::ProcessAnnotations()
{
    SmartPtr<Document2D> document = GetDocument();
    std::map<SmartPtr<Annotation2DX30>, std::vector<SmartPtr<Identity2D>>> associations;
    associations.swap(m_associations);
    if (document && !associations.empty()) {
        // One walk for all entries: a walk per entry would make reading quadratic in annotations.
        std::vector<std::vector<SmartPtr<Identity2D>>> identitySets;
        identitySets.reserve(associations.size());
        for (auto& entry : associations)
            identitySets.push_back(std::move(entry.second));
        Identity2DEqualityPredicate predicate;
        FindElementsFromIdSets finder(identitySets, predicate, Element2D::AllTypes);
        identitySets.clear();
        finder.Walk(document->GetTree());
        std::size_t set = 0;
        for (const auto& entry : associations) {
            std::vector<SmartPtr<Element2D>> found;
            finder.TakeElements(set++, found);
            entry.first->AddAssociatedElements(found);
        }
    }

    if (!m_scene)
        return;
    const SmartPtr<zelk::AnnoSet>& annoSet = m_scene->GetAnnoSet();
    for (const SmartPtr<zelk::Annotation>& object : m_annotation_objects) {
        object->SetScene(m_scene.get());
        if (annoSet)
            annoSet->AddAnnotationToSet(object, nullptr);
    }
}

void Deserialize2DContentX30::DeserializeAnnotation(const Symbol& type, const zelk::SerializedContentElement* node)
{
    const Symbol loaderType = type == LegacyStampType() ? zelk::ConstStrings::zelStamp2D : type;
    SmartPtr<zelk::Annotation> object;
    // An object the loader cannot make stands for nothing; the node's end then finds no element.
    if (!m_loader || !m_loader->CreateAnnotation(loaderType, node, object) || !object)
        return;
    SmartPtr<Document2D> document = GetDocument();
    if (SmartPtr<Annotation2D> element = document ? document->AddAnnotation(object) : nullptr)
        m_annotation_elements.push_back(element);
    m_annotation_objects.push_back(object);
}

// ---------------------------------------------------------------------------------------------
// Properties

void Deserialize2DContentX30::Visit(const Symbol& name, const Symbol& value)
{
    if (ReadSharedProperty(name, value))
        return;
    if (name == XMLDefinitions::s_anno_id_path)
        m_anno_id_path = value;
    else if (name == XMLDefinitions::s_description)
        m_description = value;
    else if (name == XMLDefinitions::s_title)
        m_title = value;
    else if (name == XMLDefinitions::s_image_filename)
        m_image_filename = value;
    else if (name == XMLDefinitions::s_label_text && m_current_label)
        m_current_label->SetString(value);
}

void Deserialize2DContentX30::Visit(const Symbol& name, const zelk::ImagePtr& value)
{
    if (name == XMLDefinitions::s_image_data)
        m_image_data = value;
}

void Deserialize2DContentX30::Visit(const Symbol& name, const zelk::PointList& value)
{
    if (ReadSharedProperty(name, value))
        return;
    if (name == XMLDefinitions::s_anchor_positions)
        m_anchor_positions = value;
    else if (name == XMLDefinitions::s_border_points)
        m_border_points = value;
    else if (name == XMLDefinitions::s_focus_points)
        m_focus_points = value;
}

void Deserialize2DContentX30::Visit(const Symbol& name, const zelk::SymbolList& value)
{
    ReadSharedProperty(name, value);
}

void Deserialize2DContentX30::Visit(const Symbol& name, const Color& value) { ReadSharedProperty(name, value); }

void Deserialize2DContentX30::Visit(const Symbol& name, const DPoint2D& value)
{
    if (ReadSharedProperty(name, value))
        return;
    if (name == XMLDefinitions::s_callout_position)
        m_callout_position = value;
    else if (name == XMLDefinitions::s_anchor_position)
        m_inset_anchor_position = value;
    else if (name == XMLDefinitions::s_position)
        m_position = value;
    else if (name == XMLDefinitions::s_stamp_extents_min)
        m_stamp_extents_min = value;
    else if (name == XMLDefinitions::s_stamp_extents_max)
        m_stamp_extents_max = value;
    else if (name == XMLDefinitions::s_start)
        m_centerline_start = value;
    else if (name == XMLDefinitions::s_end)
        m_centerline_end = value;
    else if (name == XMLDefinitions::s_label_stick_point && m_current_label)
        m_current_label->SetStickPoint(value);
}

void Deserialize2DContentX30::Visit(const Symbol& name, const DVec3& value) { ReadSharedProperty(name, value); }

void Deserialize2DContentX30::Visit(const Symbol& name, const std::uint8_t& value)
{
    ReadSharedProperty(name, value);
}

void Deserialize2DContentX30::Visit(const Symbol& name, const std::int32_t& value)
{
    if (ReadSharedProperty(name, value))
        return;
    if (name == XMLDefinitions::s_label_align && m_current_label)
        m_current_label->SetStickPointAlignment(value);
}

void Deserialize2DContentX30::Visit(const Symbol& name, const std::uint32_t& value)
{
    if (ReadSharedProperty(name, value))
        return;
    if (name == XMLDefinitions::s_callout_type)
        m_callout_type = value;
    else if (name == XMLDefinitions::s_leader_type)
        m_leader_type = value;
}

void Deserialize2DContentX30::Visit(const Symbol& name, const float& value) { ReadSharedProperty(name, value); }

void Deserialize2DContentX30::Visit(const Symbol& name, const double& value)
{
    if (ReadSharedProperty(name, value))
        return;
    if (name == XMLDefinitions::s_leader_width)
        m_leader_width = value;
}

void Deserialize2DContentX30::Visit(const Symbol& name, const std::uint64_t& value)
{
    ReadSharedProperty(name, value);
}

void Deserialize2DContentX30::Visit(const Symbol& name, const bool& value)
{
    if (ReadSharedProperty(name, value))
        return;
    if (name == XMLDefinitions::s_derived_from_symbol)
        m_derived_from_symbol = value;
    else if (name == XMLDefinitions::s_flip_hor)
        m_flip_hor = value;
    else if (name == XMLDefinitions::s_flip_ver)
        m_flip_ver = value;
    else if (name == XMLDefinitions::s_show_hidden)
        m_show_hidden = value;
    else if (name == XMLDefinitions::s_use_title)
        m_use_title = value;
    else if (name == XMLDefinitions::s_use_description)
        m_use_description = value;
}

} // namespace zelservices::illustration2d
