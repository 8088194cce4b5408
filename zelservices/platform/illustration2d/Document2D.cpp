#include <zelservices/platform/illustration2d/Document2D.h>

#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/FetchAhead.h>

#include <iterator>
#include <unordered_set>

namespace zelk::illustration2d {

const Symbol Document2D::DefaultLayerName{"Default"};
const Symbol Document2D::HiddenLinesLayerName{"Hidden Lines"};
const Symbol Document2D::AnnotationLayerName{"Annotation"};
const Symbol Document2D::AnnotationBackgroundLayerName{"Annotation Background"};
const Symbol Document2D::AnnotationInsetLayerName{"Annotation Inset"};
const Symbol Document2D::CaptionLayerName{"Caption"};
const Symbol Document2D::PageBorderLayerName{"Page Border"};

Document2D::Document2D()
    : m_tree(MakeSmart<Root2D>()), m_groups(MakeSmart<Group2D>()), m_caption(MakeSmart<Caption2D>()),
      m_page_border(MakeSmart<PageBorder2D>())
{
    m_tree->m_document = this;
    m_tree->AppendChild(MakeSmart<AnnoSet2D>());
    m_tree->AppendChild(m_caption);
    m_tree->AppendChild(m_page_border);
    for (const Symbol* name : {&DefaultLayerName, &HiddenLinesLayerName, &AnnotationLayerName,
                               &AnnotationBackgroundLayerName, &AnnotationInsetLayerName, &CaptionLayerName,
                               &PageBorderLayerName})
        AddLayer(*name);
}

Document2D::~Document2D()
{
    CancelRuns();
    TearDown();
}

namespace {

const Node2D* TopOf(const Node2D* node)
{
    while (node->GetParent())
        node = node->GetParent();
    return node;
}

// The walk that takes a figure's cross links apart (associations, inset content): every node
// reachable from the tree, the groups and the links, each visited once from its parent and once
// more per link or group that names it; nodes outside the tree are walked once however many name
// them, so that cycles end. An annotation element gives up its links when visited; the elements
// they named outside the tree are held by the walk until it has been through them. Freeing the
// figure, a node that only the walk still holds hands its children to the walk and is freed at
// once, alone, so that the figure goes in one pass without recursion; a node held elsewhere as
// well is only looked through, as every node is when the figure stays.
class CrossLinkWalk {
public:
    enum class Mode { KeepFigure, FreeFigure };

    CrossLinkWalk(const Node2D* tree, Mode mode) : m_tree(tree), m_free(mode == Mode::FreeFigure) {}

    // The members of the group and of the groups below it that lie outside the tree.
    void ReachThroughGroup(Group2D* group)
    {
        std::vector<Group2D*> groups{group};
        while (!groups.empty()) {
            Group2D* current = groups.back();
            groups.pop_back();
            if (!current || !m_seen.insert(current).second)
                continue;
            for (const auto& member : current->GetMembers()) {
                if (Node2D* node = member->AsNode())
                    Reach(node);
                else if (Group2D* inner = member->AsGroup())
                    groups.push_back(inner);
            }
        }
    }

    void Add(SmartPtr<Node2D> node) { m_work.push_back(std::move(node)); }

    void Run()
    {
        while (!m_work.empty()) {
            SmartPtr<Node2D> node = std::move(m_work.back());
            m_work.pop_back();
            if (!m_work.empty())
                FetchAhead(m_work.back().get());
            // Deeper in the list lie the nodes after the next: what their turns touch is fetched
            // in stages, each reading what the one before fetched (the node; its count, child
            // list and geometry sources; its children and the sources' names).
            const std::size_t size = m_work.size();
            if (size > kFetchNode)
                FetchAhead(m_work[size - 1 - kFetchNode].get());
            if (size > kFetchParts)
                FetchParts(*m_work[size - 1 - kFetchParts]);
            if (size > kFetchPartsOfParts)
                FetchPartsOfParts(*m_work[size - 1 - kFetchPartsOfParts]);
            if (Element2D* element = node->AsElement())
                if (Annotation2DX30* annotation = element->AsAnnotationX30())
                    Unlink(*annotation);
            if (node->GetChildCount() == 0)
                continue;
            if (m_free && node->GetReferenceCount() == 1) {
                // The references move from the node to the walk: no count changes.
                Node2D::ChildList children = node->TakeChildren();
                m_work.insert(m_work.end(), std::make_move_iterator(children.begin()),
                              std::make_move_iterator(children.end()));
            } else {
                m_work.insert(m_work.end(), node->GetChildren().begin(), node->GetChildren().end());
            }
        }
    }

private:
    // The node below the top of the stack comes next but one at the latest: its lines (an
    // element spans four, its count at the end) are fetched while this one is freed, since a
    // dropped figure lies in memory long out of the cache.
    static void FetchAhead(const Node2D* node) { fetch::Lines(node, 4, fetch::Use::Write); }

    // How deep in the list each stage works.
    static constexpr std::size_t kFetchNode = 8;
    static constexpr std::size_t kFetchParts = 4;
    static constexpr std::size_t kFetchPartsOfParts = 1;
    // The children of a node with no more than this many are fetched ahead of its turn.
    static constexpr std::size_t kFetchedChildren = 8;

    static void FetchParts(const Node2D& node)
    {
        fetch::Line(static_cast<const RefCounted*>(&node), fetch::Use::Write);
        if (node.GetChildCount() != 0)
            fetch::Line(node.GetChildren().data());
        if (const Element2D* element = node.AsElement(); element && !element->GetGeomSourceData().empty())
            fetch::Line(element->GetGeomSourceData().data(), fetch::Use::Write);
    }

    static void FetchPartsOfParts(const Node2D& node)
    {
        if (node.GetChildCount() <= kFetchedChildren)
            for (const auto& child : node.GetChildren())
                FetchAhead(child.get());
        if (const Element2D* element = node.AsElement())
            for (const auto& source : element->GetGeomSourceData())
                fetch::SymbolEntry(source.GetID());
    }

    // A node reached through a group or a link: walked unless the tree holds it (the tree is
    // walked from its root anyway), and once however many links name it.
    void Reach(Node2D* node)
    {
        if (node && TopOf(node) != m_tree && m_seen.insert(node).second)
            m_work.emplace_back(node);
    }

    void Unlink(Annotation2DX30& annotation)
    {
        for (const auto& associated : annotation.GetAssociatedElements())
            Reach(associated.get());
        annotation.ClearAssociatedElements();
        if (auto* inset = dynamic_cast<Inset2D*>(&annotation)) {
            const SmartPtr<Group2D> content = inset->GetContent();
            ReachThroughGroup(content.get());
            inset->ClearContent();
        }
    }

    const Node2D* m_tree;
    const bool m_free;
    std::vector<SmartPtr<Node2D>> m_work;
    // Groups, and nodes reached through a link or a group, so that cycles are walked once.
    std::unordered_set<const void*> m_seen;
};

} // namespace

void Document2D::TearDown()
{
    if (m_tree && m_tree->m_document == this)
        m_tree->m_document = nullptr;
    CrossLinkWalk walk(m_tree.get(), CrossLinkWalk::Mode::FreeFigure);
    // What the groups hold outside the tree is held by the walk before the groups go; the groups
    // go first, so that the tree's elements are held by the tree alone when the walk meets them.
    walk.ReachThroughGroup(m_groups.get());
    m_groups.reset();
    m_caption.reset();
    m_page_border.reset();
    if (m_tree)
        walk.Add(std::move(m_tree));
    walk.Run();
}

void Document2D::BreakCrossLinks()
{
    CrossLinkWalk walk(m_tree.get(), CrossLinkWalk::Mode::KeepFigure);
    walk.ReachThroughGroup(m_groups.get());
    walk.Add(m_tree);
    walk.Run();
}

void Document2D::SetSaveIlluSettings(const SmartPtr<zelk::SaveIlluSettings>& settings)
{
    if (settings)
        m_save_settings = settings;
}

void Document2D::BeginPopulation()
{
    ++m_population_count;
    BreakCrossLinks();
    std::vector<SmartPtr<Node2D>> keep;
    for (const SmartPtr<Node2D>& child : m_tree->GetChildren()) {
        if (child == m_caption || child == m_page_border || dynamic_cast<const AnnoSet2D*>(child.get()))
            keep.push_back(child);
    }
    m_tree->RemoveAllChildren();
    for (const SmartPtr<Node2D>& child : keep) {
        if (dynamic_cast<const AnnoSet2D*>(child.get()))
            child->RemoveAllChildren();
        m_tree->AppendChild(child);
    }
    m_tree->ClearSettings();
    m_groups->RemoveAllMembers();
    m_next_element_id = 1;
    if (m_scene && m_scene->GetAnnoSet()) {
        const SmartPtr<zelk::AnnoSet>& set = m_scene->GetAnnoSet();
        const std::vector<SmartPtr<zelk::Annotation>> objects = set->GetAnnotations();
        for (const SmartPtr<zelk::Annotation>& object : objects) {
            if (object->GetScene() == m_scene)
                object->SetScene(nullptr);
            set->RemoveAnnotationFromSet(object);
        }
    }
}

SmartPtr<AnnoSet2D> Document2D::GetAnnoSet() const
{
    return DynamicPointerCast<AnnoSet2D>(m_tree->GetUniqueChild(Element2D::AnnoSetTypeBit, false));
}

SmartPtr<Layer2D> Document2D::FindLayer(const Symbol& name) const
{
    for (const auto& layer : m_layers)
        if (layer->GetName() == name)
            return layer;
    return {};
}

SmartPtr<Layer2D> Document2D::GetLayer(unsigned index) const
{
    for (const auto& layer : m_layers)
        if (layer->GetIndex() == index)
            return layer;
    return {};
}

SmartPtr<Layer2D> Document2D::AddLayer(const Symbol& name)
{
    if (name.empty())
        return {};
    if (SmartPtr<Layer2D> existing = FindLayer(name))
        return existing;
    if (m_layers.size() >= Layer2D::kMaxLayers)
        return {};
    auto layer = MakeSmart<Layer2D>(name, static_cast<unsigned>(m_layers.size()));
    m_layers.push_back(layer);
    return layer;
}

SmartPtr<Annotation2D> Document2D::AddAnnotation(const SmartPtr<zelk::Annotation>& annotation)
{
    SmartPtr<AnnoSet2D> annoSet = GetAnnoSet();
    if (!annotation || !annoSet)
        return {};
    SmartPtr<Annotation2D> element = Kernel2D::GetSingleton()->GetKernelFactory()->CreateAnnotation2D(annotation);
    element->ReinstateId(TakeNextElementId());
    annoSet->AppendChild(element);
    return element;
}

SmartPtr<SbomInstance2D> Document2D::GetSbomInstanceByIDPath(const Symbol& idPath) const
{
    if (idPath.empty())
        return {};
    std::vector<Node2D*> work{m_tree.get()};
    while (!work.empty()) {
        Node2D* node = work.back();
        work.pop_back();
        if (auto* instance = dynamic_cast<SbomInstance2D*>(node); instance && instance->GetIDPath() == idPath)
            return SmartPtr<SbomInstance2D>(instance);
        for (auto it = node->GetChildren().rbegin(); it != node->GetChildren().rend(); ++it)
            work.push_back(it->get());
    }
    return {};
}

WalkChild Document2D::_NextNodeWalkChild(std::size_t& cursor, const BaseNodeVisitor&) const
{
    switch (cursor) {
    case 0:
        cursor = 1;
        return HeldChild(m_groups);
    case 1:
        cursor = 2;
        return HeldChild(m_tree);
    default:
        return {};
    }
}

WalkChild Document2D::_NextElementWalkChild(std::size_t& cursor, const BaseElementVisitor& visitor) const
{
    switch (cursor) {
    case 0:
        cursor = 1;
        return HeldChild(m_tree);
    case 1:
        cursor = 2;
        return visitor.VisitsGroups() ? HeldChild(m_groups) : WalkChild();
    default:
        return {};
    }
}

} // namespace zelk::illustration2d
