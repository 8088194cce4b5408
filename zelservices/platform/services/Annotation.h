// The annotation objects of the kernel services: markups, annotations (callouts, insets,
// symbols, stamps) with their own serialized form, the annotation type names and annotation sets.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/ThreadCount.h>
#include <zelservices/platform/services/Symbol.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelk {

class SerializedContentElement;
class Scene;
class BaseAsyncEvent;
class Operation;

// The type names of the annotation library.
struct ZEL_EXPORT ConstStrings {
    static inline const Symbol zelCallout2D{"callout2d"};
    static inline const Symbol zelInset2D{"inset2d"};
    static inline const Symbol zelSymbol2D{"symbol2d"};
    static inline const Symbol zelSymbol3DFlattened{"symbol3dflattened"};
    static inline const Symbol zelStamp2D{"illstamp"};
};

// A markup of an annotation: a placed marker with an id local to the annotation. Shared by the
// annotation and whoever picked it (selection items).
struct ZEL_EXPORT Markup : public RefCounted {
    unsigned id = 0;
    Location location;
    Markup() = default;
    Markup(unsigned id_, const Location& location_) : id(id_), location(location_) {}
    bool operator==(const Markup& o) const { return id == o.id && location == o.location; }
};

// A title and a description, each shown when it is used (both are by default): the texts that
// symbols and stamps carry, in the annotation object and in the figure alike.
class ZEL_EXPORT TitleAndDescription {
public:
    const Symbol& GetTitle() const { return m_title; }
    void SetTitle(const Symbol& title) { m_title = title; }
    const Symbol& GetDescription() const { return m_description; }
    void SetDescription(const Symbol& description) { m_description = description; }
    bool GetUseTitle() const { return m_use_title; }
    void SetUseTitle(bool use) { m_use_title = use; }
    bool GetUseDescription() const { return m_use_description; }
    void SetUseDescription(bool use) { m_use_description = use; }

private:
    Symbol m_title;
    Symbol m_description;
    bool m_use_title = true;
    bool m_use_description = true;
};

// An annotation object: id, type name, id path, transform, visibility, markups and the data of
// the annotation kinds (position, anchors, outlines, leader, texts, stamp image reference).
class ZEL_EXPORT Annotation : public RefCounted, public TitleAndDescription {
public:
    explicit Annotation(const Symbol& type, std::uint64_t id = 0);

    // The annotation's id, unique within its scene.
    std::uint64_t Id() const { return m_id; }
    void SetId(std::uint64_t id) { m_id = id; }
    // The type name (one of ConstStrings, or another kind).
    const Symbol& GetType() const { return m_type; }
    // The annotation's id path.
    virtual Symbol GetPath() const { return m_path; }
    void SetPath(const Symbol& path) { m_path = path; }

    // Mark the annotation hidden or shown, and nothing else (what reading a stored one does).
    void Hide() { m_hidden = true; }
    void Show() { m_hidden = false; }
    // Hides the annotation. With recordStep set and an operation given, a HideShowOperationStep
    // that does it is appended to the operation (so that undoing the operation shows it again).
    // Unless quiet, the annotation's scene is told, so that what stands for the annotation in the
    // figure follows.
    void Hide(bool recordStep, const SmartPtr<Operation>& operation, bool quiet);
    // Shows the annotation; recordStep and operation as for Hide; the scene is always told.
    void Show(bool recordStep, const SmartPtr<Operation>& operation);
    bool IsHidden() const { return m_hidden; }

    // The 2D transform from the annotation's own space into the figure.
    const DMat33& GetTransform() const { return m_transform; }
    void SetTransform(const DMat33& transform) { m_transform = transform; }

    // Appends a copy of the markup; false when its id is already used.
    bool AddMarkup(const Markup& markup);
    // The markup of that id, or null.
    const Markup* FindMarkup(unsigned markupId) const;
    // The markups (shared), in order of addition.
    const std::vector<SmartPtr<Markup>>& GetMarkups() const { return m_markups; }
    // The markup query: appends the annotation's markups (shared), in order, to markups; the
    // second list is for markups of sub-annotations, which a plain annotation has none of.
    virtual void GetMarkups(std::vector<SmartPtr<Markup>>& markups, std::vector<SmartPtr<Markup>>& subMarkups) const;

    // Kind data (each kind uses its part).
    const DPoint2D& GetPosition() const { return m_position; }
    void SetPosition(const DPoint2D& p) { m_position = p; }
    const DPoint2D& GetAnchorPosition() const { return m_anchor_position; }
    void SetAnchorPosition(const DPoint2D& p) { m_anchor_position = p; }
    const std::vector<DPoint2D>& GetAnchorPositions() const { return m_anchor_positions; }
    void SetAnchorPositions(const std::vector<DPoint2D>& points) { m_anchor_positions = points; }
    unsigned GetCalloutType() const { return m_callout_type; }
    void SetCalloutType(unsigned type) { m_callout_type = type; }
    const std::vector<DPoint2D>& GetBorder() const { return m_border; }
    void SetBorder(const std::vector<DPoint2D>& points) { m_border = points; }
    const std::vector<DPoint2D>& GetFocus() const { return m_focus; }
    void SetFocus(const std::vector<DPoint2D>& points) { m_focus = points; }
    unsigned GetLeaderType() const { return m_leader_type; }
    void SetLeaderType(unsigned type) { m_leader_type = type; }
    double GetLeaderWidth() const { return m_leader_width; }
    void SetLeaderWidth(double width) { m_leader_width = width; }
    const Symbol& GetImageFilename() const { return m_image_filename; }
    void SetImageFilename(const Symbol& name) { m_image_filename = name; }
    const DBox2D& GetExtents() const { return m_extents; }
    void SetExtents(const DBox2D& box) { m_extents = box; }

    // Attaches the annotation to a scene (not owned; null detaches it).
    virtual void SetScene(Scene* scene) { m_scene = scene; }
    // Attaches the annotation to a scene and completes the event (which may be empty) once the
    // annotation has settled there: through the installed kernel's queue, or at once without one.
    virtual void SetScene(Scene* scene, const SmartPtr<BaseAsyncEvent>& event);
    Scene* GetScene() const { return m_scene; }

    // Appends one child node to parent, named by the type name, holding every property and one
    // "markup" node per markup. Does nothing for a null parent.
    virtual void Serialize(SerializedContentElement* parent) const;
    // Reads the properties and markups of a node written by Serialize (its name is not checked);
    // properties it lacks keep their values. False for a null node.
    virtual bool Deserialize(const SerializedContentElement* node);

    // Annotation objects alive in the process (to check that dropped scenes are freed).
    static std::size_t GetLiveCount() { return static_cast<std::size_t>(s_live.Read()); }

protected:
    ~Annotation() override;

    std::vector<SmartPtr<Markup>> m_markups;

private:
    std::uint64_t m_id;
    Symbol m_type;
    Symbol m_path;
    DMat33 m_transform;
    bool m_hidden = false;
    Scene* m_scene = nullptr;

    DPoint2D m_position;
    DPoint2D m_anchor_position;
    std::vector<DPoint2D> m_anchor_positions;
    unsigned m_callout_type = 0;
    std::vector<DPoint2D> m_border;
    std::vector<DPoint2D> m_focus;
    unsigned m_leader_type = 0;
    double m_leader_width = 0;
    Symbol m_image_filename;
    DBox2D m_extents;

    static constexpr ThreadCount s_live{ThreadCountSlot::Annotations};
};

// The annotations of a scene, in order of addition, found by id path and by id.
class ZEL_EXPORT AnnoSet : public RefCounted {
public:
    AnnoSet() = default;
    // Adds the annotation (shared). The set records no undo step of its own for operation (which
    // may be null). False for an empty annotation, one already in the set, or an id path already
    // taken by another annotation.
    bool AddAnnotationToSet(const SmartPtr<Annotation>& annotation, Operation* operation);
    // Removes the annotation; false when it is not in the set.
    bool RemoveAnnotationFromSet(const SmartPtr<Annotation>& annotation);
    // The annotation of that id path, or empty.
    SmartPtr<Annotation> FindAnnotationByPath(const Symbol& path) const;
    // Stores the annotation of that id path into result; false (result emptied) when none.
    bool FindAnnotationByPath(const Symbol& path, SmartPtr<Annotation>& result) const;
    // The annotation of that id, or empty.
    SmartPtr<Annotation> FindAnnotationById(std::uint64_t id) const;
    // The annotations in order of addition.
    const std::vector<SmartPtr<Annotation>>& GetAnnotations() const { return m_annotations; }

protected:
    ~AnnoSet() override = default;

private:
    std::vector<SmartPtr<Annotation>> m_annotations;
};

} // namespace zelk

namespace zelannotations {

// The annotation library's annotation: a kernel-services annotation whose markups can be moved.
class ZEL_EXPORT Annotation : public zelk::Annotation {
public:
    explicit Annotation(const zelk::Symbol& type, std::uint64_t id = 0) : zelk::Annotation(type, id) {}
    // Moves the markup of that id to location; false when there is none.
    virtual bool MoveMarkup(unsigned markupId, const zelk::Location& location);

protected:
    ~Annotation() override = default;
};

} // namespace zelannotations
