/*
 * Writes annotations to serialized content and reads them back, keeps their markups, gathers them
 * in sets and switches their visibility. Serialize emits one node of properties with a child for
 * each markup; Deserialize sends an AnnotationContentReader over such a node, which hands the
 * properties it knows to the annotation's setters. Markups and set members are shared objects in
 * plain lists, searched from the front. Hide and Show with arguments either change the annotation
 * at once and tell its scene, or add a step to an operation and leave the change to that step.
 */
#include <zelservices/platform/services/Annotation.h>

#include <zelservices/platform/services/AnnotationSteps.h>
#include <zelservices/platform/services/Scene.h>

#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/services/SerializedContent.h>

#include <algorithm>

namespace zelk {

namespace {

// Names of an annotation's serialized form.
struct Names {
    // These names are the stored format: Serialize writes them and the reader matches them, so
    // changing one leaves content already stored under the old name unread.
    static inline const Symbol id{"id"};
    static inline const Symbol path{"path"};
    static inline const Symbol transform_row0{"transform_row0"};
    static inline const Symbol transform_row1{"transform_row1"};
    static inline const Symbol transform_row2{"transform_row2"};
    static inline const Symbol hidden{"hidden"};
    static inline const Symbol position{"position"};
    static inline const Symbol anchor_position{"anchor_position"};
    static inline const Symbol anchor_positions{"anchor_positions"};
    static inline const Symbol callout_type{"callout_type"};
    static inline const Symbol border_points{"border_points"};
    static inline const Symbol focus_points{"focus_points"};
    static inline const Symbol leader_type{"leader_type"};
    static inline const Symbol leader_width{"leader_width"};
    static inline const Symbol title{"title"};
    static inline const Symbol description{"description"};
    static inline const Symbol use_title{"use_title"};
    static inline const Symbol use_description{"use_description"};
    static inline const Symbol image_filename{"image_filename"};
    static inline const Symbol extents_min{"extents_min"};
    static inline const Symbol extents_max{"extents_max"};
    static inline const Symbol markup{"markup"};
    static inline const Symbol markup_id{"markup_id"};
    static inline const Symbol location{"location"};
};

DVec3 Row(const DMat33& m, int i)
{
    const auto& r = m.m[static_cast<std::size_t>(i)];
    return {r[0], r[1], r[2]};
}

} // namespace

// Reads one annotation node: its own properties and its "markup" children; skips anything else.
class AnnotationContentReader : public SerializedContentVisitor {
public:
    AnnotationContentReader(Annotation& annotation, const SerializedContentElement* top)
        : m_annotation(annotation), m_top(top)
    {
    }
    using SerializedContentVisitor::Visit;

    // The top node is known by its address, so its name is not checked. A markup is entered only
    // outside another markup, since m_markup holds one at a time.
    bool StartElement(const Symbol& name, const SerializedContentElement* node) override
    {
        if (node == m_top)
            return true;
        if (name == Names::markup && !m_in_markup) {
            m_in_markup = true;
            // Starts afresh, so a markup lacking an id or location does not inherit those of the
            // one before.
            m_markup = Markup();
            return true;
        }
        return false;
    }
    bool EndElement(const Symbol& name) override
    {
        if (m_in_markup && name == Names::markup) {
            m_in_markup = false;
            // Added only at the end, once its properties have been gathered; AddMarkup drops it if
            // the annotation already has that id.
            m_annotation.AddMarkup(m_markup);
        }
        return true;
    }
    // The value's type picks the overload, so an id is taken only when stored as 64 bits; a 32-bit
    // property named "id" reaches the next overload and is ignored.
    void Visit(const Symbol& name, const std::uint64_t& value) override
    {
        if (!m_in_markup && name == Names::id)
            m_annotation.SetId(value);
    }
    void Visit(const Symbol& name, const std::uint32_t& value) override
    {
        if (m_in_markup) {
            if (name == Names::markup_id)
                m_markup.id = value;
        } else if (name == Names::callout_type) {
            m_annotation.SetCalloutType(value);
        } else if (name == Names::leader_type) {
            m_annotation.SetLeaderType(value);
        }
    }
    void Visit(const Symbol& name, const Location& value) override
    {
        if (m_in_markup && name == Names::location)
            m_markup.location = value;
    }
    void Visit(const Symbol& name, const Symbol& value) override
    {
        if (m_in_markup)
            return;
        if (name == Names::path)
            m_annotation.SetPath(value);
        else if (name == Names::title)
            m_annotation.SetTitle(value);
        else if (name == Names::description)
            m_annotation.SetDescription(value);
        else if (name == Names::image_filename)
            m_annotation.SetImageFilename(value);
    }
    void Visit(const Symbol& name, const DVec3& value) override
    {
        if (m_in_markup)
            return;
        int row = name == Names::transform_row0 ? 0 : name == Names::transform_row1 ? 1 : name == Names::transform_row2 ? 2 : -1;
        if (row < 0)
            return;
        // Each row comes as its own property, so the current matrix is fetched, one row replaced
        // and the whole set again. Rows that are absent keep their values.
        DMat33 m = m_annotation.GetTransform();
        m.m[static_cast<std::size_t>(row)] = {value.x, value.y, value.z};
        m_annotation.SetTransform(m);
    }
    void Visit(const Symbol& name, const bool& value) override
    {
        if (m_in_markup)
            return;
        if (name == Names::hidden)
            value ? m_annotation.Hide() : m_annotation.Show();
        else if (name == Names::use_title)
            m_annotation.SetUseTitle(value);
        else if (name == Names::use_description)
            m_annotation.SetUseDescription(value);
    }
    void Visit(const Symbol& name, const DPoint2D& value) override
    {
        if (m_in_markup)
            return;
        if (name == Names::position) {
            m_annotation.SetPosition(value);
        } else if (name == Names::anchor_position) {
            m_annotation.SetAnchorPosition(value);
        } else if (name == Names::extents_min || name == Names::extents_max) {
            DBox2D box = m_annotation.GetExtents();
            // Growing the box lets the corners come in either order. From an empty box, (0, 0) and
            // then (4, 3) give exactly the stored box; extents already present are kept inside the
            // result.
            box.Extend(value);
            m_annotation.SetExtents(box);
        }
    }
    void Visit(const Symbol& name, const PointList& value) override
    {
        if (m_in_markup)
            return;
        if (name == Names::anchor_positions)
            m_annotation.SetAnchorPositions(value);
        else if (name == Names::border_points)
            m_annotation.SetBorder(value);
        else if (name == Names::focus_points)
            m_annotation.SetFocus(value);
    }
    void Visit(const Symbol& name, const double& value) override
    {
        if (!m_in_markup && name == Names::leader_width)
            m_annotation.SetLeaderWidth(value);
    }

private:
    Annotation& m_annotation;
    const SerializedContentElement* m_top;
    bool m_in_markup = false;
    Markup m_markup;
};

// The destructor takes this one off again, so s_live follows the number of live annotations.
Annotation::Annotation(const Symbol& type, std::uint64_t id) : m_id(id), m_type(type)
{
    s_live.Add(1);
}

Annotation::~Annotation() { s_live.Add(-1); }

// The scene is set before the event completes. With a kernel the completion is posted, and the
// task's copy keeps the event alive; without one it completes before the call returns.
void Annotation::SetScene(Scene* scene, const SmartPtr<BaseAsyncEvent>& event)
{
    SetScene(scene);
    if (!event)
        return;
    if (Kernel* kernel = Kernel::GetKernel()) {
        kernel->Post([event] { event->Complete(); });
        return;
    }
    event->Complete();
}

// Keeps markup ids unique within the annotation, which lets FindMarkup and MoveMarkup stop at the
// first match. The stored markup is a new object, so later changes to the argument do not reach
// it.
bool Annotation::AddMarkup(const Markup& markup)
{
    if (FindMarkup(markup.id))
        return false;
    m_markups.push_back(MakeSmart<Markup>(markup.id, markup.location));
    return true;
}

void Annotation::GetMarkups(std::vector<SmartPtr<Markup>>& markups, std::vector<SmartPtr<Markup>>& subMarkups) const
{
    (void)subMarkups;
    // Appends without clearing the caller's list, and leaves subMarkups untouched.
    markups.insert(markups.end(), m_markups.begin(), m_markups.end());
}

const Markup* Annotation::FindMarkup(unsigned markupId) const
{
    auto it = std::find_if(m_markups.begin(), m_markups.end(),
                           [&](const SmartPtr<Markup>& m) { return m->id == markupId; });
    return it == m_markups.end() ? nullptr : it->get();
}

void Annotation::Serialize(SerializedContentElement* parent) const
{
    if (!parent)
        return;
    SerializedContentElement* node = parent->StartContent(m_type);
    node->AddProperty(Names::id, m_id);
    node->AddProperty(Names::path, GetPath());
    node->AddProperty(Names::transform_row0, Row(m_transform, 0));
    node->AddProperty(Names::transform_row1, Row(m_transform, 1));
    node->AddProperty(Names::transform_row2, Row(m_transform, 2));
    node->AddProperty(Names::hidden, m_hidden);
    node->AddProperty(Names::position, m_position);
    node->AddProperty(Names::anchor_position, m_anchor_position);
    node->AddProperty(Names::anchor_positions, m_anchor_positions);
    // The cast fixes the stored type at 32 bits; the reader knows this name only in its overload
    // for that type.
    node->AddProperty(Names::callout_type, std::uint32_t(m_callout_type));
    node->AddProperty(Names::border_points, m_border);
    node->AddProperty(Names::focus_points, m_focus);
    node->AddProperty(Names::leader_type, std::uint32_t(m_leader_type));
    node->AddProperty(Names::leader_width, m_leader_width);
    node->AddProperty(Names::title, GetTitle());
    node->AddProperty(Names::description, GetDescription());
    node->AddProperty(Names::use_title, GetUseTitle());
    node->AddProperty(Names::use_description, GetUseDescription());
    node->AddProperty(Names::image_filename, m_image_filename);
    // An empty box has no finite corners; it is left out.
    if (!m_extents.IsEmpty()) {
        node->AddProperty(Names::extents_min, m_extents.min);
        node->AddProperty(Names::extents_max, m_extents.max);
    }
    for (const SmartPtr<Markup>& markup : m_markups) {
        // Each markup is closed before the next begins, as the reader tells a markup's properties
        // from the annotation's own by this nesting.
        SerializedContentElement* m = node->StartContent(Names::markup);
        m->AddProperty(Names::markup_id, std::uint32_t(markup->id));
        m->AddProperty(Names::location, markup->location);
        m->EndContent();
    }
    node->EndContent();
}

// Reading overlays the annotation: a property the node lacks keeps its present value, and markups
// already there stay. True means a node was given, not that anything in it was recognised.
bool Annotation::Deserialize(const SerializedContentElement* node)
{
    if (!node)
        return false;
    AnnotationContentReader reader(*this, node);
    node->Visit(reader);
    return true;
}

// Refuses an empty pointer, an annotation already in the set, and a non-empty path that a member
// has. Several members may have no path, and ids are not compared. The path is checked only on
// adding; a member may take another's path later.
bool AnnoSet::AddAnnotationToSet(const SmartPtr<Annotation>& annotation, Operation*)
{
    if (!annotation || std::find(m_annotations.begin(), m_annotations.end(), annotation) != m_annotations.end())
        return false;
    const Symbol path = annotation->GetPath();
    if (!path.empty() && FindAnnotationByPath(path))
        return false;
    m_annotations.push_back(annotation);
    return true;
}

bool AnnoSet::RemoveAnnotationFromSet(const SmartPtr<Annotation>& annotation)
{
    auto it = std::find(m_annotations.begin(), m_annotations.end(), annotation);
    if (!annotation || it == m_annotations.end())
        return false;
    m_annotations.erase(it);
    return true;
}

// When several share the path, the one added first wins; an empty path finds the first member
// without one.
SmartPtr<Annotation> AnnoSet::FindAnnotationByPath(const Symbol& path) const
{
    // Paths are asked of the annotations each time: an annotation may change its path while in
    // the set.
    for (const auto& annotation : m_annotations)
        if (annotation->GetPath() == path)
            return annotation;
    return {};
}

// Overwrites result in either case, so it becomes empty when nothing is found.
bool AnnoSet::FindAnnotationByPath(const Symbol& path, SmartPtr<Annotation>& result) const
{
    result = FindAnnotationByPath(path);
    return static_cast<bool>(result);
}

SmartPtr<Annotation> AnnoSet::FindAnnotationById(std::uint64_t id) const
{
    for (const auto& annotation : m_annotations)
        if (annotation->Id() == id)
            return annotation;
    return {};
}

} // namespace zelk

namespace zelannotations {

// Changes the shared markup object in place, so those who got it from GetMarkups see the new
// location.
bool Annotation::MoveMarkup(unsigned markupId, const zelk::Location& location)
{
    for (const zelk::SmartPtr<zelk::Markup>& markup : m_markups)
        if (markup->id == markupId) {
            markup->location = location;
            return true;
        }
    return false;
}

} // namespace zelannotations

namespace zelk {

namespace {

void SetVisibility(Annotation& annotation, bool hide, bool recordStep, const SmartPtr<Operation>& operation,
                   bool quiet)
{
    // Both are needed to record: with recordStep true but no operation, the change is made at
    // once.
    if (recordStep && operation) {
        // The step does the change when it is made.
        operation->AddStep(MakeSmart<HideShowOperationStep>(SmartPtr<Annotation>(&annotation), hide, quiet));
        return;
    }
    // The forms without arguments must be used here: those with arguments come back to this
    // function and would recurse without end.
    hide ? annotation.Hide() : annotation.Show();
    // The scene is told after the change, so it sees the new state; it is told even when the
    // annotation was already hidden or shown.
    if (!quiet && annotation.GetScene())
        annotation.GetScene()->OnAnnotationVisibilityChanged(annotation);
}

} // namespace

void Annotation::Hide(bool recordStep, const SmartPtr<Operation>& operation, bool quiet)
{
    SetVisibility(*this, true, recordStep, operation, quiet);
}

// Has no quiet choice, so a change made at once is reported to the scene if there is one; Hide can
// leave that out.
void Annotation::Show(bool recordStep, const SmartPtr<Operation>& operation)
{
    SetVisibility(*this, false, recordStep, operation, false);
}

} // namespace zelk
