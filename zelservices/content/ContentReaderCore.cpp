#include <zelservices/content/ContentReaderCore.h>

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/illustration2d/SettingXMLDefinitions.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zelservices::illustration2d {

using zelk::SmartPtr;
using zelk::illustration2d::SettingXMLDefinitions;
namespace k2d = zelk::illustration2d;

ContentReaderCore::ContentReaderCore(const SmartPtr<Scene2D>& scene, const SmartPtr<BaseKernelFactory>& factory,
                                     zelk::AsyncEvent* event)
    : m_scene(scene), m_factory(factory), m_event(event), m_loader(zelloader::Loader::GetLoader())
{
}

SmartPtr<k2d::Document2D> ContentReaderCore::GetDocument() const
{
    return m_scene ? m_scene->GetDocument2D() : SmartPtr<Document2D>();
}

// ---------------------------------------------------------------------------------------------
// Element assembly

namespace {

// The top of the stack when it lies above floor, popped; the default value otherwise.
template <class T> T PopAbove(std::vector<T>& stack, std::size_t floor)
{
    if (stack.size() <= floor)
        return T();
    T value = std::move(stack.back());
    stack.pop_back();
    return value;
}

} // namespace

void ContentReaderCore::OpenElement()
{
    m_saved_child_lists.push_back(std::move(m_child_list));
    m_child_list.clear();
    m_open_marks.push_back({m_element_ids.size(), m_layer_masks.size(), m_instance_ids.size()});
    m_saved_geometry.push_back({std::move(m_points), std::move(m_pending_geom_sources), m_arc_center, m_arc_v1,
                                m_arc_v2, m_arc_start, m_arc_end, std::move(m_current_text)});
    m_points.clear();
    m_pending_geom_sources.clear();
    m_current_text.reset();
    m_arc_center = DPoint2D::BAD;
    m_arc_v1 = DVec2::BAD;
    m_arc_v2 = DVec2::BAD;
    m_arc_start = 0;
    m_arc_end = 0;
}

unsigned ContentReaderCore::PopElementId()
{
    return PopAbove(m_element_ids, m_open_marks.empty() ? 0 : m_open_marks.back().element_ids);
}

std::uint64_t ContentReaderCore::PopLayerMask()
{
    return PopAbove(m_layer_masks, m_open_marks.empty() ? 0 : m_open_marks.back().layer_masks);
}

zelk::Symbol ContentReaderCore::PopInstanceId()
{
    return PopAbove(m_instance_ids, m_open_marks.empty() ? 0 : m_open_marks.back().instance_ids);
}

void ContentReaderCore::SetUpElement(const SmartPtr<Element2D>& element)
{
    const unsigned id = PopElementId();
    const std::uint64_t mask = PopLayerMask();
    if (element) {
        element->ReinstateId(id);
        element->SetLayersMask(mask);
    }
    m_highest_id = std::max(m_highest_id, id);
    AddSettings(element.get());
    AddChildren(element.get());
    AddToGroups(element);
    AddFunctions(element.get());
}

void ContentReaderCore::AppendToParent(const SmartPtr<Element2D>& element)
{
    if (element)
        m_child_list.push_back(element);
}

namespace {

// Takes the children that are about to move elsewhere out of their present parents, one pass
// per parent that loses several: moving them one by one would search and shift the parent's
// children once each (annotation elements, which the scene made under the annotation set, all
// move at once to the set or the root read from the content). When every child came from one
// parent, of which they were all the children in order, answers that parent's list: its
// references, in the children's order.
k2d::Node2D::ChildList DetachMovingChildren(const std::vector<SmartPtr<k2d::Element2D>>& children)
{
    // Mostly the moving children are all the children of one parent, in its order (the
    // annotation elements the scene made under the annotation set): it lets them go at once.
    // Told from the two lists alone, without visiting the children.
    if (k2d::Node2D* parent = children.front() ? children.front()->GetParent() : nullptr;
        parent && parent->GetChildCount() == children.size() &&
        std::equal(children.begin(), children.end(), parent->GetChildren().begin(),
                   [](const SmartPtr<k2d::Element2D>& child, const SmartPtr<k2d::Node2D>& held) {
                       return static_cast<k2d::Node2D*>(child.get()) == held.get();
                   }))
        return parent->TakeChildren();
    k2d::Node2D* only = nullptr;
    std::size_t matched = 0;
    bool inOrder = true;
    for (const SmartPtr<k2d::Element2D>& child : children) {
        k2d::Node2D* parent = child ? child->GetParent() : nullptr;
        if (!parent)
            continue;
        if (!only)
            only = parent;
        if (parent != only || matched == only->GetChildCount() || only->GetChildren()[matched].get() != child.get()) {
            inOrder = false;
            break;
        }
        ++matched;
    }
    if (inOrder && (!only || matched == only->GetChildCount())) {
        if (matched > 1)
            only->RemoveAllChildren();
        return {};
    }
    zelk::FlatHashMap<k2d::Node2D*, std::size_t> moving;
    for (const SmartPtr<k2d::Element2D>& child : children)
        if (child && child->GetParent())
            ++*moving.TryEmplace(child->GetParent(), 0).first;
    zelk::FlatHashMap<const k2d::Node2D*, bool> movers;
    for (const SmartPtr<k2d::Element2D>& child : children)
        if (child && child->GetParent() && *moving.Find(child->GetParent()) > 1)
            movers.TryEmplace(child.get(), true);
    moving.ForEach([&movers](k2d::Node2D* parent, std::size_t count) {
        if (count < 2)
            return;
        // The children stay referenced here and in the child list while the parent lets go.
        const std::span<const SmartPtr<k2d::Node2D>> children = parent->GetChildren();
        const k2d::Node2D::ChildList kept(children.begin(), children.end());
        parent->RemoveAllChildren();
        for (const SmartPtr<k2d::Node2D>& child : kept)
            if (!movers.Contains(child.get()))
                parent->AppendChild(child);
    });
    return {};
}

} // namespace

void ContentReaderCore::AddChildren(Element2D* element)
{
    if (element) {
        k2d::Node2D::ChildList taken;
        if (m_child_list.size() > 1)
            taken = DetachMovingChildren(m_child_list);
        element->ReserveChildren(m_child_list.size());
        // The references move to the element, from the parent the children left or else from
        // the list, and the other one goes while the child is at hand: no later pass walks the
        // children to let go of them.
        for (std::size_t i = 0; i < m_child_list.size(); ++i) {
            if (taken.empty()) {
                element->AppendChild(SmartPtr<k2d::Node2D>(std::move(m_child_list[i])));
            } else {
                element->AppendChild(SmartPtr<k2d::Node2D>(std::move(taken[i])));
                m_child_list[i].reset();
            }
        }
    }
    m_child_list.clear();
    if (!m_saved_child_lists.empty()) {
        m_child_list = std::move(m_saved_child_lists.back());
        m_saved_child_lists.pop_back();
    }
    if (!m_open_marks.empty()) {
        DropAbove(m_open_marks.back());
        m_open_marks.pop_back();
    }
    if (!m_saved_geometry.empty()) {
        SavedGeometry saved = std::move(m_saved_geometry.back());
        m_saved_geometry.pop_back();
        m_points = std::move(saved.points);
        m_pending_geom_sources = std::move(saved.geom_sources);
        m_arc_center = saved.arc_center;
        m_arc_v1 = saved.arc_v1;
        m_arc_v2 = saved.arc_v2;
        m_arc_start = saved.arc_start;
        m_arc_end = saved.arc_end;
        m_current_text = std::move(saved.text);
    }
}

void ContentReaderCore::DropAbove(const OpenMark& mark)
{
    m_element_ids.resize(std::min(m_element_ids.size(), mark.element_ids));
    m_layer_masks.resize(std::min(m_layer_masks.size(), mark.layer_masks));
    m_instance_ids.resize(std::min(m_instance_ids.size(), mark.instance_ids));
}

void ContentReaderCore::AddSettings(Settings2D* target)
{
    if (target) {
        for (const SmartPtr<Setting2D>& setting : m_pending_settings)
            target->AddSetting(setting);
    }
    m_pending_settings.clear();
}

void ContentReaderCore::AddFunctions(Element2D* element)
{
    if (element && _AcceptsFunctions()) {
        for (const Symbol& function : m_pending_functions)
            element->AddFunction(function);
    }
    m_pending_functions.clear();
}

void ContentReaderCore::AddToGroups(const SmartPtr<GroupMember2D>& member)
{
    // Taken first: a hook may read memberships of its own.
    std::vector<unsigned> ids = std::move(m_pending_group_ids);
    m_pending_group_ids.clear();
    if (!member)
        return;
    for (unsigned id : ids) {
        if (SmartPtr<Group2D> group = FindGroup(id))
            group->AddMember(member);
        else
            _GroupNotFound(id, member);
    }
}

void ContentReaderCore::_GroupNotFound(unsigned, const SmartPtr<GroupMember2D>&) {}

void ContentReaderCore::_GroupIdRead(unsigned, const SmartPtr<Group2D>&) {}

// ---------------------------------------------------------------------------------------------
// Shared properties

bool ContentReaderCore::ReadSharedProperty(const Symbol& name, const Symbol& value)
{
    if (name == XMLDefinitions::s_geom_data_id) {
        m_geom_source_id = value;
    } else if (name == XMLDefinitions::s_instance_id) {
        m_instance_ids.push_back(value);
    } else if (name == XMLDefinitions::s_welded_id_list_entry) {
        if (!m_open_instances.empty())
            m_open_instances.back().welded.insert(value);
    } else if (name == XMLDefinitions::s_text_str) {
        if (m_current_text)
            m_current_text->SetString(value);
    } else if (name == SettingXMLDefinitions::s_setting2d_value) {
        ReadSettingValue(value);
    } else {
        return false;
    }
    return true;
}

bool ContentReaderCore::ReadSharedProperty(const Symbol& name, const std::vector<DPoint2D>& value)
{
    if (name != XMLDefinitions::s_points)
        return false;
    m_points.assign(value.begin(), value.end());
    return true;
}

bool ContentReaderCore::ReadSharedProperty(const Symbol& name, const std::vector<Symbol>& value)
{
    if (name != XMLDefinitions::s_functions)
        return false;
    m_pending_functions.insert(m_pending_functions.end(), value.begin(), value.end());
    return true;
}

bool ContentReaderCore::ReadSharedProperty(const Symbol& name, const DPoint2D& value)
{
    if (name == XMLDefinitions::s_center) {
        m_arc_center = value;
    } else if (name == XMLDefinitions::s_text_pos) {
        if (m_current_text)
            m_current_text->SetPosition(value);
    } else if (name == XMLDefinitions::s_text_bbox_min) {
        m_points.insert(m_points.begin(), value);
    } else if (name == XMLDefinitions::s_text_bbox_max) {
        m_points.push_back(value);
    } else {
        return false;
    }
    return true;
}

bool ContentReaderCore::ReadSharedProperty(const Symbol& name, const DVec3& value)
{
    if (name == XMLDefinitions::s_v1) {
        m_arc_v1 = DVec2(value.x, value.y);
    } else if (name == XMLDefinitions::s_v2) {
        m_arc_v2 = DVec2(value.x, value.y);
    } else if (name == XMLDefinitions::s_instance_extents_min || name == XMLDefinitions::s_instance_extents_max) {
        if (m_open_instances.empty() || !std::isfinite(value.x) || !std::isfinite(value.y) || !std::isfinite(value.z))
            return true;
        OpenInstance& open = m_open_instances.back();
        const bool min = name == XMLDefinitions::s_instance_extents_min;
        (min ? open.extents_min : open.extents_max) = value;
        (min ? open.extents_min_read : open.extents_max_read) = true;
    } else {
        return false;
    }
    return true;
}

bool ContentReaderCore::ReadSharedProperty(const Symbol& name, double value)
{
    if (name == XMLDefinitions::s_start)
        m_arc_start = value;
    else if (name == XMLDefinitions::s_end)
        m_arc_end = value;
    else if (name == SettingXMLDefinitions::s_setting2d_value)
        ReadSettingValue(value);
    else
        return false;
    return true;
}

bool ContentReaderCore::ReadSharedProperty(const Symbol& name, std::uint32_t value)
{
    if (name == XMLDefinitions::s_element_id) {
        m_element_ids.push_back(value);
    } else if (name == XMLDefinitions::s_group_member_id) {
        m_pending_group_ids.push_back(value);
    } else if (name == XMLDefinitions::s_geom_data_type) {
        m_geom_source_type = value;
    } else if (name == XMLDefinitions::s_group_id) {
        if (!m_group_stack.empty()) {
            const SmartPtr<Group2D>& group = m_group_stack.back();
            m_groups_by_id.Assign(value, group);
            _GroupIdRead(value, group);
        }
    } else if (name == SettingXMLDefinitions::s_setting2d_key) {
        m_setting_key = value;
    } else if (name == SettingXMLDefinitions::s_setting2d_level) {
        m_setting_level = value;
    } else if (name == SettingXMLDefinitions::s_setting2d_value) {
        ReadSettingValue(value);
    } else {
        return false;
    }
    return true;
}

bool ContentReaderCore::ReadSharedProperty(const Symbol& name, std::uint64_t value)
{
    if (name == XMLDefinitions::s_layers_mask)
        m_layer_masks.push_back(value);
    else if (name == SettingXMLDefinitions::s_setting2d_value)
        ReadSettingValue(value);
    else
        return false;
    return true;
}

bool ContentReaderCore::ReadSharedProperty(const Symbol& name, bool value)
{
    if (name == SettingXMLDefinitions::s_setting2d_inheritable)
        m_setting_inheritable = value;
    else if (name == SettingXMLDefinitions::s_setting2d_value)
        ReadSettingValue(value);
    else
        return false;
    return true;
}

bool ContentReaderCore::ReadSharedProperty(const Symbol& name, std::int32_t value)
{
    if (name != SettingXMLDefinitions::s_setting2d_value)
        return false;
    ReadSettingValue(value);
    return true;
}

bool ContentReaderCore::ReadSharedProperty(const Symbol& name, float value)
{
    if (name != SettingXMLDefinitions::s_setting2d_value)
        return false;
    ReadSettingValue(value);
    return true;
}

bool ContentReaderCore::ReadSharedProperty(const Symbol& name, const Color& value)
{
    if (name != SettingXMLDefinitions::s_setting2d_value)
        return false;
    ReadSettingValue(value);
    return true;
}

bool ContentReaderCore::ReadSharedProperty(const Symbol& name, std::uint8_t value)
{
    if (name != SettingXMLDefinitions::s_setting2d_value)
        return false;
    ReadSettingValue(value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Shared node ends

void ContentReaderCore::EndPolyline()
{
    SmartPtr<k2d::Polyline2D> polyline = m_factory ? m_factory->CreatePolyline2D() : nullptr;
    if (polyline) {
        polyline->TakePoints(std::move(m_points));
        if (!m_pending_geom_sources.empty())
            polyline->SetGeomSourceData(m_pending_geom_sources);
    }
    m_points = {};
    m_pending_geom_sources.clear();
    SetUpElement(polyline);
    AppendToParent(polyline);
}

void ContentReaderCore::EndBezierPath()
{
    SmartPtr<k2d::BezierPath2D> path = m_factory ? m_factory->CreateBezierPath2D() : nullptr;
    if (path) {
        path->TakePoints(std::move(m_points));
        path->SetGeomSourceData(m_pending_geom_sources);
    }
    m_points = {};
    m_pending_geom_sources.clear();
    SetUpElement(path);
    AppendToParent(path);
}

void ContentReaderCore::EndArc()
{
    SmartPtr<k2d::EllipticalArc2D> arc = m_factory ? m_factory->CreateEllipticalArc2D() : nullptr;
    if (arc) {
        // The style is not stored; an open arc draws only the curve the content describes.
        arc->SetArc(m_arc_center, m_arc_v1, m_arc_v2, m_arc_start, m_arc_end,
                    k2d::EllipticalArc2D::DrawingStyle::Open);
        arc->SetGeomSourceData(m_pending_geom_sources);
    }
    m_arc_center = DPoint2D::BAD;
    m_arc_v1 = DVec2::BAD;
    m_arc_v2 = DVec2::BAD;
    m_arc_start = 0;
    m_arc_end = 0;
    m_pending_geom_sources.clear();
    SetUpElement(arc);
    AppendToParent(arc);
}

void ContentReaderCore::EndText()
{
    SmartPtr<Text2D> text = std::move(m_current_text);
    m_current_text.reset();
    if (text && m_points.size() == 2) {
        // The minimum corner is the first. A text without extents was written with the corners of
        // an empty box, minimum above maximum: it stays empty instead of spanning everything.
        zelk::DBox2D extents;
        extents.min = m_points[0];
        extents.max = m_points[1];
        text->SetPrecalcExtents(extents);
    }
    m_points.clear();
    SetUpElement(text);
    AppendToParent(text);
}

void ContentReaderCore::EndSbomInstance()
{
    const Symbol id = PopInstanceId();
    SmartPtr<zelk::illustration::SbomInstance> found = FindSbomInstance(id);
    SmartPtr<k2d::SbomInstance2D> instance = m_factory ? m_factory->CreateSbomInstance2D(found) : nullptr;
    // An instance the bill of material does not know keeps its stored id, which would
    // otherwise be lost when the figure is written again.
    if (instance && !found)
        instance->SetStoredIDPath(id);
    SetUpElement(instance);
    AppendToParent(instance);
    if (!m_open_instances.empty()) {
        const OpenInstance& open = m_open_instances.back();
        if (instance) {
            for (const Symbol& path : open.welded)
                instance->AddWeldedIDPath(path);
            // Both corners or none: half a box places nothing.
            if (open.extents_min_read && open.extents_max_read)
                instance->SetModelExtents({open.extents_min.x, open.extents_min.y, open.extents_min.z},
                                          {open.extents_max.x, open.extents_max.y, open.extents_max.z});
        }
        m_open_instances.pop_back();
    }
}

void ContentReaderCore::EndAnnoSet()
{
    SmartPtr<k2d::AnnoSet2D> annoSet;
    if (SmartPtr<Document2D> document = GetDocument()) {
        if (const SmartPtr<k2d::Root2D>& root = document->GetTree())
            annoSet = zelk::DynamicPointerCast<k2d::AnnoSet2D>(root->GetUniqueChild(Element2D::AnnoSetTypeBit, false));
    }
    // A document whose annotation set was taken out of its tree gets a new one, so that the
    // annotations read below it are not lost.
    if (!annoSet && m_factory)
        annoSet = m_factory->CreateAnnoSet2D();
    SetUpElement(annoSet);
    AppendToParent(annoSet);
}

void ContentReaderCore::EndGeomSourceEntry()
{
    m_pending_geom_sources.emplace_back(m_geom_source_type, m_geom_source_id);
}

void ContentReaderCore::EndSetting()
{
    // A node without a value of its own reuses the last one read, which was accepted for the key
    // current then; a setting never holds a value of another type than its key's.
    SmartPtr<BaseSettingValue2D> value = m_setting_value;
    if (value && value->GetValueKeyType() != BaseSettingValue2D::GetKeyType(m_setting_key))
        value.reset();
    m_pending_settings.push_back(
        Setting2D::CreateSetting2D(m_setting_key, value, m_setting_level, m_setting_inheritable));
    m_setting_inheritable = true;
}

// ---------------------------------------------------------------------------------------------
// Groups and instances

void ContentReaderCore::StartGroup()
{
    SmartPtr<Group2D> parent = m_group_stack.empty() ? SmartPtr<Group2D>() : m_group_stack.back();
    SmartPtr<Group2D> group = m_factory ? m_factory->CreateGroup2D(parent) : nullptr;
    // Without a factory the node still needs a stack entry for its end to take.
    if (!group)
        group = zelk::MakeSmart<Group2D>();
    m_group_stack.push_back(group);
    m_group_marks.push_back({m_element_ids.size(), m_layer_masks.size(), m_instance_ids.size()});
}

SmartPtr<k2d::Group2D> ContentReaderCore::PopGroup()
{
    if (m_group_stack.empty())
        return nullptr;
    SmartPtr<Group2D> group = std::move(m_group_stack.back());
    m_group_stack.pop_back();
    if (!m_group_marks.empty()) {
        DropAbove(m_group_marks.back());
        m_group_marks.pop_back();
    }
    AddSettings(group.get());
    return group;
}

void ContentReaderCore::AdoptGroupContainer(const SmartPtr<Group2D>& readContainer)
{
    SmartPtr<Document2D> document = GetDocument();
    if (!readContainer || !document || !document->GetGroups())
        return;
    // The groups leave the read form before they join, so that none is ever owned by both;
    // anything else in it stays there.
    const SmartPtr<Group2D>& container = document->GetGroups();
    for (const SmartPtr<GroupMember2D>& member : readContainer->TakeMembers()) {
        if (!member->AsGroup() || !container->AddMember(member))
            readContainer->AddMember(member);
    }
}

SmartPtr<k2d::Group2D> ContentReaderCore::FindGroup(unsigned id) const
{
    return m_groups_by_id.Find(id);
}

void ContentReaderCore::GroupsById::Assign(unsigned id, const SmartPtr<Group2D>& group)
{
    ++m_assigned;
    // Four slots per group read, and a start: dense numbering with holes stays in the array,
    // while a few huge ids cannot make it large.
    if (id < 4 * m_assigned + 1024) {
        if (id >= m_dense.size())
            m_dense.resize(std::max<std::size_t>(id + 1, 2 * m_dense.size()));
        m_dense[id] = group;
        if (!m_sparse.empty())
            m_sparse.Erase(id);
        return;
    }
    m_sparse.Assign(id, group);
    if (id < m_dense.size())
        m_dense[id].reset();
}

SmartPtr<k2d::Group2D> ContentReaderCore::GroupsById::Find(unsigned id) const
{
    if (id < m_dense.size() && m_dense[id])
        return m_dense[id];
    const SmartPtr<Group2D>* found = m_sparse.Find(id);
    return found ? *found : SmartPtr<Group2D>();
}

void ContentReaderCore::GroupsById::Clear()
{
    m_dense = {};
    m_sparse.clear();
    m_assigned = 0;
}

SmartPtr<zelk::illustration::SbomInstance> ContentReaderCore::FindSbomInstance(const Symbol& id) const
{
    if (!m_scene || !m_scene->GetSbomTree())
        return nullptr;
    return m_scene->GetSbomTree()->FindInstance(id);
}

} // namespace zelservices::illustration2d
