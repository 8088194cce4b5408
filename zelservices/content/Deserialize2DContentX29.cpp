#include <zelservices/content/Deserialize2DContentX29.h>

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/identity/ElementLookup.h>
#include <zelservices/identity/IdentityMatch.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/illustration2d/Layer2D.h>
#include <zelservices/platform/illustration2d/SettingXMLDefinitions.h>

#include <algorithm>
#include <utility>

namespace zelservices::illustration2d {

using zelk::SmartPtr;
using zelk::illustration2d::SettingXMLDefinitions;
namespace k2d = zelk::illustration2d;

namespace {

// Setting keys and level the legacy magnifier and inset content use.
constexpr unsigned kStrokeColorKey = 0;
constexpr unsigned kFillColorKey = 1;
constexpr unsigned kAnnotationIdKey = 13;
constexpr unsigned kAnnotationBackgroundKey = 32;
constexpr unsigned kBackgroundLevel = 2;
constexpr unsigned kColorKeyType = 2;

bool IsAnnotationType(const zelk::Symbol& name)
{
    return name == zelk::ConstStrings::zelInset2D || name == zelk::ConstStrings::zelSymbol3DFlattened ||
           name == zelk::ConstStrings::zelSymbol2D || name == zelk::ConstStrings::zelCallout2D;
}

// Whether some element of the document holds an annotation id setting (key 13).
bool HoldsAnnotationIds(k2d::Document2D& document)
{
    class Find : public k2d::BaseElementVisitor {
    public:
        Find() : BaseElementVisitor(false) {}
        using BaseElementVisitor::Visit;
        bool Visit(const SmartPtr<k2d::Element2D>& element) override
        {
            found = found || (element && element->FindSetting(kAnnotationIdKey));
            return !found;
        }
        bool found = false;
    };
    Find find;
    document.Accept(find);
    return find.found;
}

// Moves the elements that carry the id of a converted inset annotation (key 13) into that
// inset's content, in the inset layer and the inset's space; callouts below an inset get their
// anchors moved with it.
class InsetTransform : public k2d::BaseElementVisitor {
public:
    InsetTransform(const std::map<std::uint64_t, zelk::DMat33>& transforms,
                   const std::map<std::uint64_t, SmartPtr<k2d::Inset2D>>& owners, const k2d::Document2D& document)
        : BaseElementVisitor(false), m_transforms(transforms), m_owners(owners),
          m_layer(document.FindLayer(k2d::Document2D::AnnotationInsetLayerName))
    {
    }

    using BaseElementVisitor::Visit;
    bool Visit(const SmartPtr<k2d::Element2D>& element) override
    {
        if (!element)
            return true;
        if (SmartPtr<k2d::Setting2D> setting = element->FindSetting(kAnnotationIdKey)) {
            if (const std::uint64_t* id = setting->GetValueAs<std::uint64_t>()) {
                element->SetLayersMask(0);
                element->AddToLayer(m_layer);
                if (auto transform = m_transforms.find(*id); transform != m_transforms.end())
                    element->Transform(transform->second, false);
                if (auto owner = m_owners.find(*id); owner != m_owners.end() && owner->second)
                    owner->second->AddContent(element);
            }
        }
        // Only a callout below an inset that some entry names moves; asked by type first, as
        // every element of the figure passes here.
        if ((element->GetTypeBit() & k2d::Element2D::CalloutTypeBit) == 0 || m_owners.empty())
            return true;
        if (auto* callout = dynamic_cast<k2d::Callout2D*>(element.get())) {
            if (auto* parent = dynamic_cast<k2d::Inset2D*>(callout->GetParent())) {
                // The last inset entry that is this parent names the annotation. An inset that
                // no entry names belongs to no annotation of this content: it is not taken for
                // annotation 0, whose transform would move callouts of an unrelated inset.
                bool found = false;
                std::uint64_t id = 0;
                for (const auto& [ownerId, inset] : m_owners) {
                    if (inset.get() == parent) {
                        id = ownerId;
                        found = true;
                    }
                }
                if (auto transform = m_transforms.find(id); found && transform != m_transforms.end())
                    callout->TransformAnchorPositions(transform->second);
            }
        }
        return true;
    }

private:
    const std::map<std::uint64_t, zelk::DMat33>& m_transforms;
    const std::map<std::uint64_t, SmartPtr<k2d::Inset2D>>& m_owners;
    SmartPtr<k2d::Layer2D> m_layer;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Annotation elements by id path

zelk::Symbol Deserialize2DContentX29::AnnotationPathIndex::MatchedPath(const Element2D& element)
{
    // Filled again for every element (each fill sets every field), so that asking costs no
    // allocation per element.
    element.FillIdentity(m_visited);
    const Symbol path = m_visited.GetAnnoIDPath();
    if (path.empty())
        return path;
    // What a FindElementsFromIds for that path's identity with Identity2DEqualityPredicate asks.
    if (!m_wanted) {
        m_wanted = zelk::MakeSmart<Identity2D>();
        m_wanted->SetType(Element2D::AllTypes);
    }
    m_wanted->SetAnnoIDPath(path);
    Identity2DEqualityPredicate predicate;
    predicate.SetIdentityToFind(&m_visited);
    return predicate(zelk::ConstSmartPtr<Identity2D>(m_wanted)) ? path : Symbol();
}

void Deserialize2DContentX29::AnnotationPathIndex::Build(const Document2D& document)
{
    // One walk in the finder's order; an element below the annotation set's subtree stands
    // after every element that will be appended to the set.
    class Walk : public k2d::BaseElementVisitor {
    public:
        Walk(AnnotationPathIndex& index, const k2d::Node2D* annoSet)
            : BaseElementVisitor(false), m_index(index), m_anno_set(annoSet)
        {
        }
        using BaseElementVisitor::Visit;
        bool Visit(const SmartPtr<Element2D>& element) override
        {
            if (!element)
                return false;
            if (m_anno_set && !m_late) {
                bool inside = false;
                for (const k2d::Node2D* node = element.get(); node && !inside; node = node->GetParent())
                    inside = node == m_anno_set;
                m_late = m_seen_anno_set && !inside;
                m_seen_anno_set = m_seen_anno_set || inside;
            }
            const Symbol path = m_index.MatchedPath(*element);
            if (!path.empty())
                m_index.m_first.TryEmplace(path, Entry{element, m_late});
            return true;
        }

    private:
        AnnotationPathIndex& m_index;
        const k2d::Node2D* m_anno_set;
        bool m_seen_anno_set = false;
        bool m_late = false;
    };
    m_first.clear();
    m_anno_set = document.GetAnnoSet();
    Walk walk(*this, m_anno_set.get());
    const_cast<Document2D&>(document).Accept(walk);
    m_built = true;
}

SmartPtr<k2d::Element2D> Deserialize2DContentX29::AnnotationPathIndex::Find(const Document2D& document,
                                                                            const Symbol& path)
{
    if (!m_built || document.GetAnnoSet() != m_anno_set)
        Build(document);
    const Entry* found = m_first.Find(path);
    return found ? found->element : SmartPtr<Element2D>();
}

void Deserialize2DContentX29::AnnotationPathIndex::Appended(const Document2D& document,
                                                            const SmartPtr<Element2D>& element)
{
    if (!m_built || !element)
        return;
    // Only the last child of the indexed annotation set is placed without a walk.
    const SmartPtr<k2d::AnnoSet2D> annoSet = document.GetAnnoSet();
    if (annoSet != m_anno_set || element->GetParent() != annoSet.get() || annoSet->GetChildren().empty() ||
        annoSet->GetChildren().back().get() != element.get()) {
        Reset();
        return;
    }
    const Symbol path = MatchedPath(*element);
    if (path.empty())
        return;
    auto [entry, made] = m_first.TryEmplace(path, Entry{element, false});
    if (!made && entry->late)
        *entry = Entry{element, false};
}

Deserialize2DContentX29::Deserialize2DContentX29(const SmartPtr<Scene2D>& scene,
                                                 const SmartPtr<BaseKernelFactory>& factory, zelk::AsyncEvent* event)
    : ContentReaderCore(scene, factory, event)
{
}

Deserialize2DContentX29::~Deserialize2DContentX29() = default;

bool Deserialize2DContentX29::_AcceptsFunctions() const { return !k2d::X30Annotations(); }

// ---------------------------------------------------------------------------------------------
// Node starts and ends

bool Deserialize2DContentX29::ReadsNode(const Symbol& name) const { return IsAnnotationType(name); }

bool Deserialize2DContentX29::StartElement(const Symbol& name, const zelk::SerializedContentElement* node)
{
    auto open = [this](OpenNode kind) {
        m_open_nodes.push_back({kind, m_annotation_elements.size()});
        return true;
    };
    if (IsAnnotationType(name)) {
        // An annotation outside the root would come after the reading's end, or belong to no
        // figure at all.
        if (IsElementOpen())
            DeserializeAnnotation(name, node);
        return false;
    }
    if (name == XMLDefinitions::s_geom_source_data_entry)
        return open(OpenNode::GeomSourceEntry);
    if (name == SettingXMLDefinitions::s_setting2d)
        return open(OpenNode::Setting);
    if (name == XMLDefinitions::s_group) {
        StartGroup();
        return open(OpenNode::Group);
    }
    if (name == XMLDefinitions::s_anno_set) {
        // The document has one annotation set, directly below its root; one met anywhere else
        // would be moved into an element (or into its own annotation element, a cycle).
        if (!IsDirectlyInRoot())
            return false;
        if (k2d::X30Annotations())
            return open(OpenNode::AnnoSetTrailer);
        if (!IsElementOpen())
            return false;
        OpenElement();
        return open(OpenNode::AnnoSet);
    }
    const bool intercepting = static_cast<bool>(m_intercepted_inset);
    if (name == XMLDefinitions::s_polyline) {
        if (intercepting)
            return open(OpenNode::InterceptedPolyline);
        if (!IsElementOpen())
            return false;
        OpenElement();
        return open(OpenNode::Polyline);
    }
    OpenNode kind;
    if (name == XMLDefinitions::s_annotation)
        kind = OpenNode::Annotation;
    else if (name == XMLDefinitions::s_root)
        kind = OpenNode::Root;
    else if (name == XMLDefinitions::s_sbom_instance)
        kind = OpenNode::SbomInstance;
    else if (name == XMLDefinitions::s_bezier_path)
        kind = OpenNode::BezierPath;
    else if (name == XMLDefinitions::s_arc)
        kind = OpenNode::Arc;
    else if (name == XMLDefinitions::s_text)
        kind = OpenNode::Text;
    else
        return false;
    // Only the marked polylines of an intercepted inset are read; anything else in it is skipped.
    if (intercepting || (kind != OpenNode::Root && !IsElementOpen()))
        return false;
    // The figure is the first root outside any element: its end hands the annotations over and
    // completes the reading, so a root inside an element or after it is skipped whole.
    if (kind == OpenNode::Root && (IsElementOpen() || m_root_read))
        return false;
    if (kind == OpenNode::Root) {
        m_root_read = true;
        if (SmartPtr<Document2D> document = GetDocument())
            m_annotation_ids_held = m_annotation_ids_held || HoldsAnnotationIds(*document);
    }
    OpenElement();
    if (kind == OpenNode::SbomInstance)
        m_open_instances.emplace_back();
    else if (kind == OpenNode::Text)
        m_current_text = m_factory ? m_factory->CreateText2D() : nullptr;
    else if (kind == OpenNode::Annotation)
        ++m_open_annotations;
    return open(kind);
}

bool Deserialize2DContentX29::EndElement(const Symbol&)
{
    // Every node whose start answered true left a frame; the top node of a visit, entered
    // whatever its start answered, may have left none.
    if (m_open_nodes.empty())
        return true;
    const OpenFrame frame = m_open_nodes.back();
    m_open_nodes.pop_back();
    switch (frame.kind) {
    case OpenNode::Root:
        EndRoot();
        break;
    case OpenNode::Annotation:
        EndAnnotation(frame);
        break;
    case OpenNode::AnnoSet:
        EndAnnoSet();
        m_path_index.Reset();
        break;
    case OpenNode::AnnoSetTrailer:
        // The annotation set keeps its own id and mask; its other trailer values stay pending.
        PopElementId();
        PopLayerMask();
        break;
    case OpenNode::Polyline:
        EndPolyline();
        break;
    case OpenNode::InterceptedPolyline:
        InterceptInsetGeometry();
        PopElementId();
        PopLayerMask();
        break;
    case OpenNode::BezierPath:
        EndBezierPath();
        break;
    case OpenNode::Arc:
        EndArc();
        break;
    case OpenNode::Text:
        EndText();
        break;
    case OpenNode::SbomInstance:
        EndSbomInstance();
        break;
    case OpenNode::Group:
        EndGroup();
        break;
    case OpenNode::Setting:
        m_annotation_ids_held = m_annotation_ids_held || m_setting_key == kAnnotationIdKey;
        EndSetting();
        break;
    case OpenNode::GeomSourceEntry:
        EndGeomSourceEntry();
        break;
    }
    return true;
}

void Deserialize2DContentX29::EndOfContent()
{
    if (m_event_given)
        return;
    m_event_given = true;
    if (m_event)
        m_event->CompleteWithError(zelk::BaseAsyncEvent::EVENT_FAILED);
}

void Deserialize2DContentX29::EndAnnotation(const OpenFrame& frame)
{
    if (m_open_annotations > 0)
        --m_open_annotations;
    SmartPtr<Element2D> element;
    if (m_annotation_elements.size() > frame.annotations_before) {
        element = m_annotation_elements.back();
        // Elements of further forms in the same node stay where the document put them.
        m_annotation_elements.resize(frame.annotations_before);
    }
    m_intercepted_inset.reset();
    if (element) {
        if (!m_numbered_elements.empty())
            m_set_up_elements.push_back(element.get());
        SetUpElement(element);
        AppendToParent(element);
        return;
    }
    // No element stands for the node: its trailer belongs to nothing and is dropped, and the
    // elements read inside it go to its parent instead.
    ChildList orphans = std::move(m_child_list);
    m_child_list.clear();
    SetUpElement(nullptr);
    for (const SmartPtr<Element2D>& orphan : orphans)
        AppendToParent(orphan);
}

void Deserialize2DContentX29::EndGroup()
{
    SmartPtr<Group2D> group = PopGroup();
    if (group && m_group_stack.empty())
        AdoptGroupContainer(group);
}

void Deserialize2DContentX29::EndRoot()
{
    SmartPtr<Document2D> document = GetDocument();
    SetUpElement(document ? SmartPtr<Element2D>(document->GetTree()) : SmartPtr<Element2D>());
    if (document) {
        document->ResetNextElementId(m_highest_id);
        // Elements that kept the id handed out when they were made take new ones above every id
        // read, which may have been handed out meanwhile.
        std::sort(m_set_up_elements.begin(), m_set_up_elements.end());
        for (const SmartPtr<Element2D>& element : m_numbered_elements)
            if (!std::binary_search(m_set_up_elements.begin(), m_set_up_elements.end(), element.get()))
                element->ReinstateId(document->TakeNextElementId());
    }
    m_numbered_elements.clear();
    m_set_up_elements.clear();
    m_path_index.Reset();
    ProcessAnnotations();
    m_annotation_objects.clear();
}

// ---------------------------------------------------------------------------------------------
// Properties

void Deserialize2DContentX29::Visit(const Symbol& name, const Symbol& value) { ReadSharedProperty(name, value); }

void Deserialize2DContentX29::Visit(const Symbol& name, const zelk::PointList& value)
{
    ReadSharedProperty(name, value);
}

void Deserialize2DContentX29::Visit(const Symbol& name, const zelk::SymbolList& value)
{
    ReadSharedProperty(name, value);
}

void Deserialize2DContentX29::Visit(const Symbol& name, const Color& value) { ReadSharedProperty(name, value); }

void Deserialize2DContentX29::Visit(const Symbol& name, const DPoint2D& value)
{
    if (name == XMLDefinitions::s_point_list_entry)
        m_points.push_back(value);
    else
        ReadSharedProperty(name, value);
}

void Deserialize2DContentX29::Visit(const Symbol& name, const DVec3& value) { ReadSharedProperty(name, value); }

void Deserialize2DContentX29::Visit(const Symbol& name, const std::int32_t& value)
{
    if (name == XMLDefinitions::s_text_halign) {
        if (m_current_text)
            m_current_text->SetHorizontalAlign(static_cast<zel2d::HorizontalAlign>(value));
    } else if (name == XMLDefinitions::s_text_valign) {
        if (m_current_text)
            m_current_text->SetVerticalAlign(static_cast<zel2d::VerticalAlign>(value));
    } else {
        ReadSharedProperty(name, value);
    }
}

void Deserialize2DContentX29::Visit(const Symbol& name, const std::uint32_t& value)
{
    ReadSharedProperty(name, value);
}

void Deserialize2DContentX29::Visit(const Symbol& name, const float& value) { ReadSharedProperty(name, value); }

void Deserialize2DContentX29::Visit(const Symbol& name, const double& value) { ReadSharedProperty(name, value); }

void Deserialize2DContentX29::Visit(const Symbol& name, const std::uint64_t& value)
{
    ReadSharedProperty(name, value);
}

void Deserialize2DContentX29::Visit(const Symbol& name, const bool& value) { ReadSharedProperty(name, value); }

// ---------------------------------------------------------------------------------------------
// Annotations

void Deserialize2DContentX29::DeserializeAnnotation(const Symbol& type, const zelk::SerializedContentElement* node)
{
    SmartPtr<zelk::Annotation> annotation;
    if (!m_loader || !m_loader->CreateAnnotation(type, node, annotation) || !annotation)
        return;
    SmartPtr<Document2D> document = GetDocument();
    // An element found or made outside an "annotation" node has no node end to take it; it
    // stays where the scene or the document put it.
    const bool awaited = m_open_annotations > 0;
    // The element made for the object, with a new id, and the one its node's end will take.
    SmartPtr<Element2D> made;
    SmartPtr<Element2D> taken;
    if (k2d::X30Annotations()) {
        if (m_scene)
            made = m_scene->AddAnnotation(annotation);
        if (document)
            m_path_index.Appended(*document, made);
        const Symbol path = annotation->GetPath();
        // An empty path would name every element without one, the tree root first.
        if (document && !path.empty()) {
            SmartPtr<Element2D> found = m_path_index.Find(*document, path);
            if (found && awaited) {
                taken = found;
                if (type == zelk::ConstStrings::zelInset2D) {
                    if (auto inset = zelk::DynamicPointerCast<Inset2D>(found)) {
                        m_intercepted_inset = inset;
                        m_inset_transforms[annotation->Id()] = annotation->GetTransform();
                        m_inset_owners[annotation->Id()] = inset;
                    }
                }
            }
        }
    } else if (document) {
        made = document->AddAnnotation(annotation);
        // The tree changed in a way the path index does not follow.
        m_path_index.Reset();
        if (awaited)
            taken = made;
    }
    if (taken)
        m_annotation_elements.push_back(taken);
    if (made && made != taken)
        m_numbered_elements.push_back(made);
    m_annotation_objects.push_back(annotation);
}

bool Deserialize2DContentX29::HasFunction(const std::string& name) const
{
    const Symbol function(name);
    return std::find(m_pending_functions.begin(), m_pending_functions.end(), function) != m_pending_functions.end();
}

void Deserialize2DContentX29::InterceptInsetGeometry()
{
    if (m_intercepted_inset) {
        if (HasFunction("Magnifier") && HasFunction("Background")) {
            m_intercepted_inset->SetBorder({m_points.begin(), m_points.end()});
            AddMagnifierBackground();
        }
        if (HasFunction("Focus") && HasFunction("Border"))
            m_intercepted_inset->SetFocus({m_points.begin(), m_points.end()});
    }
    m_pending_functions.clear();
    m_points.clear();
    m_pending_settings.clear();
}

void Deserialize2DContentX29::AddMagnifierBackground()
{
    SmartPtr<k2d::Polyline2D> background = m_factory ? m_factory->CreatePolyline2D() : nullptr;
    if (!background || !m_intercepted_inset)
        return;
    m_intercepted_inset->AppendChild(background);
    if (SmartPtr<Document2D> document = GetDocument())
        background->AddToLayer(document->FindLayer(Document2D::AnnotationBackgroundLayerName));
    Color color(0, 0, 0, 1);
    if (SmartPtr<Setting2D> setting = m_intercepted_inset->FindSetting(kAnnotationBackgroundKey)) {
        const SmartPtr<BaseSettingValue2D>& value = setting->GetValue();
        if (value && value->GetValueKeyType() == kColorKeyType && setting->GetValueAs<Color>())
            color = *setting->GetValueAs<Color>();
        background->AddSetting(m_factory->CreateColorSetting(kStrokeColorKey, color, kBackgroundLevel, true));
        background->AddSetting(m_factory->CreateColorSetting(kFillColorKey, color, kBackgroundLevel, true));
    }
    for (const DPoint2D& point : m_points)
        background->AppendPoint(point);
    background->ReinstateId(0);
}

void Deserialize2DContentX29::ProcessAnnotations()
{
    if (!k2d::X30Annotations()) {
        const SmartPtr<zelk::AnnoSet> annoSet = m_scene ? m_scene->GetAnnoSet() : nullptr;
        for (const SmartPtr<zelk::Annotation>& annotation : m_annotation_objects) {
            annotation->SetScene(m_scene.get());
            if (annoSet)
                annoSet->AddAnnotationToSet(annotation, nullptr);
        }
        if (m_event)
            m_event->Complete();
        m_event_given = true;
        return;
    }
    if (m_annotation_objects.empty()) {
        // A tree without members never completes its parent: nothing is left to wait for.
        if (m_event && !m_event_given)
            m_event->Complete();
    } else {
        auto tree = zelk::MakeSmart<zelk::AsyncEventTree>(m_event);
        zelk::Kernel* kernel = zelk::Kernel::GetKernel();
        // Every event joins the tree before any annotation may complete its own, so that the
        // tree does not complete the caller's event while annotations are still to come.
        std::vector<SmartPtr<zelk::AsyncEvent>> events;
        events.reserve(m_annotation_objects.size());
        for (std::size_t i = 0; i < m_annotation_objects.size(); ++i) {
            // Made a member of the tree, which it holds until it completes.
            SmartPtr<zelk::AsyncEvent> event = tree->CreateNewEvent();
            if (kernel)
                kernel->ManageObject(event);
            events.push_back(std::move(event));
        }
        for (std::size_t i = 0; i < m_annotation_objects.size(); ++i)
            m_annotation_objects[i]->SetScene(m_scene.get(), events[i]);
    }
    m_event_given = true;
    TransformInsetContent();
}

void Deserialize2DContentX29::TransformInsetContent()
{
    SmartPtr<Document2D> document = GetDocument();
    // With no annotation id setting in the figure and no inset named, the walk would change
    // nothing: it is left out.
    if (document && (m_annotation_ids_held || !m_inset_owners.empty())) {
        auto visitor = zelk::MakeSmart<InsetTransform>(m_inset_transforms, m_inset_owners, *document);
        document->Accept(*visitor);
    }
    // Done once: a later root end must not move these elements again.
    m_inset_transforms.clear();
    m_inset_owners.clear();
}

} // namespace zelservices::illustration2d
