// PopulateDocumentDelta and the two events that carry its asynchronous completions.
#include <zelservices/deltas/PopulateDocumentDelta.h>

#include <zelservices/content/Deserialize2DContent.h>
#include <zelservices/content/Serialize2DContent.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/services/View.h>
#include <zelservices/visitors/Xform.h>

#include <cstdint>
#include <limits>

namespace zelservices {

using namespace zelk;
using namespace zelk::illustration2d;
using X = XMLDefinitions;

// The events of a population: each holds the delta (so that a document dropped while the work
// runs frees nothing in use) and the caller's event, which it completes with its own status.
class PopulationStepEvent : public AsyncEvent {
public:
    PopulationStepEvent(PopulateDocumentDelta* delta, const SmartPtr<AsyncEvent>& parent)
        : AsyncEvent(true), m_delta(delta), m_parent(parent)
    {
    }

protected:
    // Runs the step's own work on normal completion, then passes the status on to the parent.
    void Finish(EventStatus status, void (*onNormal)(PopulationStepEvent&, PopulateDocumentDelta&))
    {
        // Moving both into locals keeps them alive until Finish returns, whatever completing sets
        // off, and leaves this event holding neither if it lives on in the kernel.
        const SmartPtr<AsyncEvent> parent = std::move(m_parent);
        const SmartPtr<PopulateDocumentDelta> delta = std::move(m_delta);
        // Runs before the parent is completed, so the caller finds the step's work done. On any
        // other status the work is skipped, but the parent is still told.
        if (status == EVENT_COMPLETED && delta)
            onNormal(*this, *delta);
        if (!parent)
            return;
        if (status == EVENT_COMPLETED)
            parent->Complete();
        else
            parent->CompleteWithError(status);
    }

private:
    SmartPtr<PopulateDocumentDelta> m_delta;
    SmartPtr<AsyncEvent> m_parent;
};

// Completes a hidden-line-removal population: on normal completion the new content is scaled and
// stored first; without the caller's event too.
class PopulateFromHLREvent : public PopulationStepEvent {
public:
    using PopulationStepEvent::PopulationStepEvent;
    void OnComplete(EventStatus status) override
    {
        // On an error status nothing is scaled or serialised, and the stored content stays as it
        // was.
        Finish(status, [](PopulationStepEvent&, PopulateDocumentDelta& delta) { delta.OnPopulateComplete(); });
    }
};

// Completes a rebuild from stored content: content of an older layout is written again in the
// current one first.
class SerializeEvent : public PopulationStepEvent {
public:
    using PopulationStepEvent::PopulationStepEvent;
    void SetReserialize(bool reserialize) { m_reserialize = reserialize; }
    void OnComplete(EventStatus status) override
    {
        Finish(status, [](PopulationStepEvent& self, PopulateDocumentDelta& delta) {
            // The cast holds because only this class passes this function to Finish, always with
            // itself as the event.
            if (!static_cast<SerializeEvent&>(self).m_reserialize)
                return;
            // An empty result, as when the scene is gone, keeps the older tree instead of
            // replacing it with nothing.
            if (SmartPtr<SerializedContentElement> upgraded = delta.SerialiseHLRContent())
                delta.m_populated_content = upgraded;
        });
    }

private:
    // Set by ApplyContent before the event can complete; false leaves the stored content as read.
    bool m_reserialize = false;
};

namespace {

// Whether the content front will read the tree in the current layout: the top node's own
// "content_version" 1, given before its first child node.
bool DeclaresCurrentLayout(const SerializedContentElement& top)
{
    // Entries are tested in stored order. A version of 1 followed by a node gives true; a node
    // followed by the same version gives false at the node. A version property that is not an
    // Int32 is passed over, and a tree without a version counts as older.
    for (std::size_t i = 0; i < top.GetEntryCount(); ++i) {
        const ContentEntry& entry = top.GetEntry(i);
        if (entry.IsNode())
            return false;
        if (entry.GetName() == X::s_content_version && entry.GetType() == ContentValueType::Int32)
            return entry.Get<std::int32_t>() == static_cast<std::int32_t>(Figure2DContentVersion::X30);
    }
    return false;
}

void Fail(AsyncEvent* event)
{
    // The event is optional, so callers can report a failure without testing for it.
    if (event)
        event->CompleteWithError(BaseAsyncEvent::EVENT_FAILED);
}

} // namespace

// The delta gets a tree of its own, independent of the caller's. The copy is a temporary, so the
// overload that takes content over is chosen; null content is passed on as null.
PopulateDocumentDelta::PopulateDocumentDelta(const SmartPtr<Document2D>& document,
                                             const SmartPtr<PopulatorInterface>& populator,
                                             const SerializedContentElement* content,
                                             const SmartPtr<SaveIlluSettings>& saveSettings, bool useCurrentView)
    : PopulateDocumentDelta(document, populator, content ? content->Copy() : nullptr, saveSettings, useCurrentView)
{
}

// The settings object is created here and not taken from the caller, so it exists even when
// saveSettings is null. A null document leaves m_root empty, which _Verify later refuses.
PopulateDocumentDelta::PopulateDocumentDelta(const SmartPtr<Document2D>& document,
                                             const SmartPtr<PopulatorInterface>& populator,
                                             SmartPtr<SerializedContentElement>&& content,
                                             const SmartPtr<SaveIlluSettings>& saveSettings, bool useCurrentView)
    : Delta2D(DocumentAction, nullptr), m_root(document ? document->GetTree() : nullptr), m_populator(populator),
      m_save_settings(MakeSmart<SaveIlluSettings>()), m_populated_content(std::move(content)),
      m_use_current_view(useCurrentView)
{
    SetSaveIlluSettings(saveSettings);
}

// Copies member by member, so the copy shares the settings object and the content tree with the
// original.
PopulateDocumentDelta::PopulateDocumentDelta(const PopulateDocumentDelta& other) = default;

PopulateDocumentDelta& PopulateDocumentDelta::operator=(const PopulateDocumentDelta& other) = default;

PopulateDocumentDelta::~PopulateDocumentDelta() = default;

Symbol PopulateDocumentDelta::GetType() const { return X::s_populate_document; }

// The result may arrive after _Apply has returned, so completion is reported through an event.
bool PopulateDocumentDelta::UseAnEvent() const { return true; }

bool PopulateDocumentDelta::GetPostCompletionEventType(unsigned char& eventCode) const
{
    eventCode = Scene2D::ILLUSTRATION2D_VIEW_CONTENT_CHANGED_EVENT;
    return true;
}

bool PopulateDocumentDelta::IsCriticalDelta() const { return true; }

std::string PopulateDocumentDelta::Debug()
{
    std::string text = "PopulateDocumentDelta for ";
    const SmartPtr<Scene2D> scene = GetScene();
    const SmartPtr<AnnoSetTableEntry> entry = scene ? scene->GetAnnotationSetTableEntry() : nullptr;
    return text + (entry ? entry->GetNameAndPath() : std::string("a scene without annotation set entry"));
}

void PopulateDocumentDelta::SetSaveIlluSettings(const SmartPtr<SaveIlluSettings>& settings)
{
    // Values are copied into the object already held, so later changes to the caller's object do
    // not reach the delta. Null keeps the present values.
    if (settings && settings != m_save_settings)
        *m_save_settings = *settings;
}

SmartPtr<Scene2D> PopulateDocumentDelta::GetScene() const
{
    // The scene is reached through the held root at each call, not stored, and a missing link
    // gives an empty pointer.
    Document2D* document = m_root ? m_root->GetDocument() : nullptr;
    return SmartPtr<Scene2D>(document ? document->GetScene2D() : nullptr);
}

bool PopulateDocumentDelta::_Apply(AsyncEvent* event)
{
    const SmartPtr<Scene2D> scene = GetScene();
    const SmartPtr<Document2D> document = scene ? scene->GetDocument2D() : nullptr;
    // A failure is reported twice over, by the event and by the answer, so a caller waiting on the
    // event is not left hanging.
    if (!document) {
        Fail(event);
        return false;
    }
    // Nothing can populate the document: nothing is begun, and the caller hears of it.
    if (document->RunningHLR() && !m_populator) {
        Fail(event);
        return false;
    }
    // The settings reach the document before the population begins, so they are in place whichever
    // route fills it.
    document->SetSaveIlluSettings(m_save_settings);
    document->BeginPopulation();
    // With hidden-line removal running, the populator makes the content and it is stored
    // afterwards; otherwise the figure is rebuilt from content already stored.
    if (document->RunningHLR()) {
        SmartPtr<PopulateFromHLREvent> populated = MakeSmart<PopulateFromHLREvent>(this, SmartPtr<AsyncEvent>(event));
        // Handed to the kernel before the work starts, because the populator gets a bare pointer
        // and the local reference ends with this block.
        if (Kernel* kernel = Kernel::GetKernel())
            kernel->ManageObject(populated);
        // Cleared before the call, so that it cannot undo a mark set during the population.
        scene->SetIsPopulated(false);
        m_populator->Populate(document, populated.get());
    } else {
        ApplyContent(event);
    }
    // Tells only that the document has a tree. Whether the population succeeded is known from the
    // event, possibly later.
    return static_cast<bool>(document->GetTree());
}

void PopulateDocumentDelta::ApplyContent(AsyncEvent* event)
{
    // Having nothing to rebuild counts as success. The caller's event is completed here because no
    // SerializeEvent is made to pass a status on.
    if (!m_populated_content) {
        if (event)
            event->Complete();
        return;
    }
    const SmartPtr<Scene2D> scene = GetScene();
    SmartPtr<BaseKernelFactory> factory = Kernel2D::GetSingleton()->GetKernelFactory();
    // Stands between the reader and the caller's event, so that content of an older layout is
    // written again before the caller hears of completion.
    SmartPtr<SerializeEvent> rebuilt = MakeSmart<SerializeEvent>(this, SmartPtr<AsyncEvent>(event));
    if (Kernel* kernel = Kernel::GetKernel())
        kernel->ManageObject(rebuilt);
    // Decided before the walk: the reader may complete the event while it walks.
    rebuilt->SetReserialize(!DeclaresCurrentLayout(*m_populated_content));
    // The walk reads a tree that completing the event may replace.
    const SmartPtr<SerializedContentElement> content = m_populated_content;
    illustration2d::Deserialize2DContent reader(scene, factory, rebuilt.get());
    content->Visit(reader);
    m_content_version_read = reader.GetContentVersionRead();
}

void PopulateDocumentDelta::OnPopulateComplete()
{
    // Scaling comes first so that the stored content already includes the transform: ApplyContent
    // does not scale, and a figure rebuilt from unscaled content would come out at the wrong size.
    ScaleKernelContent();
    m_populated_content = SerialiseHLRContent();
}

void PopulateDocumentDelta::ScaleKernelContent()
{
    const SmartPtr<Scene2D> scene = GetScene();
    const SmartPtr<Document2D> document = scene ? scene->GetDocument2D() : nullptr;
    if (!document)
        return;
    const DMat33& transform = document->Get3dpixelTo2DmmXform();
    // An identity transform would change nothing, so the walk over the whole document is spared.
    if (transform == DMat33::IDENTITY)
        return;
    Xform xform(transform, true);
    document->Accept(xform);
}

SmartPtr<SerializedContentElement> PopulateDocumentDelta::SerialiseHLRContent()
{
    const SmartPtr<Scene2D> scene = GetScene();
    // Callers treat an empty result differently: SerializeEvent keeps its old tree, while
    // OnPopulateComplete stores the result as it is.
    if (!scene)
        return {};
    illustration2d::Serialize2DContent writer(true);
    scene->Accept(writer);
    return writer.TakeContent();
}

bool PopulateDocumentDelta::_Verify()
{
    const SmartPtr<Scene2D> scene = GetScene();
    if (!scene || !scene->GetDocument2D())
        return false;
    // Mirrors the choice in _Apply: a populator is needed while hidden-line removal runs, stored
    // content otherwise. A delta with content but no populator therefore passes only when it is
    // not running.
    if (scene->GetDocument2D()->RunningHLR())
        return static_cast<bool>(m_populator);
    return static_cast<bool>(m_populated_content);
}

void PopulateDocumentDelta::_Reset()
{
    // A node that is not an element leaves the root and the settings untouched; only the stored
    // content is dropped.
    if (auto* element = dynamic_cast<Element2D*>(GetNode().get())) {
        // Climbs to the topmost ancestor to find the document again. If that is not a Root2D,
        // m_root becomes empty and the next verification fails.
        const Node2D* top = element;
        while (top->GetParent())
            top = top->GetParent();
        const auto* root = dynamic_cast<const Root2D*>(top);
        Document2D* document = root ? root->GetDocument() : nullptr;
        // Must be renewed before GetScene is called below, which starts from m_root.
        m_root = document ? document->GetTree() : nullptr;
        const SmartPtr<Scene2D> scene = GetScene();
        // With the flag set, the camera in the settings stays as it was; otherwise it is taken
        // anew from the first view of the reference scene.
        if (!m_use_current_view && scene) {
            const SmartPtr<Scene>& reference = scene->GetReferenceScene();
            const SmartPtr<View> view = reference ? reference->GetView(0) : nullptr;
            const auto* view3d = dynamic_cast<const illustration::Illustration3dView*>(view.get());
            Camera3D camera;
            // The settings change only when the view is a 3D one and yields a camera; in other
            // cases the earlier camera remains.
            if (view3d && view3d->GetCameraOnSequenceStep(camera, std::numeric_limits<std::uint32_t>::max(), false)) {
                const auto* page = view3d->IsPrintPreview()
                                       ? dynamic_cast<const illustration::Illu3dPagePreview*>(
                                             view3d->GetPrintPreview().get())
                                       : nullptr;
                // In print preview the camera is fitted to the page, using its own width and
                // height, before it is stored.
                if (page)
                    page->GetCameraEncloseOnPage(camera, camera.GetWidth(), camera.GetHeight());
                m_save_settings->SetCamera(camera);
            }
        }
    }
    // After a reset there is nothing to rebuild from, so verification passes only with hidden-line
    // removal running and a populator at hand.
    m_populated_content.reset();
}

void PopulateDocumentDelta::_Serialize(SerializedContentElement* parent)
{
    SerializedContentElement* record = parent->StartContent(X::s_delta);
    record->AddProperty(X::s_delta2d_type, GetType());
    record->AddProperty(X::s_use_current_view, m_use_current_view);
    // Shared, not copied: nothing changes a content tree once it is made (a new population
    // replaces it whole), and a copy would hold a large figure's content twice while it is saved.
    if (m_populated_content)
        record->AddChild(m_populated_content);
    // Written even when the caller gave no settings, since the constructor always makes the
    // object. This node is opened inside the record and must be ended before it.
    SerializedContentElement* settings = record->StartContent(X::s_save_illu_settings);
    const ThickThinLinesSettings& lines = m_save_settings->GetThickThinLinesSettings();
    const PhantomSettings& phantom = m_save_settings->GetPhantomSettings();
    settings->AddProperty(X::s_settings_ThickThinUnits, lines.units);
    settings->AddProperty(X::s_settings_ThickLineWidth, lines.thick_width);
    settings->AddProperty(X::s_settings_ThinLineWidth, lines.thin_width);
    settings->AddProperty(X::s_settings_ThickLineColor, lines.thick_color);
    settings->AddProperty(X::s_settings_ThinLineColor, lines.thin_color);
    settings->AddProperty(X::s_settings_PhantomUnits, phantom.units);
    settings->AddProperty(X::s_settings_PhantomThinWidth, phantom.thin_width);
    settings->AddProperty(X::s_settings_PhantomThickWidth, phantom.thick_width);
    settings->AddProperty(X::s_settings_PhantomLineStyle, phantom.line_style);
    settings->AddProperty(X::s_settings_phantom_transparency, phantom.transparency);
    settings->AddProperty(X::s_settings_Flags, m_save_settings->GetFlags());
    // The camera child appears only when one was set, so its absence means no camera and not a
    // default one.
    if (m_save_settings->HasCamera())
        SerializeCamera(settings, m_save_settings->GetCamera());
    settings->EndContent();
    record->EndContent();
}

void PopulateDocumentDelta::SerializeCamera(SerializedContentElement* parent, const Camera3D& camera)
{
    SerializedContentElement* node = parent->StartContent(X::s_camera);
    double left, right, bottom, top, depth;
    bool orthographic;
    // Fills the six locals declared above, which hold no value until this call and must not be
    // read before it.
    camera.GetProjectionValues(left, right, bottom, top, depth, orthographic);
    node->AddProperty(X::s_camera_left, left);
    node->AddProperty(X::s_camera_right, right);
    node->AddProperty(X::s_camera_bottom, bottom);
    node->AddProperty(X::s_camera_top, top);
    node->AddProperty(X::s_camera_depth, depth);
    node->AddProperty(X::s_camera_ortho, orthographic);
    node->AddProperty(X::s_camera_h_locked, camera.IsHorizontallyLocked());
    node->AddProperty(X::s_camera_v_locked, camera.IsVerticallyLocked());
    node->AddProperty(X::s_camera_fit_on_resize, camera.GetFitOnResize());
    node->AddProperty(X::s_camera_width, camera.GetWidth());
    node->AddProperty(X::s_camera_height, camera.GetHeight());
    node->AddProperty(X::s_camera_near_clip, camera.GetNearClip());
    node->AddProperty(X::s_camera_far_clip, camera.GetFarClip());
    node->AddProperty(X::s_camera_pixel_aspect_ratio, camera.GetPixelAspectRatio());
    const Location& location = camera.GetLocation();
    // The rotation is written one property per matrix row and the position as a fourth, so all
    // four are needed to restore the location.
    node->AddProperty(X::s_camera_location_matrix_row_0, location.rotation.GetRow(0));
    node->AddProperty(X::s_camera_location_matrix_row_1, location.rotation.GetRow(1));
    node->AddProperty(X::s_camera_location_matrix_row_2, location.rotation.GetRow(2));
    node->AddProperty(X::s_camera_location_position, location.position);
    // Written for either kind of projection; the orthographic flag above tells which one the
    // camera uses.
    node->AddProperty(X::s_camera_scale, camera.GetOrthographicScale());
    node->EndContent();
}

} // namespace zelservices
