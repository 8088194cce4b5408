// Element2D: the base of every element of the 2D figure (id, layers, class names, functions,
// type bit, identity, extents, transform, settings, group membership, geometry sources).
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/GeomSourceData.h>
#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/services/MemoryPool.h>
#include <zelservices/platform/illustration2d/Group2D.h>
#include <zelservices/platform/illustration2d/Identity2D.h>
#include <zelservices/platform/illustration2d/Node2D.h>
#include <zelservices/platform/illustration2d/RenderInfo2D.h>
#include <zelservices/platform/illustration2d/Settings2D.h>
#include <zelservices/platform/services/Symbol.h>

#include <cstdint>
#include <set>
#include <span>
#include <vector>

namespace zelk::illustration2d {

class Annotation2DX30;
class Layer2D;
class SbomInstance2D;

// The base of every element: id, layers, class names, settings, groups, identity and geometry sources.
class ZEL_EXPORT Element2D : public Node2D, public Settings2D, public GroupMember2D {
    ZEL_REF_COUNTED_PARTS
public:
    // Type bits, one per element class.
    static constexpr unsigned PolylineTypeBit = 1u << 0;
    static constexpr unsigned BezierPathTypeBit = 1u << 1;
    static constexpr unsigned EllipticalArcTypeBit = 1u << 2;
    static constexpr unsigned TextTypeBit = 1u << 3;
    static constexpr unsigned LabelTypeBit = 1u << 4;
    static constexpr unsigned CalloutTypeBit = 1u << 5;
    static constexpr unsigned CenterlineTypeBit = 1u << 6;
    static constexpr unsigned InsetTypeBit = 1u << 7;
    static constexpr unsigned SymbolTypeBit = 1u << 8;
    static constexpr unsigned StampTypeBit = 1u << 9;
    static constexpr unsigned SbomInstanceTypeBit = 1u << 10;
    static constexpr unsigned AnnotationTypeBit = 1u << 11;
    static constexpr unsigned AnnoSetTypeBit = 1u << 12;
    static constexpr unsigned CaptionTypeBit = 1u << 13;
    static constexpr unsigned PageBorderTypeBit = 1u << 14;
    static constexpr unsigned RootTypeBit = 1u << 15;
    static constexpr unsigned AllTypes = (1u << 16) - 1;

    // Class name of hidden elements.
    static const Symbol HiddenClassName;
    // Class name of elements that are not stored.
    static const Symbol TemporaryClassName;
    // Type names of centerlines and labels (also their node names in stored content).
    static const Symbol CenterlineType;
    static const Symbol LabelType;

    Element2D();

    // The element's id (0 until one is given).
    unsigned GetId() const { return m_id; }
    // Gives the element this id (a stored id, or 0).
    void ReinstateId(unsigned id) { m_id = id; }

    // Bit i set: the element is in the layer of index i.
    std::uint64_t GetLayersMask() const { return m_layers_mask; }
    void SetLayersMask(std::uint64_t mask) { m_layers_mask = mask; }
    // Sets the layer's bit; false for an empty layer.
    bool AddToLayer(const SmartPtr<Layer2D>& layer);
    // Clears the layer's bit; false for an empty layer.
    bool RemoveFromLayer(const SmartPtr<Layer2D>& layer);
    bool IsInLayer(const SmartPtr<Layer2D>& layer) const;

    // Adds a class name (kept once, in order of addition); false when already there or empty.
    bool AddClassName(const Symbol& name);
    // False when the element does not carry the name.
    bool RemoveClassName(const Symbol& name);
    bool HasClassName(const Symbol& name) const;
    const std::vector<Symbol>& GetClassNames() const { return m_class_names; }
    // Every element of this subtree (this element included) carrying the class name.
    std::set<SmartPtr<Element2D>> GetElementsByClassName(const Symbol& name) const;

    // Appends a function name (kept once); false when already there or empty.
    bool AddFunction(const Symbol& function);
    bool RemoveFunction(const Symbol& function);
    bool HasFunction(const Symbol& function) const;
    // The function names in order of addition.
    const std::vector<Symbol>& GetFunctions() const { return m_functions; }

    // Hidden when the class names include HiddenClassName.
    bool IsHidden() const override { return m_hidden; }
    bool IsTemporary() const { return HasClassName(TemporaryClassName); }
    Element2D* AsElement() override { return this; }
    const Element2D* AsElement() const override { return this; }
    Node2D* AsNode() override { return this; }
    // This element as a current annotation element (one that holds links to other elements), or
    // null.
    virtual Annotation2DX30* AsAnnotationX30() { return nullptr; }

    // The type bit of the element's class.
    virtual unsigned GetTypeBit() const = 0;
    // The type name of the element's class.
    virtual Symbol GetTypeName() const = 0;

    // Describes the element: type bit, the id path of the nearest SbomInstance2D at or above it
    // (empty when none), its annotation id path, points describing its geometry and its geometry
    // source records (see each class).
    virtual void FillIdentity(Identity2D& identity) const;

    // The box around the element's own geometry and that of every element below it.
    DBox2D GetExtents() const;
    // The box around the element's own geometry; empty for elements without geometry.
    virtual DBox2D GetOwnExtents() const { return DBox2D(); }
    // Applies the transform to the element's own geometry (the elements below it are not
    // touched: a walk reaches them). withAttached true also moves what the element places on other
    // geometry: a callout's anchor positions, a legacy annotation element's annotation object
    // (whose transform it composes).
    void Transform(const DMat33& transform, bool withAttached);

    // The id path of the annotation the element belongs to; empty when none.
    const Symbol& GetAnnotationIDPath() const { return m_annotation_id_path; }
    void SetAnnotationIDPath(const Symbol& path) { m_annotation_id_path = path; }

    // The points of line-like elements (polylines, Bézier paths), kept in the pool, as the
    // element is.
    using PooledPoints = std::vector<DPoint2D, PoolAllocator<DPoint2D>>;

    // The hidden-line-removal source records of the element's geometry (polylines, Bézier paths
    // and arcs carry them), in order. Kept in the pool too.
    using GeomSourceList = std::vector<zelhlr::GeomSourceData, PoolAllocator<zelhlr::GeomSourceData>>;
    std::span<const zelhlr::GeomSourceData> GetGeomSourceData() const { return m_geom_sources; }
    void SetGeomSourceData(const std::vector<zelhlr::GeomSourceData>& sources)
    {
        m_geom_sources.assign(sources.begin(), sources.end());
    }
    void AppendGeomSourceData(const zelhlr::GeomSourceData& source) { m_geom_sources.push_back(source); }

    // The nearest SbomInstance2D at or above this element, or null.
    const SbomInstance2D* GetEnclosingSbomInstance() const;
    // The id path of the enclosing SBOM instance, which the element's identity holds; the empty
    // path outside every instance.
    const Symbol& GetEnclosingSbomIDPath() const;

    // The drawing attributes of the element (a new object): each one from the settings given
    // (usually the element itself), else from the inheritable settings of the element's
    // ancestors, nearest first, else from its document's root, else the built-in default. A
    // setting whose value has another type than its key's is passed over.
    ConstSmartPtr<zel2d::Attributes> GetZel2dAttributesFromSettings(const SmartPtr<Settings2D>& settings) const;
    // Appends the element's own render entities, drawn with attributes (shared by them);
    // elements below it add their own. The default draws nothing.
    virtual void BuildEntities(zel2d::EntityList& entities, const ConstSmartPtr<zel2d::Attributes>& attributes) const;
    // The element's render information (shared), or empty.
    const SmartPtr<RenderInfo2D>& GetRenderInfo() const { return m_render_info; }
    // Keeps info (shared) as the element's render information; empty leaves it without.
    virtual void SetRenderInfo(const SmartPtr<RenderInfo2D>& info) { m_render_info = info; }

protected:
    ~Element2D() override = default;

    // Applies the transform to the element's own geometry; the default has none.
    virtual void _TransformOwn(const DMat33& transform) { (void)transform; }
    // Applies the transform to what the element places on other geometry; the default has none.
    virtual void _TransformAttached(const DMat33& transform) { (void)transform; }
    bool _AcceptElementVisit(BaseElementVisitor& visitor) override;

private:
    unsigned m_id = 0;
    // Whether the class names hold HiddenClassName: walks ask it of every element, and the
    // answer then needs no look into the list. It and the class names lie within
    // the bytes of the element's start that walks fetch ahead (kNodeHotBytes).
    bool m_hidden = false;
    std::uint64_t m_layers_mask = 0;
    std::vector<Symbol> m_class_names;
    std::vector<Symbol> m_functions;
    Symbol m_annotation_id_path;
    GeomSourceList m_geom_sources;
    // Enclosing SBOM instance, valid while the structure generation equals m_sbom_cache_generation.
    mutable const SbomInstance2D* m_sbom_cache = nullptr;
    mutable std::uint64_t m_sbom_cache_generation = 0;
    SmartPtr<RenderInfo2D> m_render_info;
};

} // namespace zelk::illustration2d
