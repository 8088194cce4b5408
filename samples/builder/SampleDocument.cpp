// The sample document.
#include "samples/builder/SampleDocument.h"

#include <zelservices/content/Serialize2DContent.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/deltas/AnnotationDeltas.h>
#include <zelservices/deltas/BackgroundColorDelta.h>
#include <zelservices/deltas/CaptionDelta.h>
#include <zelservices/deltas/DeleteElementsDelta.h>
#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>
#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/deltas/HideElementsDelta.h>
#include <zelservices/deltas/PageBorderDelta.h>
#include <zelservices/deltas/PageSizeDelta.h>
#include <zelservices/deltas/PopulateDocumentDelta.h>
#include <zelservices/deltas/SettingsDelta.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/services/AnnotationSteps.h>
#include <zelservices/platform/services/Kernel.h>

namespace zelsamples {

using namespace zelk;
using namespace zelk::illustration2d;
using X = zelservices::XMLDefinitions;
using Key = BaseSettingValue2D::Key;

namespace {

// Builds a document that holds a sample figure and a chain of edits on it, stores that document as
// a content tree, and loads a stored one back. BuildSampleDocument wraps the content in a
// population delta, lets the kernel run it, picks elements from the populated scene and applies
// one edit after another to them. The load overloads differ only in the document call they make;
// LoadWithReader gives them the populator, reader and event. Queued work goes through the
// installed kernel, so Drain has to run before an event's status or the populated elements are
// looked at.
template <class T> SmartPtr<Setting2D> MakeSetting(unsigned key, const T& value, unsigned level = 3)
{
    return Setting2D::CreateSetting2D(key, MakeSmart<SettingValue2D<T>>(value), level, true);
}

// Without an installed kernel nothing is run, so callers look at their event afterwards instead of
// taking the work as done.
void Drain()
{
    if (Kernel* kernel = Kernel::GetKernel())
        kernel->RunPending();
}

// Elements of the type bits, in walk order.
std::vector<SmartPtr<Element2D>> ElementsOf(Scene2D& scene, unsigned typeBits)
{
    std::vector<SmartPtr<Element2D>> elements;
    GatherElementsVisitor gather(elements, typeBits);
    scene.Accept(gather);
    return elements;
}

// Copies every property into a node.
class PropertyCopy : public SerializedContentVisitor {
public:
    // Keeps a reference, so the target node must outlive the visitor.
    explicit PropertyCopy(SerializedContentElement& to) : m_to(to) {}
#define ZEL_COPY(tag, type)                                                                                           \
    void Visit(const Symbol& name, const type& value) override { m_to.AddProperty(name, value); }
    // Expands to one Visit override per content value type. Dispatch then lands in the override of
    // the entry's own type, and the copied property keeps that type.
    ZEL_CONTENT_VALUE_TYPES(ZEL_COPY)
#undef ZEL_COPY

private:
    SerializedContentElement& m_to;
};

// A copy of the record without its "content_version".
void CopyWithoutVersion(const SerializedContentElement& record, SerializedContentElement& parent)
{
    SerializedContentElement* copy = parent.StartContent(record.GetName());
    PropertyCopy properties(*copy);
    // Entries are walked by index, so that properties and child nodes keep their order in the
    // copy.
    for (std::size_t i = 0; i < record.GetEntryCount(); ++i) {
        const ContentEntry& entry = record.GetEntry(i);
        // Child nodes are copied whole: a "content_version" deeper down stays, because the name is
        // tested on the record's own properties only.
        if (entry.IsNode())
            copy->AddChild(entry.GetNode()->Copy());
        else if (entry.GetName() != X::s_content_version)
            entry.Dispatch(properties);
    }
    copy->EndContent();
}

} // namespace

// The figure is built and the event settled before the call returns. A null document, or one
// without a scene, counts as a failed build.
void SamplePopulator::Populate(const SmartPtr<Document2D>& document, AsyncEvent* event)
{
    Scene2D* scene = document ? document->GetScene2D() : nullptr;
    const bool built = scene && BuildSampleFigure(SmartPtr<Scene2D>(scene), m_options);
    // The event is optional; the figure is built with or without one.
    if (!event)
        return;
    if (built)
        event->Complete();
    else
        event->CompleteWithError(BaseAsyncEvent::EVENT_FAILED);
}

// The figure lives in a scene made for this call; what the caller gets is the tree the writer took
// from it.
SmartPtr<SerializedContentElement> SampleFigureContent(const SampleFigureOptions& options)
{
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    BuildSampleFigure(scene, options);
    // A figure that already has annotation objects keeps them as they are, and one without an
    // annotation set gets none.
    if (scene->GetAnnoSet() && scene->GetAnnoSet()->GetAnnotations().empty()) {
        SmartPtr<zelannotations::Annotation> callout =
            MakeSmart<zelannotations::Annotation>(ConstStrings::zelCallout2D, 900);
        callout->SetPath(Symbol("/anno/doc-callout"));
        callout->SetPosition({200, 150});
        callout->AddMarkup(Markup{1, Location(FMat33(), DPoint3D(180, 140, 0))});
        callout->AddMarkup(Markup{2, Location(FMat33(), DPoint3D(170, 120, 0))});
        callout->SetScene(scene.get());
        // Two registrations are needed: the set holds the annotation object, the document gives it
        // an element in the tree.
        scene->GetAnnoSet()->AddAnnotationToSet(callout, nullptr);
        scene->GetDocument2D()->AddAnnotation(callout);
    }
    zelservices::illustration2d::Serialize2DContent writer(true);
    scene->Accept(writer);
    return writer.TakeContent();
}

// Populating comes first because the edits are made from elements found in the scene. Edits
// applied before a false answer are not taken back.
bool BuildSampleDocument(const SmartPtr<Scene2D>& scene, const SerializedContentElement& content)
{
    const SmartPtr<Document2D>& document = scene->GetDocument2D();
    SmartPtr<SaveIlluSettings> save = MakeSmart<SaveIlluSettings>();
    ThickThinLinesSettings lines;
    lines.thick_width = 0.7f;
    lines.thick_color = Color(0.1f, 0.1f, 0.1f, 1);
    save->SetThickThinLinesSettings(lines);
    save->SetFlags(SaveIlluSettings::SaveHiddenLines | SaveIlluSettings::ThickThinLines);
    Camera3D camera;
    camera.SetProjection(-40, 260, -30, 170, 500, true);
    camera.SetSize(1200, 800);
    camera.SetOrthographicScale(0.25);
    save->SetCamera(camera);
    SmartPtr<zelservices::PopulateDocumentDelta> population =
        MakeSmart<zelservices::PopulateDocumentDelta>(document, nullptr, &content, save, false);
    SmartPtr<AsyncEvent> populated = MakeSmart<AsyncEvent>();
    // The event goes in as a raw pointer; "populated" keeps it alive until the queue is drained.
    document->AddAndApplyDeltas({population}, populated.get(), false);
    Drain();
    // Both tests are needed: without a kernel the event may still be open, and a completed one may
    // have failed.
    if (!populated->IsComplete() || populated->GetEventStatus() != BaseAsyncEvent::EVENT_COMPLETED)
        return false;

    // These lists are taken before any edit, and their smart pointers keep an element alive even
    // after the delete delta has taken it out.
    const std::vector<SmartPtr<Element2D>> lines2d = ElementsOf(*scene, Element2D::PolylineTypeBit);
    const std::vector<SmartPtr<Element2D>> texts = ElementsOf(*scene, Element2D::TextTypeBit);
    const std::vector<SmartPtr<Element2D>> arcs = ElementsOf(*scene, Element2D::EllipticalArcTypeBit);
    const SmartPtr<AnnoSet>& set = scene->GetAnnoSet();
    SmartPtr<zelannotations::Annotation> annotation;
    // There is no break: once an annotation is found, the !annotation test passes over the rest.
    // An object of another class casts to null, and the search goes on.
    for (const SmartPtr<zelk::Annotation>& object : set ? set->GetAnnotations() : std::vector<SmartPtr<zelk::Annotation>>())
        if (!annotation && !object->GetMarkups().empty())
            annotation = DynamicPointerCast<zelannotations::Annotation>(object);
    // Three lines are the least that will do: 0 and 1 get the line width, 2 is hidden. One text is
    // deleted, one arc hidden, and the annotation serves two edits.
    if (lines2d.size() < 3 || texts.empty() || arcs.empty() || !annotation)
        return false;

    using Elements = std::vector<SmartPtr<Element2D>>;
    // All edits are made before the first is applied, so each is built from the figure as it was
    // populated.
    std::vector<SmartPtr<Delta2D>> edits;
    // Level 5: the one a stored background colour record comes back with.
    edits.push_back(MakeSmart<zelservices::BackgroundColorDelta>(document, Color(0.95f, 0.95f, 0.9f, 1), true,
                                                                 static_cast<BaseSettingValue2D::Level>(5)));
    edits.push_back(MakeSmart<zelservices::SettingsDelta>(
        document, Elements{lines2d[0], lines2d[1]}, std::vector<SmartPtr<Setting2D>>{MakeSetting(Key::LineWidthKey, 0.35)},
        Scene2D::ILLUSTRATION2D_VIEW_CONTENT_CHANGED_EVENT));
    edits.push_back(MakeSmart<zelservices::CaptionDelta>(
        document, true, Elements{document->GetCaption()},
        std::vector<SmartPtr<Setting2D>>{MakeSetting(Key::CaptionTextKey, Symbol("Figure 1: pump housing"))}, 0));
    edits.push_back(MakeSmart<zelservices::PageBorderDelta>(
        document, true, Elements{document->GetPageBorder()},
        std::vector<SmartPtr<Setting2D>>{MakeSetting(Key::PageBorderMarginKey, 5.0)}, 0));
    edits.push_back(MakeSmart<zelservices::PageSizeDelta>(
        document, std::vector<SmartPtr<Setting2D>>{MakeSetting(Key::PageWidthKey, 297.0), MakeSetting(Key::PageHeightKey, 210.0)},
        0));
    edits.push_back(MakeSmart<zelservices::DeleteElementsDelta>(document, Elements{texts[0]}));
    // Not in the figure's order: a reloaded delta must still write them in the order it was given.
    Elements hidden{lines2d[2], arcs[0]};
    edits.push_back(MakeSmart<zelservices::HideElementsDelta>(document, hidden, true));
    SmartPtr<zelservices::DeltaFactory> factory = zelservices::DeltaFactory::GetSingleton();
    edits.push_back(factory->CreateDeltaForStep(
        document, MakeSmart<HideShowOperationStep>(SmartPtr<zelk::Annotation>(annotation), true)));
    // The search above took only annotations with markups, so front() has something to name.
    const Markup& markup = *annotation->GetMarkups().front();
    // The location is copied, so the annotation itself stays unmoved until the delta is applied. A
    // markup at x 180 is sent to 185.
    Location moved = markup.location;
    moved.position.x += 5;
    edits.push_back(factory->CreateDeltaForStep(
        document, MakeSmart<zelannotations::MoveOperationStep>(annotation, markup.id, moved)));
    // The order of the list is the order in the document. A null edit, such as a step the factory
    // made no delta for, ends the build.
    for (const SmartPtr<Delta2D>& edit : edits)
        if (!edit || !document->AddAndApplyDelta(edit, false))
            return false;
    Drain();
    return true;
}

SmartPtr<SerializedContentElement> StoredDocument(const Document2D& document, bool legacyHide)
{
    SmartPtr<SerializedContentElement> stored = document.SerializeDeltas();
    if (!legacyHide)
        return stored;
    // The legacy form is a second tree of the same name, filled record by record; the serialized
    // one is left unchanged.
    SmartPtr<SerializedContentElement> legacy = SerializedContentElement::CreateTopElement(stored->GetName());
    for (std::size_t i = 0; i < stored->GetEntryCount(); ++i) {
        const SerializedContentElement* record = stored->GetEntry(i).GetNode();
        // Entries that are no nodes, the top node's own properties, are not carried over.
        if (!record)
            continue;
        const ContentEntry* type = record->FindProperty(X::s_delta2d_type);
        // The type is tested before Get<Symbol>, so a delta type stored as another kind of value
        // falls through to the plain copy.
        if (type && type->GetType() == ContentValueType::Symbol && type->Get<Symbol>() == X::s_hide_elements)
            CopyWithoutVersion(*record, *legacy);
        else
            legacy->AddChild(record->Copy());
    }
    legacy->EndContent();
    return legacy;
}

namespace {

// Loads through a new reader of the delta factory (with a sample populator when it has none):
// load(document, reader, event) is the document's load of the stored form at hand.
template <class Load> ContentLoadResult LoadWithReader(const SmartPtr<Scene2D>& scene, Load&& load, int& status)
{
    SmartPtr<zelservices::DeltaFactory> factory = zelservices::DeltaFactory::GetSingleton();
    // The factory is a singleton: a populator set here stays for later loads, and one the host has
    // set is left in place.
    if (!factory->GetPopulatorInterface())
        factory->SetPopulatorInterface(MakeSmart<SamplePopulator>(SampleFigureOptions()));
    SmartPtr<zelservices::illustration2d::Delta2DSerializedContentVisitor> reader =
        MakeSmart<zelservices::illustration2d::Delta2DSerializedContentVisitor>(factory);
    SmartPtr<AsyncEvent> loaded = MakeSmart<AsyncEvent>();
    // The load gets plain references and pointers, so the reader and the event must live in this
    // function until Drain has returned.
    ContentLoadResult result = load(*scene->GetDocument2D(), *reader, loaded.get());
    Drain();
    status = loaded->IsComplete() ? static_cast<int>(loaded->GetEventStatus()) : -1;
    return result;
}

} // namespace

ContentLoadResult LoadSampleDocument(const SmartPtr<Scene2D>& scene, const SerializedContentElement* top, int& status)
{
    return LoadWithReader(
        scene, [top](Document2D& document, auto& reader, AsyncEvent* event) {
            return document.LoadDeltasFromTree(top, reader, event);
        },
        status);
}

// The tree is moved from inside the lambda, which LoadWithReader calls once; afterwards the
// caller's pointer must not be counted on.
ContentLoadResult LoadSampleDocument(const SmartPtr<Scene2D>& scene, SmartPtr<SerializedContentElement>&& top,
                                     int& status)
{
    return LoadWithReader(
        scene, [&top](Document2D& document, auto& reader, AsyncEvent* event) {
            return document.LoadDeltasTakingTree(std::move(top), reader, event);
        },
        status);
}

ContentLoadResult LoadSampleDocument(const SmartPtr<Scene2D>& scene, const std::string& path, int& status)
{
    return LoadWithReader(
        scene, [&path](Document2D& document, auto& reader, AsyncEvent* event) {
            return document.LoadDeltas(path, reader, event);
        },
        status);
}

} // namespace zelsamples
