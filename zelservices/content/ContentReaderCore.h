// ContentReaderCore: the state and operations that the readers of stored figure content share:
// child lists of the open elements, the element trailer, settings, geometry sources, texts,
// bill-of-material instances, groups, and the element ends both layouts read alike.
#pragma once

#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/services/FlatHashMap.h>
#include <zelservices/platform/services/GeomSourceData.h>
#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/services/Loader.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/illustration2d/Settings2D.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace zelservices::illustration2d {

// The base of the figure content readers. It keeps per-node values on stacks and builds each
// element when its node ends. An element takes only values pushed while its node was open (its
// own, whether written before or after its children), so one that lacks a value gets the default
// (id 0, mask 0, empty instance id) instead of an enclosing element's, and values left by nodes
// that take none go with the element around them. A reader derives from it, answers its own
// node starts and ends and calls the operations here for what both layouts share.
class ContentReaderCore : public zelk::SerializedContentVisitor {
public:
    using SerializedContentVisitor::Visit;

    // The visit of the whole content has ended (the front calls it when the top node ends).
    // Content that held no root has not completed the caller's event: it is completed now, with
    // EVENT_FAILED, so that the caller does not wait for a figure that never comes.
    virtual void EndOfContent() = 0;

    // The front owns its reader through this base.
    ~ContentReaderCore() override = default;

protected:
    using Symbol = zelk::Symbol;
    using DPoint2D = zelk::DPoint2D;
    using DVec2 = zelk::DVec2;
    using DVec3 = zelk::DVec3;
    using Color = zelk::Color;
    using Scene2D = zelk::illustration2d::Scene2D;
    using Document2D = zelk::illustration2d::Document2D;
    using BaseKernelFactory = zelk::illustration2d::BaseKernelFactory;
    using Element2D = zelk::illustration2d::Element2D;
    using Group2D = zelk::illustration2d::Group2D;
    using GroupMember2D = zelk::illustration2d::GroupMember2D;
    using Settings2D = zelk::illustration2d::Settings2D;
    using Setting2D = zelk::illustration2d::Setting2D;
    using BaseSettingValue2D = zelk::illustration2d::BaseSettingValue2D;
    using Text2D = zelk::illustration2d::Text2D;
    using ChildList = std::vector<zelk::SmartPtr<Element2D>>;
    template <class T> using SmartPtr = zelk::SmartPtr<T>;

    // Keeps the scene and factory (shared) and the event (not owned, may be null); takes the
    // process's loader.
    ContentReaderCore(const SmartPtr<Scene2D>& scene, const SmartPtr<BaseKernelFactory>& factory,
                      zelk::AsyncEvent* event);
    ContentReaderCore(const ContentReaderCore&) = default;
    ContentReaderCore& operator=(const ContentReaderCore&) = default;

    // The scene's document, or empty without a scene.
    SmartPtr<Document2D> GetDocument() const;

    // The sizes of the value stacks when an element or group node opened.
    struct OpenMark {
        std::size_t element_ids;
        std::size_t layer_masks;
        std::size_t instance_ids;
    };

    // --- Element assembly ---------------------------------------------------------------------

    // Whether an element node is open. Elements stand below the root: a reader skips, with its
    // content, an element node that comes when none is open, since the element would belong to
    // no tree yet join groups and inset contents.
    bool IsElementOpen() const { return !m_saved_child_lists.empty(); }
    // Whether the innermost open element is the root (the root opens only when none is open).
    bool IsDirectlyInRoot() const { return m_saved_child_lists.size() == 1; }
    // Element opening: saves the child list and begins an empty one; marks the value stacks.
    void OpenElement();
    // The element set-up: id, mask, highest id, settings, children, groups, functions. A null
    // element still consumes what its node left (stacks, pending lists, child list).
    void SetUpElement(const SmartPtr<Element2D>& element);
    // Appends the element to the (restored) child list of its parent; an empty one is not kept.
    void AppendToParent(const SmartPtr<Element2D>& element);
    // Appends the child list to the element in order (dropped for a null element), then
    // restores the parent's child list (an empty one when none was saved) and drops the values
    // that the element's node left on the stacks.
    void AddChildren(Element2D* element);
    // Adds the pending settings to target in order (dropped for a null target) and clears them.
    void AddSettings(Settings2D* target);
    // Adds the pending functions when _AcceptsFunctions answers true; clears them either way.
    void AddFunctions(Element2D* element);
    // Adds the member to each group the pending group ids name (_GroupNotFound for the others)
    // and clears the ids.
    void AddToGroups(const SmartPtr<GroupMember2D>& member);
    // Takes the top of the element id, layer mask or instance id stack when it was pushed while
    // the innermost open element was open (0 or empty otherwise).
    unsigned PopElementId();
    std::uint64_t PopLayerMask();
    Symbol PopInstanceId();
    // Drops what the value stacks hold above the mark.
    void DropAbove(const OpenMark& mark);

    // --- Shared properties ----------------------------------------------------------------------

    // Each applies the property when its name is one both layouts read with this value type
    // ("points", "functions", "text_*", arc values, the trailer, geometry source entries,
    // instance ids, welded ids, "group_id", settings properties) and answers whether it did.
    bool ReadSharedProperty(const Symbol& name, const Symbol& value);
    bool ReadSharedProperty(const Symbol& name, const std::vector<DPoint2D>& value);
    bool ReadSharedProperty(const Symbol& name, const std::vector<Symbol>& value);
    bool ReadSharedProperty(const Symbol& name, const DPoint2D& value);
    bool ReadSharedProperty(const Symbol& name, const DVec3& value);
    bool ReadSharedProperty(const Symbol& name, double value);
    bool ReadSharedProperty(const Symbol& name, std::uint32_t value);
    bool ReadSharedProperty(const Symbol& name, std::uint64_t value);
    bool ReadSharedProperty(const Symbol& name, bool value);
    bool ReadSharedProperty(const Symbol& name, std::int32_t value);
    bool ReadSharedProperty(const Symbol& name, float value);
    bool ReadSharedProperty(const Symbol& name, const Color& value);
    bool ReadSharedProperty(const Symbol& name, std::uint8_t value);

    // The current setting value becomes a value of T when the current key's type is T's key
    // type, and empty otherwise.
    template <class T> void ReadSettingValue(const T& value);

    // --- Shared node ends -----------------------------------------------------------------------

    void EndPolyline();
    void EndBezierPath();
    void EndArc();
    void EndText();
    void EndSbomInstance();
    void EndAnnoSet();
    void EndGeomSourceEntry();
    void EndSetting();

    // --- Groups and instances -------------------------------------------------------------------

    // A new group from the factory, a member of the innermost open group when there is one,
    // pushed on the group stack.
    void StartGroup();
    // The innermost open group, after it received the pending settings, popped off the stack
    // with the ids, masks and instance ids its node left; empty (pending settings left alone)
    // when no group is open.
    SmartPtr<Group2D> PopGroup();
    // The read form of the document's group container: its member groups join the document's
    // own container, in member order.
    void AdoptGroupContainer(const SmartPtr<Group2D>& readContainer);
    // The group read under that id, or empty.
    SmartPtr<Group2D> FindGroup(unsigned id) const;
    // The 3D instance of that id path in the scene's bill of material, or empty.
    SmartPtr<zelk::illustration::SbomInstance> FindSbomInstance(const Symbol& id) const;

    // --- Hooks ----------------------------------------------------------------------------------

    // Whether pending functions are given to elements; the default answers true.
    virtual bool _AcceptsFunctions() const { return true; }
    // A membership naming a group not read yet; the default drops it.
    virtual void _GroupNotFound(unsigned id, const SmartPtr<GroupMember2D>& member);
    // A "group_id" met while a group is open, after the group entered the groups by id.
    virtual void _GroupIdRead(unsigned id, const SmartPtr<Group2D>& group);

    // Context.
    SmartPtr<Scene2D> m_scene;
    SmartPtr<BaseKernelFactory> m_factory;
    zelk::AsyncEvent* m_event;
    SmartPtr<zelloader::Loader> m_loader;
    unsigned m_highest_id = 0;

    // Element assembly.
    ChildList m_child_list;
    std::vector<ChildList> m_saved_child_lists;
    std::vector<unsigned> m_element_ids;
    std::vector<std::uint64_t> m_layer_masks;
    std::vector<unsigned> m_pending_group_ids;
    std::vector<Symbol> m_pending_functions;
    std::vector<SmartPtr<Setting2D>> m_pending_settings;
    std::vector<zelhlr::GeomSourceData> m_pending_geom_sources;
    SmartPtr<Text2D> m_current_text;

    // Current property values. The points are kept in the elements' own storage, so that the
    // element made from them takes them over instead of copying them.
    zelk::illustration2d::Element2D::PooledPoints m_points;
    DPoint2D m_arc_center = DPoint2D::BAD;
    DVec2 m_arc_v1 = DVec2::BAD;
    DVec2 m_arc_v2 = DVec2::BAD;
    double m_arc_start = 0;
    double m_arc_end = 0;
    unsigned m_geom_source_type = 0;
    Symbol m_geom_source_id;
    unsigned m_setting_key = BaseSettingValue2D::NoKey;
    unsigned m_setting_level = 0;
    SmartPtr<BaseSettingValue2D> m_setting_value;
    bool m_setting_inheritable = true;

    // Values saved per open element.
    std::vector<Symbol> m_instance_ids;
    // Per open instance: its welded id paths and the model extents recorded for it.
    struct OpenInstance {
        std::set<Symbol> welded;
        bool extents_min_read = false, extents_max_read = false;
        DVec3 extents_min, extents_max;
    };
    std::vector<OpenInstance> m_open_instances;

    // The marks of the open elements (parallel to the saved child lists).
    std::vector<OpenMark> m_open_marks;
    // The enclosing element's geometry read so far, set aside while an element nested in it is
    // open (parallel to the open marks), so that an element inside a polyline, Bézier path, arc
    // or text neither takes nor clears its parent's points, sources, arc values or text.
    struct SavedGeometry {
        zelk::illustration2d::Element2D::PooledPoints points;
        std::vector<zelhlr::GeomSourceData> geom_sources;
        DPoint2D arc_center;
        DVec2 arc_v1;
        DVec2 arc_v2;
        double arc_start;
        double arc_end;
        SmartPtr<Text2D> text;
    };
    std::vector<SavedGeometry> m_saved_geometry;
    // The same for each open group (parallel to the group stack): a group takes no id, mask or
    // instance id, so those its node leaves go with it.
    std::vector<OpenMark> m_group_marks;

    // Groups.
    std::vector<SmartPtr<Group2D>> m_group_stack;

    // The groups read, by id; only looked up by id, never walked. Ids are mostly small and dense
    // (numbered as written): those below a bound that grows with the groups read sit in an array
    // at their id, so that reading and looking them up in order walks memory in order; any other
    // id (a file may use any) is hashed. Either way a lookup costs the same for any number of
    // groups, and the memory stays in proportion to the groups read.
    class GroupsById {
    public:
        void Assign(unsigned id, const SmartPtr<Group2D>& group);
        SmartPtr<Group2D> Find(unsigned id) const;
        void Clear();

    private:
        std::vector<SmartPtr<Group2D>> m_dense;
        zelk::FlatHashMap<unsigned, SmartPtr<Group2D>> m_sparse;
        std::size_t m_assigned = 0;
    };
    GroupsById m_groups_by_id;
};

template <class T> void ContentReaderCore::ReadSettingValue(const T& value)
{
    if (BaseSettingValue2D::GetKeyType(m_setting_key) == zelk::illustration2d::SettingValueKeyType<T>::value)
        m_setting_value = zelk::MakeSmart<zelk::illustration2d::SettingValue2D<T>>(value);
    else
        m_setting_value.reset();
}

} // namespace zelservices::illustration2d
