// Serialize2DContent: writes a scene's groups and element tree as figure content, node by node as the
// kernel's walk visits them.
#include <zelservices/content/Serialize2DContent.h>

#include <zelservices/content/ElementIdentity.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/services/Image.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>

#include <cstdint>

namespace zelservices::illustration2d {

using zelk::DBox2D;
using zelk::DPoint2D;
using zelk::DVec3;
using zelk::SerializedContentElement;
using zelk::SmartPtr;
using zelk::Symbol;
using zelk::SymbolList;
using zelk::illustration2d::AnnoSet2D;
using zelk::illustration2d::Annotation2D;
using zelk::illustration2d::Annotation2DX30;
using zelk::illustration2d::BezierPath2D;
using zelk::illustration2d::Callout2D;
using zelk::illustration2d::Caption2D;
using zelk::illustration2d::Centerline2D;
using zelk::illustration2d::Document2D;
using zelk::illustration2d::Element2D;
using zelk::illustration2d::EllipticalArc2D;
using zelk::illustration2d::Figure2DContentVersion;
using zelk::illustration2d::GroupMember2D;
using zelk::illustration2d::Inset2D;
using zelk::illustration2d::Label2D;
using zelk::illustration2d::PageBorder2D;
using zelk::illustration2d::Polyline2D;
using zelk::illustration2d::Root2D;
using zelk::illustration2d::SbomInstance2D;
using zelk::illustration2d::Settings2D;
using zelk::illustration2d::Stamp2D;
using zelk::illustration2d::Symbol2D;
using zelk::illustration2d::Text2D;
using X = XMLDefinitions;

// With createTop false no node is opened here, and _StartVisit refuses every node for as long as
// m_current is null.
Serialize2DContent::Serialize2DContent(bool createTop)
    : BaseNodeVisitor(true, true, false), m_create_top(createTop)
{
    // This must come before the top node is made, because the version property below is read back
    // from the same static value. That value is shared by all serializers, so making one in this
    // mode changes the version that the others report from then on.
    if (zelk::illustration2d::X30Annotations()) {
        s_current_content_version.store(Figure2DContentVersion::X30, std::memory_order_relaxed);
        m_visit_annotation_content = true;
    }
    if (m_create_top) {
        m_top = SerializedContentElement::CreateTopElement(X::s_populated_content);
        m_top->AddProperty(X::s_content_version, static_cast<std::int32_t>(GetCurrentContentVersion()));
        m_current = m_top;
    }
}

Serialize2DContent::Serialize2DContent(const Serialize2DContent& other) = default;
Serialize2DContent& Serialize2DContent::operator=(const Serialize2DContent& other) = default;
Serialize2DContent::~Serialize2DContent() = default;

// The relaxed load gives a whole value when threads overlap, but it orders no other memory; do not
// use it to tell that other data is ready.
Figure2DContentVersion Serialize2DContent::GetCurrentContentVersion()
{
    return s_current_content_version.load(std::memory_order_relaxed);
}

// Ends the top node, which _EndVisit leaves open, and hands it to the caller. Without a top, or on
// a second call, the result is null. The group table is emptied but m_group_counter is kept, so
// groups met later get ids that were not used before.
SmartPtr<SerializedContentElement> Serialize2DContent::TakeContent()
{
    if (m_top)
        m_top->EndContent();
    SmartPtr<SerializedContentElement> top = std::move(m_top);
    m_top.reset();
    m_groups.clear();
    return top;
}

// Leaves id and written untouched when the group is unknown. A group that has only been named as
// an owner is found with written false; it turns true once the group's own node is opened.
bool Serialize2DContent::LookupGroup(const SmartPtr<Group2D>& group, unsigned& id, bool& written) const
{
    auto found = m_groups.find(group);
    if (found == m_groups.end())
        return false;
    id = found->second.first;
    written = found->second.second;
    return true;
}

// ---- opening and closing nodes ----

bool Serialize2DContent::_StartVisit(const Symbol& name)
{
    // Every Visit that opens a node relies on this answer: after false, m_current may be null and
    // must not be used.
    if (!m_current)
        return false;
    // The stack holds plain pointers and owns nothing, so the enclosing nodes must be kept alive
    // by the tree they belong to. Each push here is matched by one pop in _EndVisit.
    m_parents.push_back(m_current.get());
    m_current = SmartPtr<SerializedContentElement>(m_current->StartContent(name));
    return true;
}

// Adds what is common to all nodes, then closes the current one and returns to its parent. With a
// polyline open inside a root, m_current goes from the polyline back to the root and the stack
// shrinks by one. The properties have to be added before EndContent, while the node is still
// current.
void Serialize2DContent::_EndVisit(const SmartPtr<Settings2D>& node)
{
    // Only a node opened by _StartVisit is closed: the top node stays open until TakeContent.
    if (!m_current || m_parents.empty())
        return;
    // Groups and other nodes that are not an Element2D fail this cast and get their settings only,
    // without id, layers mask or functions.
    if (SmartPtr<Element2D> element = zelk::DynamicPointerCast<Element2D>(node)) {
        m_current->AddProperty(X::s_element_id, static_cast<std::uint32_t>(element->GetId()));
        m_current->AddProperty(X::s_layers_mask, static_cast<std::uint64_t>(element->GetLayersMask()));
        SerializeFunctions(element);
    }
    SerializeSettings(node);
    m_current->EndContent();
    m_current = SmartPtr<SerializedContentElement>(m_parents.back());
    m_parents.pop_back();
}

// Each setting writes itself into the open node, in the order the node keeps them; null entries
// are skipped.
void Serialize2DContent::SerializeSettings(const SmartPtr<Settings2D>& node)
{
    if (!node || !m_current)
        return;
    for (auto it = node->BeginSetting(); it != node->EndSetting(); ++it) {
        if (*it)
            (*it)->Serialize(m_current.get());
    }
}

// An element without functions gets no property at all, rather than an empty list.
void Serialize2DContent::SerializeFunctions(const SmartPtr<Element2D>& element)
{
    if (!element || !m_current || element->GetFunctions().empty())
        return;
    m_current->AddProperty(X::s_functions, SymbolList(element->GetFunctions()));
}

void Serialize2DContent::_EndVisitWithGroups(const SmartPtr<Element2D>& element)
{
    // With no node open, m_current can be the top node, and the owner ids would be added to that;
    // _EndVisit makes the same check, but only after the ids are written.
    if (m_parents.empty())
        return;
    // Owner ids go first because _EndVisit closes the node they belong to.
    _AddToGroups(element);
    _EndVisit(element);
}

// The Visit methods for lines, arcs and text open no node for an element of this class. Closing
// one here would end the enclosing node instead, and everything after it would land one level too
// high.
void Serialize2DContent::_EndVisitUnlessTemporary(const SmartPtr<Element2D>& element)
{
    if (element && element->HasClassName(Element2D::TemporaryClassName))
        return;
    _EndVisitWithGroups(element);
}

// ---- groups ----

void Serialize2DContent::_AddToGroups(const SmartPtr<GroupMember2D>& member)
{
    if (!member || !m_current)
        return;
    // Adds one property per owner, so a member of two groups carries two ids and a member of none
    // carries nothing.
    for (auto it = member->BeginOwner(); it != member->EndOwner(); ++it) {
        if (*it)
            m_current->AddProperty(X::s_group_member_id,
                                   static_cast<std::uint32_t>(FindGroupIndex(SmartPtr<Group2D>(*it))));
    }
}

// Gives a group its id the first time it is named, even if its own node has not been written yet.
// If the counter stands at 3, a new group gets 4 and is stored as not written; later calls for the
// same group return 4 again.
unsigned Serialize2DContent::FindGroupIndex(const SmartPtr<Group2D>& group)
{
    auto found = m_groups.find(group);
    if (found != m_groups.end())
        return found->second.first;
    ++m_group_counter;
    m_groups.emplace(group, GroupEntry(m_group_counter, false));
    return m_group_counter;
}

bool Serialize2DContent::Visit(const SmartPtr<Group2D>& node)
{
    if (!node || !_StartVisit(X::s_group))
        return false;
    // A group already named as an owner keeps the id given then and is only marked as written, so
    // the ids stored in members still match this node. A group seen for the first time takes the
    // next id.
    auto found = m_groups.find(node);
    if (found == m_groups.end()) {
        ++m_group_counter;
        found = m_groups.emplace(node, GroupEntry(m_group_counter, true)).first;
    } else {
        found->second.second = true;
    }
    m_current->AddProperty(X::s_group_id, static_cast<std::uint32_t>(found->second.first));
    // Called inside the kernel's walk, each Accept is queued and walked before this group's
    // EndVisit, so the member groups become nested "group" nodes without deepening the stack.
    for (auto it = node->BeginMember(); it != node->EndMember(); ++it) {
        SmartPtr<Group2D> memberGroup = zelk::DynamicPointerCast<Group2D>(*it);
        if (memberGroup)
            memberGroup->Accept(*this);
    }
    // False keeps the walk from entering the members by itself. Members that are not groups are
    // left out here; they name their groups from their own nodes through _AddToGroups.
    return false;
}

void Serialize2DContent::EndVisit(const SmartPtr<Group2D>& node)
{
    _EndVisit(node);
}

// ---- document and structure ----

bool Serialize2DContent::Visit(const SmartPtr<Document2D>& node)
{
    if (!node)
        return false;
    // The container first, so that every group reachable from it has its id before any element
    // names it as an owner.
    if (const SmartPtr<Group2D>& groups = node->GetGroups())
        groups->Accept(*this);
    if (const SmartPtr<Root2D>& tree = node->GetTree())
        tree->Accept(*this);
    // Both parts have been passed on above, so the walk must not enter them a second time. The
    // document opens no node of its own: groups and root become children of the node that is
    // current now.
    return false;
}

bool Serialize2DContent::Visit(const SmartPtr<Root2D>& node)
{
    (void)node;
    return _StartVisit(X::s_root);
}

void Serialize2DContent::EndVisit(const SmartPtr<Root2D>& node)
{
    _EndVisitWithGroups(node);
}

bool Serialize2DContent::Visit(const SmartPtr<AnnoSet2D>& node)
{
    (void)node;
    // The node stays open while the walk visits what lies beneath, so child nodes nest in it until
    // the matching EndVisit.
    return _StartVisit(X::s_anno_set);
}

void Serialize2DContent::EndVisit(const SmartPtr<AnnoSet2D>& node)
{
    // Closes without owner ids, unlike the root and most elements.
    _EndVisit(node);
}

bool Serialize2DContent::Visit(const SmartPtr<Caption2D>& node)
{
    (void)node;
    // No node is opened and nothing is added, so a caption leaves no trace in the content; page
    // borders are treated the same way.
    return false;
}

bool Serialize2DContent::Visit(const SmartPtr<PageBorder2D>& node)
{
    (void)node;
    return false;
}

// ---- geometry ----

void Serialize2DContent::SerializeGeomSources(const Element2D& element)
{
    // Callers must have opened a node first, since m_current is used unchecked. The entries are
    // opened and ended directly, without the parent stack, so m_current stays on the element.
    // Equal neighbours each get their own node here, unlike in the tree form of an identity
    // record.
    for (const zelhlr::GeomSourceData& source : element.GetGeomSourceData()) {
        SerializedContentElement* entry = m_current->StartContent(X::s_geom_source_data_entry);
        entry->AddProperty(X::s_geom_data_type, static_cast<std::uint32_t>(source.GetType()));
        entry->AddProperty(X::s_geom_data_id, source.GetID());
        entry->EndContent();
    }
}

bool Serialize2DContent::Visit(const SmartPtr<Polyline2D>& node)
{
    // The order of the tests matters: null is ruled out before the class name is read, and
    // _StartVisit comes last because it opens a node that only a matching EndVisit closes. The
    // other geometry visits follow the same pattern.
    if (!node || node->HasClassName(Element2D::TemporaryClassName) || !_StartVisit(X::s_polyline))
        return false;
    m_current->AddProperty(X::s_points, zelk::PointList(node->GetPoints().begin(), node->GetPoints().end()));
    SerializeGeomSources(*node);
    return true;
}

void Serialize2DContent::EndVisit(const SmartPtr<Polyline2D>& node)
{
    _EndVisitUnlessTemporary(node);
}

bool Serialize2DContent::Visit(const SmartPtr<BezierPath2D>& node)
{
    if (!node || node->HasClassName(Element2D::TemporaryClassName) || !_StartVisit(X::s_bezier_path))
        return false;
    // The points are stored under the same property as a polyline's, so only the node name tells a
    // reader that they belong to a path.
    m_current->AddProperty(X::s_points, zelk::PointList(node->GetPoints().begin(), node->GetPoints().end()));
    SerializeGeomSources(*node);
    return true;
}

void Serialize2DContent::EndVisit(const SmartPtr<BezierPath2D>& node)
{
    _EndVisitUnlessTemporary(node);
}

bool Serialize2DContent::Visit(const SmartPtr<EllipticalArc2D>& node)
{
    if (!node || node->HasClassName(Element2D::TemporaryClassName) || !_StartVisit(X::s_arc))
        return false;
    const EllipticalArc2D::Arc& arc = node->GetArc();
    m_current->AddProperty(X::s_center, arc.center);
    // The axes are flat but are stored as three-component vectors with z 0: an axis of (2, 1) is
    // written as (2, 1, 0). Center, start and end are stored just as the arc holds them.
    m_current->AddProperty(X::s_v1, DVec3(arc.axis1.x, arc.axis1.y, 0));
    m_current->AddProperty(X::s_v2, DVec3(arc.axis2.x, arc.axis2.y, 0));
    m_current->AddProperty(X::s_start, arc.start);
    m_current->AddProperty(X::s_end, arc.end);
    SerializeGeomSources(*node);
    return true;
}

void Serialize2DContent::EndVisit(const SmartPtr<EllipticalArc2D>& node)
{
    _EndVisitUnlessTemporary(node);
}

bool Serialize2DContent::Visit(const SmartPtr<Text2D>& node)
{
    if (!node || node->HasClassName(Element2D::TemporaryClassName) || !_StartVisit(X::s_text))
        return false;
    m_current->AddProperty(X::s_text_pos, node->GetPosition());
    m_current->AddProperty(X::s_text_str, node->GetString());
    // In X30 mode the two alignments are left out, so a reader of that content cannot count on
    // finding them.
    if (!zelk::illustration2d::X30Annotations()) {
        m_current->AddProperty(X::s_text_halign, static_cast<std::int32_t>(node->GetHorizontalAlign()));
        m_current->AddProperty(X::s_text_valign, static_cast<std::int32_t>(node->GetVerticalAlign()));
    }
    const DBox2D extents = node->GetExtents();
    m_current->AddProperty(X::s_text_bbox_min, extents.min);
    m_current->AddProperty(X::s_text_bbox_max, extents.max);
    return true;
}

void Serialize2DContent::EndVisit(const SmartPtr<Text2D>& node)
{
    _EndVisitUnlessTemporary(node);
}

// ---- annotations ----

bool Serialize2DContent::Visit(const SmartPtr<Annotation2D>& node)
{
    if (!node || !_StartVisit(X::s_annotation))
        return false;
    // The annotation adds its own data straight into the open node. Without one the node is still
    // written, with only what _EndVisitWithGroups adds.
    if (const SmartPtr<zelk::Annotation>& annotation = node->GetAnnotation())
        annotation->Serialize(m_current.get());
    return true;
}

void Serialize2DContent::EndVisit(const SmartPtr<Annotation2D>& node)
{
    _EndVisitWithGroups(node);
}

void Serialize2DContent::SerializeAssociatedElements(const SmartPtr<Annotation2DX30>& annotation)
{
    if (!annotation || !m_current)
        return;
    // With an empty list no node is written. A list that holds only null elements still gets one,
    // with no identity in it.
    const std::vector<SmartPtr<Element2D>>& elements = annotation->GetAssociatedElements();
    if (elements.empty())
        return;
    SerializedContentElement* associated = m_current->StartContent(X::s_associated_elements);
    for (const SmartPtr<Element2D>& element : elements) {
        if (!element)
            continue;
        // Made afresh for each element, so nothing from the previous element can carry over into a
        // field that FillIdentity does not set.
        ElementIdentity identity;
        element->FillIdentity(identity);
        identity.Serialize(associated);
    }
    associated->EndContent();
}

bool Serialize2DContent::Visit(const SmartPtr<Callout2D>& node)
{
    if (!node || !_StartVisit(X::s_callout))
        return false;
    m_current->AddProperty(X::s_callout_position, node->GetPosition());
    m_current->AddProperty(X::s_anchor_positions, zelk::PointList(node->GetAnchorPositions()));
    m_current->AddProperty(X::s_anno_id_path, node->GetIDPath());
    m_current->AddProperty(X::s_callout_type, static_cast<std::uint32_t>(node->GetCalloutType()));
    // Adds its node inside the callout's and ends it again, so m_current is still the callout when
    // the walk goes on.
    SerializeAssociatedElements(node);
    return true;
}

void Serialize2DContent::EndVisit(const SmartPtr<Callout2D>& node)
{
    _EndVisitWithGroups(node);
}

bool Serialize2DContent::Visit(const SmartPtr<Centerline2D>& node)
{
    // The node name comes from the object instead of a fixed definition, so the null test has to
    // come first; labels do the same.
    if (!node || !_StartVisit(node->GetTypeName()))
        return false;
    // Only x and y of the two ends are kept.
    m_current->AddProperty(X::s_start, DPoint2D(node->GetStart().x, node->GetStart().y));
    m_current->AddProperty(X::s_end, DPoint2D(node->GetEnd().x, node->GetEnd().y));
    m_current->AddProperty(X::s_show_hidden, node->GetShowHiddenAsDashed());
    m_current->AddProperty(X::s_anno_id_path, node->GetIDPath());
    SerializeAssociatedElements(node);
    return true;
}

void Serialize2DContent::EndVisit(const SmartPtr<Centerline2D>& node)
{
    _EndVisitWithGroups(node);
}

bool Serialize2DContent::Visit(const SmartPtr<Label2D>& node)
{
    if (!node || !_StartVisit(node->GetTypeName()))
        return false;
    m_current->AddProperty(X::s_label_stick_point, node->GetStickPoint());
    m_current->AddProperty(X::s_label_align, static_cast<std::int32_t>(node->GetStickPointAlignment()));
    m_current->AddProperty(X::s_label_text, node->GetString());
    return true;
}

void Serialize2DContent::EndVisit(const SmartPtr<Label2D>& node)
{
    _EndVisitWithGroups(node);
}

bool Serialize2DContent::Visit(const SmartPtr<Inset2D>& node)
{
    if (!node || !_StartVisit(X::s_inset))
        return false;
    m_current->AddProperty(X::s_position, node->GetPosition());
    m_current->AddProperty(X::s_anchor_position, node->GetAnchorPosition());
    m_current->AddProperty(X::s_border_points, zelk::PointList(node->GetBorder()));
    m_current->AddProperty(X::s_focus_points, zelk::PointList(node->GetFocus()));
    m_current->AddProperty(X::s_leader_type, static_cast<std::uint32_t>(node->GetLeaderType()));
    m_current->AddProperty(X::s_leader_width, node->GetLeaderWidth());
    m_current->AddProperty(X::s_anno_id_path, node->GetIDPath());
    return true;
}

void Serialize2DContent::EndVisit(const SmartPtr<Inset2D>& node)
{
    // Closes without owner ids, so an inset's node does not name the groups it belongs to.
    _EndVisit(node);
}

bool Serialize2DContent::Visit(const SmartPtr<Symbol2D>& node)
{
    if (!node || !_StartVisit(X::s_symbol))
        return false;
    m_current->AddProperty(X::s_position, node->GetPosition());
    m_current->AddProperty(X::s_anno_id_path, node->GetIDPath());
    m_current->AddProperty(X::s_title, node->GetTitle());
    m_current->AddProperty(X::s_description, node->GetDescription());
    m_current->AddProperty(X::s_use_title, node->GetUseTitle());
    m_current->AddProperty(X::s_use_description, node->GetUseDescription());
    return true;
}

void Serialize2DContent::EndVisit(const SmartPtr<Symbol2D>& node)
{
    _EndVisitWithGroups(node);
}

bool Serialize2DContent::Visit(const SmartPtr<Stamp2D>& node)
{
    if (!node || !_StartVisit(X::s_stamp_2d))
        return false;
    const DBox2D& extents = node->GetStampExtents();
    m_current->AddProperty(X::s_stamp_extents_min, extents.min);
    m_current->AddProperty(X::s_stamp_extents_max, extents.max);
    m_current->AddProperty(X::s_image_filename, node->GetImageFilename());
    // An image object that holds no data is written as no image, so that a reader loads the
    // image from its file name instead of installing an empty one.
    if (const SmartPtr<zelk::Image>& image = node->GetImage()) {
        // The file name is written in either case; the data is added only when the image has some.
        if (image->GetImageData())
            m_current->AddProperty(X::s_image_data, image->GetImageData());
    }
    m_current->AddProperty(X::s_flip_hor, node->GetHorFlip());
    m_current->AddProperty(X::s_flip_ver, node->GetVerFlip());
    m_current->AddProperty(X::s_anno_id_path, node->GetIDPath());
    m_current->AddProperty(X::s_derived_from_symbol, node->GetDerivedFromSymbol());
    m_current->AddProperty(X::s_title, node->GetTitle());
    m_current->AddProperty(X::s_description, node->GetDescription());
    m_current->AddProperty(X::s_use_title, node->GetUseTitle());
    m_current->AddProperty(X::s_use_description, node->GetUseDescription());
    return true;
}

void Serialize2DContent::EndVisit(const SmartPtr<Stamp2D>& node)
{
    _EndVisitWithGroups(node);
}

// ---- bill of material ----

bool Serialize2DContent::Visit(const SmartPtr<SbomInstance2D>& node)
{
    if (!node || !_StartVisit(X::s_sbom_instance))
        return false;
    m_current->AddProperty(X::s_instance_id, node->GetIDPath());
    // One property per welded path, all under the same name and in list order; with no welded
    // paths, none is added.
    for (const Symbol& welded : node->GetWeldedIDPaths())
        m_current->AddProperty(X::s_welded_id_list_entry, welded);
    // Written only when recorded, so that content without them reads as before.
    zelk::DPoint3D min, max;
    // The corners are filled through the arguments and used only when the call answers true, so
    // either both properties are written or neither.
    if (node->GetModelExtents(min, max)) {
        m_current->AddProperty(X::s_instance_extents_min, DVec3(min.x, min.y, min.z));
        m_current->AddProperty(X::s_instance_extents_max, DVec3(max.x, max.y, max.z));
    }
    return true;
}

void Serialize2DContent::EndVisit(const SmartPtr<SbomInstance2D>& node)
{
    // Runs after everything below the instance has been walked, so the owner ids, element id and
    // settings follow the nested nodes in the order of writing.
    _EndVisitWithGroups(node);
}

} // namespace zelservices::illustration2d
