/*
 * Keeps the state shared by the figure's elements and answers questions about their place in the
 * tree. Layers are bits in one mask, while class names and functions are short lists searched
 * linearly, with m_hidden mirroring one class name. Extents and class name queries go down through
 * one iterative subtree walk. FillIdentity goes the other way: it asks for the enclosing SBOM
 * path, which comes from an upward search cached on each element and trusted only while the
 * structure generation is unchanged.
 */
#include <zelservices/platform/illustration2d/Element2D.h>

#include <zelservices/platform/illustration2d/Layer2D.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>

#include <algorithm>

namespace zelk::illustration2d {

const Symbol Element2D::HiddenClassName{"hidden"};
const Symbol Element2D::TemporaryClassName{"temporary"};
const Symbol Element2D::CenterlineType{"centerline"};
const Symbol Element2D::LabelType{"label"};

Element2D::Element2D() = default;

bool Element2D::AddToLayer(const SmartPtr<Layer2D>& layer)
{
    if (!layer)
        return false;
    // Setting a bit that is already set changes nothing and still gives true: the result says that
    // a layer was given, not that the mask changed.
    m_layers_mask |= layer->GetBit();
    return true;
}

bool Element2D::RemoveFromLayer(const SmartPtr<Layer2D>& layer)
{
    if (!layer)
        return false;
    // With mask 0110 and layer bit 0010 this leaves 0100; a bit that was not set stays clear.
    m_layers_mask &= ~layer->GetBit();
    return true;
}

bool Element2D::IsInLayer(const SmartPtr<Layer2D>& layer) const
{
    return layer && (m_layers_mask & layer->GetBit()) != 0;
}

bool Element2D::AddClassName(const Symbol& name)
{
    if (name.empty() || HasClassName(name))
        return false;
    m_class_names.push_back(name);
    if (name == HiddenClassName)
        m_hidden = true;
    return true;
}

bool Element2D::RemoveClassName(const Symbol& name)
{
    auto it = std::find(m_class_names.begin(), m_class_names.end(), name);
    if (it == m_class_names.end())
        return false;
    m_class_names.erase(it);
    // A name is held at most once, so after the erase none is left and the flag can drop without
    // another search.
    if (name == HiddenClassName)
        m_hidden = false;
    return true;
}

bool Element2D::HasClassName(const Symbol& name) const
{
    return std::find(m_class_names.begin(), m_class_names.end(), name) != m_class_names.end();
}

namespace {

// Calls f for this element and every element below it, without recursion.
template <class F> void ForEachInSubtree(const Element2D& top, F&& f)
{
    std::vector<const Node2D*> work{&top};
    while (!work.empty()) {
        const Node2D* node = work.back();
        work.pop_back();
        // Nodes that are not elements are skipped by f, but their children are still walked.
        if (const Element2D* e = node->AsElement())
            f(*e);
        // Pushed last to first so that the first child is popped next: children A, B go on as B,
        // A, and A's whole subtree is visited before B. The stack holds plain pointers, so f must
        // not change the tree.
        for (auto it = node->GetChildren().rbegin(); it != node->GetChildren().rend(); ++it)
            work.push_back(it->get());
    }
}

} // namespace

std::set<SmartPtr<Element2D>> Element2D::GetElementsByClassName(const Symbol& name) const
{
    std::set<SmartPtr<Element2D>> found;
    ForEachInSubtree(*this, [&](const Element2D& e) {
        if (e.HasClassName(name))
            found.insert(SmartPtr<Element2D>(const_cast<Element2D*>(&e)));
    });
    return found;
}

bool Element2D::AddFunction(const Symbol& function)
{
    if (function.empty() || HasFunction(function))
        return false;
    m_functions.push_back(function);
    return true;
}

bool Element2D::RemoveFunction(const Symbol& function)
{
    auto it = std::find(m_functions.begin(), m_functions.end(), function);
    if (it == m_functions.end())
        return false;
    m_functions.erase(it);
    return true;
}

bool Element2D::HasFunction(const Symbol& function) const
{
    return std::find(m_functions.begin(), m_functions.end(), function) != m_functions.end();
}

const SbomInstance2D* Element2D::GetEnclosingSbomInstance() const
{
    const std::uint64_t generation = _StructureGeneration();
    // Null is a cached answer too, so validity is judged by the generation and not by the pointer.
    if (m_sbom_cache_generation == generation)
        return m_sbom_cache;
    // Walk up to the first instance or the first ancestor whose answer is still valid, then
    // remember the answer on the way up to there again, so that a walk over a deep tree asks
    // each node once.
    const SbomInstance2D* found = nullptr;
    const Node2D* stop = nullptr;
    for (const Node2D* node = this; node; node = node->GetParent()) {
        const Element2D* element = node->AsElement();
        if (!element)
            continue;
        // The search starts at this element, so an instance is its own enclosing instance. The
        // cast relies on SbomInstance2D alone reporting this bit.
        if ((element->GetTypeBit() & SbomInstanceTypeBit) != 0) {
            found = static_cast<const SbomInstance2D*>(element);
            stop = node;
            break;
        }
        if (element != this && element->m_sbom_cache_generation == generation) {
            found = element->m_sbom_cache;
            stop = node;
            break;
        }
    }
    // The stop node is left out, being the instance itself or an ancestor already up to date; a
    // null stop means the loop runs past the root.
    for (const Node2D* node = this; node != stop; node = node->GetParent()) {
        if (const Element2D* element = node->AsElement()) {
            element->m_sbom_cache = found;
            element->m_sbom_cache_generation = generation;
        }
    }
    // When this element is itself the instance, stop equals this and the loop above writes
    // nothing, so its own cache is filled here.
    m_sbom_cache = found;
    m_sbom_cache_generation = generation;
    return found;
}

const Symbol& Element2D::GetEnclosingSbomIDPath() const
{
    // Static because a reference is returned, which must outlive the call.
    static const Symbol kNoPath;
    const SbomInstance2D* instance = GetEnclosingSbomInstance();
    return instance ? instance->GetIDPath() : kNoPath;
}

void Element2D::FillIdentity(Identity2D& identity) const
{
    identity.SetType(GetTypeBit());
    // The instance's own path, not a copy: refilling an identity for the next element of the
    // same instance then counts nothing in the path, which lies out of the cache in a large figure.
    identity.SetSbomIDPath(GetEnclosingSbomIDPath());
    identity.SetAnnoIDPath(m_annotation_id_path);
    // Empties whatever points a reused identity still holds from the element before.
    identity.SetPoints({});
    identity.SetSourceReference(m_geom_sources.begin(), m_geom_sources.end());
}

DBox2D Element2D::GetExtents() const
{
    DBox2D box;
    ForEachInSubtree(*this, [&](const Element2D& e) { box.Extend(e.GetOwnExtents()); });
    return box;
}

void Element2D::Transform(const DMat33& transform, bool withAttached)
{
    _TransformOwn(transform);
    if (withAttached)
        _TransformAttached(transform);
}

// The walk keeps the node alive while it is visited (see NodeVisitor.cpp).
bool Element2D::_AcceptElementVisit(BaseElementVisitor& visitor)
{
    return visitor.Visit(BorrowedPtr<Element2D>(this).get());
}

} // namespace zelk::illustration2d
