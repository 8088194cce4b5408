// The annotation step deltas, their factories and the reader of their stored content.
#include <zelservices/deltas/AnnotationDeltas.h>

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/illustration2d/Root2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>

namespace zelservices {

using namespace zelk;
using namespace zelk::illustration2d;
using X = XMLDefinitions;

namespace {

// The action type of markup moves, beside the kernel's element (0) and document (1) actions.
constexpr Delta2D::ActionType kMoveAction = static_cast<Delta2D::ActionType>(4);

// Property names of the step content, the annotation step deltas' own.
const Symbol& AnnoPathName()
{
    // Built on the first call and then reused, which C++ guarantees to happen once even with
    // several threads. Writer and reader both go through this function, so the stored name cannot
    // drift apart between them.
    static const Symbol name("anno_path");
    return name;
}
const Symbol& MarkupIdName()
{
    static const Symbol name("markup_id");
    return name;
}
const Symbol& LocationName()
{
    static const Symbol name("location");
    return name;
}

// Reads the own properties of a "step_delta_content" element; child elements are skipped.
class AnnotationContentVisitor : public SerializedContentVisitor {
public:
    ~AnnotationContentVisitor() override = default;

    // Only the element walked from is read: a child element, whatever its name, is skipped.
    bool StartElement(const Symbol& name, const SerializedContentElement*) override
    {
        // Only the first call can answer true. For "step_delta_content" holding a child of the
        // same name, the outer element is read and the child is refused. A first element with
        // another name uses up the chance too, so a reader object serves one walk.
        const bool first = !m_started;
        m_started = true;
        return first && name == X::s_step_delta_content;
    }
    using SerializedContentVisitor::Visit;
    // The overload is picked by the value's type and then filtered by name. A property called
    // "location" that holds another type arrives at a different overload and leaves m_location as
    // it was.
    void Visit(const Symbol& name, const Location& value) override
    {
        if (name == LocationName())
            m_location = value;
    }
    void Visit(const Symbol& name, const Symbol& value) override
    {
        if (name == AnnoPathName())
            m_path = value;
    }
    void Visit(const Symbol& name, const std::uint32_t& value) override
    {
        if (name == MarkupIdName())
            m_markup_id = value;
    }
    void Visit(const Symbol& name, const bool& value) override
    {
        if (name == X::s_hide)
            m_hide = value;
    }

    // These initial values are what a factory sees when a property is absent. An empty path makes
    // FromContent give up, whereas a missing "hide" counts as show and a missing location as the
    // identity.
    Symbol m_path;
    bool m_hide = false;
    Location m_location = Location::IDENTITY;
    std::uint32_t m_markup_id = 0xFFFFFFFFu;

private:
    bool m_started = false;
};

// What a factory makes of a "step_delta_content" element: nothing without the element or without
// an annotation path, else what make builds from what the element holds.
template <class Make> SmartPtr<Delta2D> FromContent(const SerializedContentElement* content, Make make)
{
    if (!content)
        return {};
    AnnotationContentVisitor reader;
    content->Visit(reader);
    // A refused element and an element without a path both end here, because the path stays empty
    // in either case. The path is the one required property; the others fall back to the reader's
    // initial values.
    if (reader.m_path.empty())
        return {};
    return make(reader);
}

} // namespace

// ------------------------------------------------------------------------------------------------
// OperationStepDelta

OperationStepDelta::OperationStepDelta(ActionType actionType, const SmartPtr<Document2D>& document)
    : Delta2D(actionType, document ? SmartPtr<Node2D>(document->GetTree()) : SmartPtr<Node2D>())
{
}

// Shared by the step deltas, so it does not tell a hide from a move; GetStepType does that.
Symbol OperationStepDelta::GetType() const { return X::s_operation_step; }

// The parent must not be null, as it is used without a check. The two type names go in before the
// nested content, and the record is closed only after SerializeContent has closed its own node.
void OperationStepDelta::_Serialize(SerializedContentElement* parent)
{
    SerializedContentElement* record = parent->StartContent(X::s_delta);
    record->AddProperty(X::s_delta2d_type, GetType());
    record->AddProperty(X::s_step_type, GetStepType());
    SerializeContent(record);
    record->EndContent();
}

// ------------------------------------------------------------------------------------------------
// AnnotationDelta

AnnotationDelta::AnnotationDelta(ActionType actionType, const SmartPtr<Document2D>& document)
    : OperationStepDelta(actionType, document)
{
}

AnnotationDelta::AnnotationDelta(ActionType actionType, const SmartPtr<Document2D>& document, const Symbol& path)
    : OperationStepDelta(actionType, document), m_path(path)
{
}

// Nothing is cached: each call starts at the root node given to the constructor, goes up to its
// document and scene, and looks the path up in the scene's annotation set. A null document at
// construction, an empty path or a missing link on the way gives an empty pointer, so callers must
// test the result.
SmartPtr<zelk::Annotation> AnnotationDelta::GetAnnotation() const
{
    SmartPtr<zelk::Annotation> result;
    const auto* root = dynamic_cast<const Root2D*>(GetNode().get());
    if (!root || m_path.empty())
        return result;
    const Document2D* document = root->GetDocument();
    const Scene2D* scene = document ? document->GetScene2D() : nullptr;
    // The conditional yields a temporary pointer, and binding it to a const reference keeps it
    // alive until the function returns.
    const SmartPtr<AnnoSet>& set = scene ? scene->GetAnnoSet() : SmartPtr<AnnoSet>();
    if (set)
        set->FindAnnotationByPath(m_path, result);
    return result;
}

// Keeps the path and not the annotation, so the delta can be stored and resolved again later.
// Passing null clears the path, after which the delta names no target.
void AnnotationDelta::SetAnnotation(const SmartPtr<zelk::Annotation>& annotation)
{
    m_path = annotation ? annotation->GetPath() : Symbol();
}

// A path that no longer resolves gives named 1 and found 0, which a caller can tell from a delta
// without a path, where both are 0.
Delta2DTargets AnnotationDelta::GetTargets() const
{
    Delta2DTargets targets;
    targets.named = m_path.empty() ? 0 : 1;
    targets.found = GetAnnotation() ? 1 : 0;
    return targets;
}

// True when the path resolves at the time of the call; a later change of the scene's annotation
// set can alter the answer.
bool AnnotationDelta::_Verify() { return static_cast<bool>(GetAnnotation()); }

// Writes the common part, the path, and leaves the rest to SerializeProperties of the derived
// class. AnnotationContentVisitor has to know each name and value type added there, or the value
// is lost on reading.
void AnnotationDelta::SerializeContent(SerializedContentElement* record) const
{
    SerializedContentElement* content = record->StartContent(X::s_step_delta_content);
    content->AddProperty(AnnoPathName(), m_path);
    SerializeProperties(content);
    content->EndContent();
}

// ------------------------------------------------------------------------------------------------
// HideShowAnnotationDelta

HideShowAnnotationDelta::HideShowAnnotationDelta(const SmartPtr<Document2D>& document,
                                                 const ConstSmartPtr<HideShowOperationStep>& step)
    : AnnotationDelta(ElementAction, document), m_hide(step ? step->IsHiding() : false)
{
    // Without a step the path stays empty, so _Apply finds no annotation and returns false.
    if (step)
        SetAnnotation(step->GetAnnotation());
}

HideShowAnnotationDelta::HideShowAnnotationDelta(const SmartPtr<Document2D>& document, const Symbol& path, bool hide)
    : AnnotationDelta(ElementAction, document, path), m_hide(hide)
{
}

const Symbol& HideShowAnnotationDelta::GetStepTypeStatic() { return HideShowOperationStep::type; }

const Symbol& HideShowAnnotationDelta::GetStepType() const { return GetStepTypeStatic(); }

// Looks the annotation up afresh and returns false, with nothing changed, when it is not found.
bool HideShowAnnotationDelta::_Apply()
{
    const SmartPtr<zelk::Annotation> annotation = GetAnnotation();
    if (!annotation)
        return false;
    if (m_hide)
        annotation->Hide(false, SmartPtr<Operation>(), false);
    else
        annotation->Show(false, SmartPtr<Operation>());
    return true;
}

// Does nothing, so the visibility set by _Apply stays on the annotation.
void HideShowAnnotationDelta::_Reset() {}

void HideShowAnnotationDelta::SerializeProperties(SerializedContentElement* content) const
{
    content->AddProperty(X::s_hide, m_hide);
}

// Uses the same symbol that GetStepType returns and _Serialize stores as "step_type", which ties a
// stored record to the factory able to rebuild it.
HideShowAnnotationDelta::Factory::Factory() : StepDeltaFactory(HideShowOperationStep::type) {}

// Rebuilds the delta from stored content without looking the annotation up, so a delta is returned
// even if its path resolves to nothing.
SmartPtr<Delta2D> HideShowAnnotationDelta::Factory::CreateDeltaForStep(const SmartPtr<Document2D>& document,
                                                                       const SerializedContentElement* content)
{
    return FromContent(content, [&](const AnnotationContentVisitor& read) {
        return SmartPtr<Delta2D>(new HideShowAnnotationDelta(document, read.m_path, read.m_hide));
    });
}

// A step of another kind fails the cast and gives null instead of a delta.
SmartPtr<Delta2D> HideShowAnnotationDelta::Factory::CreateDeltaForStep(const SmartPtr<Document2D>& document,
                                                                       SmartPtr<OperationStep> step)
{
    SmartPtr<HideShowOperationStep> hideShow = DynamicPointerCast<HideShowOperationStep>(step);
    if (!hideShow)
        return {};
    return SmartPtr<Delta2D>(new HideShowAnnotationDelta(document, ConstSmartPtr<HideShowOperationStep>(hideShow)));
}

// ------------------------------------------------------------------------------------------------
// MoveAnnotationDelta

MoveAnnotationDelta::MoveAnnotationDelta(const SmartPtr<Document2D>& document,
                                         const ConstSmartPtr<zelannotations::MoveOperationStep>& step)
    : AnnotationDelta(kMoveAction, document)
{
    // Leaves the path empty as well, so a delta made without a step cannot be applied.
    if (!step)
        return;
    m_markup_id = step->GetMarkupId();
    m_location = step->GetNewLocation();
    SetAnnotation(step->GetAnnotation());
}

MoveAnnotationDelta::MoveAnnotationDelta(const SmartPtr<Document2D>& document, const Symbol& path,
                                         std::uint32_t markupId, const Location& location)
    : AnnotationDelta(kMoveAction, document, path), m_markup_id(markupId), m_location(location)
{
}

const Symbol& MoveAnnotationDelta::GetStepTypeStatic() { return zelannotations::MoveOperationStep::type; }

const Symbol& MoveAnnotationDelta::GetStepType() const { return GetStepTypeStatic(); }

// MoveMarkup belongs to zelannotations::Annotation, hence the cast. An annotation of another class
// passes _Verify, which checks only that the path resolves, but makes this return false.
bool MoveAnnotationDelta::_Apply()
{
    const SmartPtr<zelannotations::Annotation> annotation =
        DynamicPointerCast<zelannotations::Annotation>(GetAnnotation());
    if (!annotation)
        return false;
    annotation->MoveMarkup(m_markup_id, m_location);
    return true;
}

void MoveAnnotationDelta::_Reset() {}

// The id goes out as std::uint32_t and the location as Location, matching the two reader overloads
// that take them back in. Changing either member's type needs the same change in
// AnnotationContentVisitor.
void MoveAnnotationDelta::SerializeProperties(SerializedContentElement* content) const
{
    content->AddProperty(MarkupIdName(), m_markup_id);
    content->AddProperty(LocationName(), m_location);
}

MoveAnnotationDelta::Factory::Factory() : StepDeltaFactory(zelannotations::MoveOperationStep::type) {}

// Only the path is required here: a record without a location yields a move to the identity
// location.
SmartPtr<Delta2D> MoveAnnotationDelta::Factory::CreateDeltaForStep(const SmartPtr<Document2D>& document,
                                                                   const SerializedContentElement* content)
{
    return FromContent(content, [&](const AnnotationContentVisitor& read) {
        return SmartPtr<Delta2D>(new MoveAnnotationDelta(document, read.m_path, read.m_markup_id, read.m_location));
    });
}

// Live steps and stored content lead to the same kind of delta; here the path, markup id and new
// location come from the step.
SmartPtr<Delta2D> MoveAnnotationDelta::Factory::CreateDeltaForStep(const SmartPtr<Document2D>& document,
                                                                   SmartPtr<OperationStep> step)
{
    SmartPtr<zelannotations::MoveOperationStep> move = DynamicPointerCast<zelannotations::MoveOperationStep>(step);
    if (!move)
        return {};
    return SmartPtr<Delta2D>(
        new MoveAnnotationDelta(document, ConstSmartPtr<zelannotations::MoveOperationStep>(move)));
}

} // namespace zelservices
