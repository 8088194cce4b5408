// The delta reader: collects each stored record's values and makes its delta at the record's end.
#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>

#include <zelservices/content/ElementIdentity.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/deltas/HideElementsDelta.h>
#include <zelservices/platform/illustration2d/CaptionSettings.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/illustration2d/SettingXMLDefinitions.h>
#include <zelservices/platform/services/Events.h>

#include <utility>

namespace zelservices::illustration2d {

using namespace zelk;
using namespace zelk::illustration2d;
using X = XMLDefinitions;
using S = SettingXMLDefinitions;

namespace {

// Bit added to the save settings' flags when the separate thick-thin property is true. It is ORed
// in, so flags of 0x03 become 0x13, while a false value leaves them as they are.
constexpr std::int16_t kThickThinFlag = 0x10;
// A stored background colour record names no level: its colour setting is made at this one,
// beyond the named levels of the document's own settings.
constexpr auto kStoredBackgroundLevel = static_cast<BaseSettingValue2D::Level>(5);

// Stands for the caller's event when a stored population could not be made: the figure cannot be
// rebuilt, so the caller hears of a failure once the other deltas are applied.
class PopulationLostEvent : public AsyncEvent {
public:
    // OnComplete calls the caller through the raw pointer. The reference beside it only keeps the
    // caller's event alive until then, where ShareIfHeld yields one.
    explicit PopulationLostEvent(AsyncEvent* caller)
        : AsyncEvent(true), m_caller(caller),
          m_caller_reference(zelk::ShareIfHeld(caller))
    {
    }
    void OnComplete(EventStatus status) override
    {
        // Both members are emptied before the caller is told, so a second completion finds no
        // caller and does nothing. The local reference keeps the caller's event alive through
        // CompleteWithError and lets go of it on return.
        AsyncEvent* caller = std::exchange(m_caller, nullptr);
        const SmartPtr<AsyncEvent> reference = std::move(m_caller_reference);
        // Even a successful apply reaches the caller as EVENT_FAILED, because the figure's content
        // is absent. A status other than EVENT_COMPLETED is passed on unchanged.
        if (caller)
            caller->CompleteWithError(status == EVENT_COMPLETED ? EVENT_FAILED : status);
    }

private:
    AsyncEvent* m_caller;
    SmartPtr<AsyncEvent> m_caller_reference;
};

} // namespace

Delta2DSerializedContentVisitor::Delta2DSerializedContentVisitor(const SmartPtr<BaseDeltaFactory>& factory)
    : m_factory(factory)
{
}

// RefCounted starts afresh because the count belongs to the holders of one object. Smart pointers
// in the copied state still share what they point to, such as the deltas and the save settings.
Delta2DSerializedContentVisitor::Delta2DSerializedContentVisitor(const Delta2DSerializedContentVisitor& other)
    : RefCounted(), SerializedContentVisitor(other), DeserializerInterface(other), m_factory(other.m_factory),
      m_document(other.m_document), m_deltas(other.m_deltas), m_state(other.m_state),
      m_line_styles(other.m_line_styles), m_depth(other.m_depth),
      m_population_lost(other.m_population_lost)
{
}

Delta2DSerializedContentVisitor&
Delta2DSerializedContentVisitor::operator=(const Delta2DSerializedContentVisitor& other)
{
    // Members only are assigned. The reference count counts the holders of this object, and
    // assignment does not change who they are.
    m_factory = other.m_factory;
    m_document = other.m_document;
    m_deltas = other.m_deltas;
    m_state = other.m_state;
    m_line_styles = other.m_line_styles;
    m_depth = other.m_depth;
    m_population_lost = other.m_population_lost;
    return *this;
}

Delta2DSerializedContentVisitor::~Delta2DSerializedContentVisitor() = default;

void Delta2DSerializedContentVisitor::Deserialize(const SmartPtr<Document2D>& document,
                                                  const SerializedContentElement* element, AsyncEvent* event)
{
    if (!document || !m_factory) {
        // Nothing will ever complete the caller's event otherwise.
        if (event)
            event->CompleteWithError(BaseAsyncEvent::EVENT_FAILED);
        return;
    }
    // The same visitor may be used for several reads, so whatever the last one left is dropped
    // first: its deltas, half-collected values, line style holder and depth. A depth other than 0
    // would make StartElement treat the walked element as a record or an unknown element instead
    // of the container.
    m_deltas.clear();
    m_state = State();
    m_line_styles = NamedLineStyleHolder();
    m_depth = 0;
    m_population_lost = false;

    // Taken before the walk and before any delta is applied, so it tells how the scene stood on
    // entry. Without a scene or an annotation set table entry it stays false.
    bool outOfSync = false;
    if (const Scene2D* scene = document->GetScene2D())
        if (const SmartPtr<AnnoSetTableEntry>& entry = scene->GetAnnotationSetTableEntry())
            outOfSync = entry->GetOutOfSync();

    // A plain pointer is enough here: the caller's smart pointer holds the document for the whole
    // call, and the member is cleared after the walk. EndRecord and UpdateLineStyle need it during
    // the walk.
    m_document = document.get();
    if (element)
        element->Visit(*this);
    // The document gets a list of its own. If completing the event starts another read on this
    // visitor, that read clears m_deltas without touching the list being applied. With a null
    // element the list is empty, but it is still handed over so that the event goes with it.
    const std::vector<SmartPtr<Delta2D>> deltas = m_deltas;
    // Pointers into the walked tree and to the document must not outlive the call.
    m_state.populated_content = nullptr;
    m_state.step_content = nullptr;
    m_state.record = nullptr;
    m_document = nullptr;
    SmartPtr<AsyncEvent> lost;
    if (event && m_population_lost)
        lost = MakeSmart<PopulationLostEvent>(event);
    document->AddAndApplyDeltas(deltas, lost ? lost.get() : event, outOfSync);
}

void Delta2DSerializedContentVisitor::DeserializeHandedOver(const SmartPtr<Document2D>& document,
                                                            SmartPtr<SerializedContentElement> element,
                                                            AsyncEvent* event)
{
    // Set only around this one read. EndRecord consults it to decide whether a population delta
    // may take the content node itself or must leave the caller's tree alone. The by-value smart
    // pointer keeps the tree alive during the walk, and clearing the flag afterwards returns a
    // later plain Deserialize to copying.
    m_tree_handed_over = static_cast<bool>(element);
    Deserialize(document, element.get(), event);
    m_tree_handed_over = false;
}

// Returns whether the walk should go into the element. m_depth rises only when the answer is true,
// and EndElement lowers it each time, so the two must be called in pairs for entered elements
// only. For a setting in a record the depth goes 1 for the container, 2 for the record and 3 for
// the setting, then back down the same way.
bool Delta2DSerializedContentVisitor::StartElement(const Symbol& name, const SerializedContentElement* element)
{
    // The walked element holds the records; whatever its name, it is only their container.
    if (m_depth == 0) {
        ++m_depth;
        return true;
    }
    bool enter = false;
    if (name == X::s_delta) {
        // Records are not nested: a "delta" inside one is an element the record does not know.
        if (!m_state.record) {
            // The element itself is remembered, not just the fact of being inside one: EndRecord
            // wraps it in a KeptRecordDelta2D if no delta can be made.
            m_state.record = element;
            m_state.record_typed = false;
            enter = true;
        }
    } else if (name == X::s_camera) {
        m_state.camera = Camera3D();
        m_state.camera_read = true;
        enter = true;
    } else if (name == S::s_setting2d) {
        // A settings node holds no settings nodes: one inside another is not known here, nor is
        // one outside any record (it would count for the next record).
        if (m_state.record && !m_state.in_setting) {
            StartSetting();
            enter = true;
        }
    } else if (name == S::s_caption_settings) {
        enter = true;
    } else if (name == X::s_identity) {
        // The identity reads its own element, so the walk does not enter it. Which list receives
        // it depends on whether a "pending_annotations" element is open at that moment.
        SmartPtr<ElementIdentity> identity = MakeSmart<ElementIdentity>();
        identity->Deserialize(element);
        (m_state.in_pending_annotations ? m_state.pending_annotations : m_state.identities).push_back(identity);
    } else if (name == X::s_pending_annotations) {
        // Entered only inside a record and not within itself. A refused element is skipped with
        // its identities, so they cannot land in the record's ordinary identity list.
        enter = m_state.record && !m_state.in_pending_annotations;
        m_state.in_pending_annotations = enter;
    } else if (name == X::s_save_illu_settings) {
        // The line settings and the camera mark start over with each new settings object, since
        // they are gathered separately and written into it only when the element ends. A camera
        // read before this element therefore does not count as part of it.
        m_state.save_settings = MakeSmart<SaveIlluSettings>();
        m_state.save_settings_open = true;
        m_state.thick_thin = ThickThinLinesSettings();
        m_state.phantom = PhantomSettings();
        m_state.camera_read = false;
        enter = true;
    } else if (name == X::s_populated_content) {
        // Only the pointer is kept and the content is not entered. Its nested elements, which may
        // bear names known here, are thus never mistaken for records or settings of this reader.
        m_state.populated_content = element;
    } else if (name == X::s_step_delta_content) {
        m_state.step_content = element;
    }
    if (enter)
        ++m_depth;
    return enter;
}

bool Delta2DSerializedContentVisitor::EndElement(const Symbol& name)
{
    // Reaching 0 means the container itself has ended. Returning before the name is compared
    // matters: a container that happens to be named like a record would otherwise be closed as
    // one.
    --m_depth;
    if (m_depth == 0)
        return true;
    if (name == S::s_caption_settings) {
        // The four caption values arrive as separate properties, so the setting value can be put
        // together only once the element has ended. Under a key of another type the value is
        // cleared, and EndSetting then counts the node as lost.
        const CaptionSettings caption(static_cast<zelk::illustration::FigureIdentification>(m_state.caption_identification),
                                      static_cast<zelk::illustration::Alignment>(m_state.caption_alignment),
                                      m_state.caption_margin, static_cast<int>(m_state.caption_offset));
        if (BaseSettingValue2D::GetKeyType(m_state.setting_key) == BaseSettingValue2D::CaptionSettingsKeyType)
            m_state.setting_value = MakeSmart<SettingValue2D<CaptionSettings>>(caption);
        else
            m_state.setting_value.reset();
    } else if (name == S::s_setting2d) {
        EndSetting();
    } else if (name == X::s_camera) {
        EndCamera();
    } else if (name == X::s_save_illu_settings) {
        // The gathered line settings go in as a whole, with defaults for whatever was not stored.
        // The camera is set only if one was read inside this element; otherwise the settings
        // object keeps what it had. Clearing save_settings_open stops later flag properties from
        // changing the object while it waits for its population record.
        if (m_state.save_settings) {
            m_state.save_settings->SetThickThinLinesSettings(m_state.thick_thin);
            m_state.save_settings->SetPhantomSettings(m_state.phantom);
            if (m_state.camera_read)
                m_state.save_settings->SetCamera(m_state.camera);
        }
        m_state.save_settings_open = false;
    } else if (name == X::s_pending_annotations) {
        m_state.in_pending_annotations = false;
    } else if (name == X::s_delta) {
        EndRecord();
    }
    return true;
}

void Delta2DSerializedContentVisitor::StartSetting()
{
    // Nothing of an earlier node carries over: an absent "inheritable" means true, as in figure
    // content, and a node without a key or value of its own has none.
    State& s = m_state;
    s.in_setting = true;
    s.setting_key = BaseSettingValue2D::NoKey;
    s.setting_level = 0;
    s.setting_inheritable = true;
    s.setting_value.reset();
    s.caption_margin = 0;
    s.caption_alignment = 0;
    s.caption_identification = 0;
    s.caption_offset = 0;
}

void Delta2DSerializedContentVisitor::EndSetting()
{
    State& s = m_state;
    s.in_setting = false;
    // The line style must be translated before the checks below, because UpdateLineStyle replaces
    // the very value they examine and the new setting will hold.
    if (s.setting_key == BaseSettingValue2D::LineStyleKey)
        UpdateLineStyle();
    // The key may come after the value: a setting never holds a value of another type than its
    // key's. A setting without a key or a value would change meaning when saved and read again.
    const SmartPtr<BaseSettingValue2D>& value = s.setting_value;
    const unsigned keyType = BaseSettingValue2D::GetKeyType(s.setting_key);
    // A lost node is counted rather than reported at once, because EndRecord has to know whether
    // the record had settings nodes and all of them failed. The value is tested for null before
    // its type is asked for.
    if (keyType == BaseSettingValue2D::NoKeyType || !value || value->GetValueKeyType() != keyType) {
        ++s.settings_lost;
        return;
    }
    s.settings.push_back(Setting2D::CreateSetting2D(s.setting_key, value, s.setting_level, s.setting_inheritable));
}

void Delta2DSerializedContentVisitor::EndCamera()
{
    // The camera's setters take several values together while the stored properties come one at a
    // time, so everything is gathered in the state and applied here. If the first camera of a read
    // stores only a width of 800, the size becomes 800 by 480, the height coming from the initial
    // state.
    Camera3D& camera = m_state.camera;
    camera.SetNearFarClip(m_state.camera_near, m_state.camera_far);
    camera.SetSize(m_state.camera_width, m_state.camera_height);
    camera.SetProjection(m_state.camera_left, m_state.camera_right, m_state.camera_bottom, m_state.camera_top,
                         m_state.camera_depth, m_state.camera_ortho);
    camera.SetLocking(m_state.camera_h_locked, m_state.camera_v_locked);
    camera.SetFitOnResize(m_state.camera_fit);
    camera.SetPixelAspectRatio(m_state.camera_pixel_aspect);
    // The rotation is stored as three row vectors. Rows that were not stored keep the initial
    // identity matrix, which means no rotation.
    FMat33 rotation;
    for (int row = 0; row < 3; ++row)
        rotation.SetRow(row, m_state.camera_rows[row]);
    camera.SetLocation(Location(rotation, m_state.camera_position));
    camera.SetOrthographicScale(m_state.camera_scale);
}

void Delta2DSerializedContentVisitor::EndRecord()
{
    State& s = m_state;
    const SmartPtr<Document2D> document(m_document);
    SmartPtr<Delta2D> delta;
    // record_type may still hold the type of an earlier record. Without this test, a record that
    // gave no type would be made into another delta of that earlier type.
    const Symbol type = s.record_typed ? s.record_type : Symbol();
    // Settings nodes that made no setting leave nothing to apply; the record stays as stored.
    const bool settingsLost = s.settings_lost > 0 && s.settings.empty();
    // These are the types whose deltas are built from the settings list. With two nodes of which
    // one is lost, the delta is still made from the other; with both lost, no delta is made and
    // the record is kept. The event type is reset here because the branches that normally do so
    // are skipped.
    if (settingsLost && (type == X::s_caption_delta || type == X::s_page_border_delta ||
                         type == X::s_page_size_delta || type == X::s_settings_delta)) {
        s.event_type = 0;
    } else if (type == X::s_populate_document) {
        // Content of a tree handed over is kept as it is; of the caller's own tree, copied.
        if (m_tree_handed_over && s.populated_content)
            delta = m_factory->CreatePopulateDocumentDeltaTaking(
                document,
                SmartPtr<SerializedContentElement>(const_cast<SerializedContentElement*>(s.populated_content)),
                s.save_settings, s.use_current_view);
        else
            delta = m_factory->CreatePopulateDocumentDelta(document, s.populated_content, s.save_settings,
                                                           s.use_current_view);
        // The content pointer and the save settings belong to this one record. Left in place, they
        // would be used again by a later population record that stored none of its own.
        s.populated_content = nullptr;
        s.save_settings.reset();
    } else if (type == X::s_hide_elements) {
        delta = m_factory->CreateHideElementsDelta(document, s.identities, s.hide);
        // The factory may return null or some other kind of delta. The version is therefore set
        // only on a delta that exists, and the pending annotations only where the cast finds a
        // HideElementsDelta; a cast of null simply gives null.
        if (delta)
            delta->SetContentVersion(static_cast<Figure2DContentVersion>(s.content_version));
        if (auto* hide = dynamic_cast<HideElementsDelta*>(delta.get()))
            hide->AddPendingAnnotations(s.pending_annotations);
        // Back to the initial value, so a later record without a "hide" property hides its
        // elements even if this one showed them.
        s.hide = true;
    } else if (type == X::s_delete_elements) {
        delta = m_factory->CreateDeleteElementsDelta(document, s.identities);
    } else if (type == X::s_background_color) {
        delta = m_factory->CreateBackgroundColorDelta(document, s.background, true,
                                                      kStoredBackgroundLevel);
    } else if (type == X::s_caption_delta) {
        delta = m_factory->CreateCaptionDelta(document, s.active, s.identities, s.settings, s.event_type);
        s.event_type = 0;
    } else if (type == X::s_page_border_delta) {
        delta = m_factory->CreatePageBorderDelta(document, s.active, s.identities, s.settings, s.event_type);
        s.event_type = 0;
    } else if (type == X::s_page_size_delta) {
        delta = m_factory->CreatePageSizeDelta(document, s.settings, s.event_type);
        s.event_type = 0;
    } else if (type == X::s_settings_delta) {
        delta = m_factory->CreateSettingsDelta(document, s.identities, s.settings, s.event_type);
        s.event_type = 0;
    } else if (type == X::s_operation_step) {
        // The step's content is passed by pointer into the walked tree and forgotten straight
        // afterwards, so the next step record cannot pick it up.
        delta = m_factory->CreateDeltaForStep(document, s.step_type, s.step_content);
        s.step_content = nullptr;
    }
    // A lost population is the one failure the caller hears of. Other records without a delta are
    // merely kept, since the rest of the figure can still be built.
    if (!delta && type == X::s_populate_document)
        m_population_lost = true;
    // A record no delta was made for is kept as it was, and written back when the document is saved.
    m_deltas.push_back(delta ? delta : SmartPtr<Delta2D>(MakeSmart<KeptRecordDelta2D>(s.record)));
    // Whatever the type: what one record named never reaches the next.
    s.identities.clear();
    s.pending_annotations.clear();
    s.settings.clear();
    s.settings_lost = 0;
    // Ends the record, which allows the next "delta" element to start one. It comes after the push
    // above because a kept record is made from this pointer.
    s.record = nullptr;
    s.record_typed = false;
}

// Replaces a stored line style index with the one the line style holder gives for this document's
// scene. One holder serves the whole read. While Kernel2D::s_testing is set the stored index is
// kept as it is.
void Delta2DSerializedContentVisitor::UpdateLineStyle()
{
    const Scene2D* scene = m_document ? m_document->GetScene2D() : nullptr;
    const SmartPtr<Setting2D> probe = Setting2D::CreateSetting2D(m_state.setting_key, m_state.setting_value,
                                                                 m_state.setting_level, m_state.setting_inheritable);
    // A probe setting is used to read the value by type. Where the key or the value is not a
    // 32-bit integer, the value is left alone for EndSetting to judge.
    const std::int32_t* stored = probe->GetValueAs<std::int32_t>();
    if (BaseSettingValue2D::GetKeyType(m_state.setting_key) != BaseSettingValue2D::IntKeyType || !stored)
        return;
    int index = *stored;
    if (!Kernel2D::s_testing)
        index = m_line_styles.UpdateLineStyle(SmartPtr<Scene>(const_cast<Scene2D*>(scene)), index);
    m_state.setting_value = MakeSmart<SettingValue2D<std::int32_t>>(index);
}

template <class T> void Delta2DSerializedContentVisitor::TakeSettingValue(const T& value)
{
    // The key decides which value type is acceptable. A boolean under an integer key, for example,
    // clears the value instead of converting it, so EndSetting makes no setting from the node.
    if (BaseSettingValue2D::GetKeyType(m_state.setting_key) == SettingValueKeyType<T>::value)
        m_state.setting_value = MakeSmart<SettingValue2D<T>>(value);
    else
        m_state.setting_value.reset();
}

// Each overload handles one stored type, so a property is recognised only under the type listed
// for it and is otherwise passed over. A setting's value can have several types, which is why many
// overloads end with TakeSettingValue.
void Delta2DSerializedContentVisitor::Visit(const Symbol& name, const Color& value)
{
    if (name == X::s_background_color)
        m_state.background = value;
    else if (name == X::s_settings_ThickLineColor)
        m_state.thick_thin.thick_color = value;
    else if (name == X::s_settings_ThinLineColor)
        m_state.thick_thin.thin_color = value;
    else if (name == S::s_setting2d_value)
        TakeSettingValue(value);
}

void Delta2DSerializedContentVisitor::Visit(const Symbol& name, const FVec3& value)
{
    if (name == X::s_camera_location_matrix_row_0)
        m_state.camera_rows[0] = value;
    else if (name == X::s_camera_location_matrix_row_1)
        m_state.camera_rows[1] = value;
    else if (name == X::s_camera_location_matrix_row_2)
        m_state.camera_rows[2] = value;
}

void Delta2DSerializedContentVisitor::Visit(const Symbol& name, const DPoint3D& value)
{
    if (name == X::s_camera_location_position)
        m_state.camera_position = value;
}

void Delta2DSerializedContentVisitor::Visit(const Symbol& name, const Symbol& value)
{
    if (name == X::s_delta2d_type) {
        // The type counts only when it is read inside a record; outside one, record_typed stays
        // false and EndRecord will not use the value.
        m_state.record_type = value;
        if (m_state.record)
            m_state.record_typed = true;
    } else if (name == X::s_step_type) {
        m_state.step_type = value;
    } else if (name == S::s_setting2d_value) {
        TakeSettingValue(value);
    }
}

void Delta2DSerializedContentVisitor::Visit(const Symbol& name, const std::int32_t& value)
{
    if (name == X::s_content_version)
        m_state.content_version = value;
    else if (name == X::s_settings_PhantomLineStyle)
        m_state.phantom.line_style = value;
    else if (name == X::s_settings_phantom_transparency)
        m_state.phantom.transparency = value;
    else if (name == S::s_offset_percentage)
        m_state.caption_offset = static_cast<std::uint8_t>(value);
    else if (name == S::s_setting2d_value)
        TakeSettingValue(value);
}

void Delta2DSerializedContentVisitor::Visit(const Symbol& name, const std::int16_t& value)
{
    // Flags are ORed in rather than assigned, so a bit already set by the thick-thin property
    // survives whichever of the two is read first. They are taken only while the settings element
    // is open.
    if (name == X::s_settings_Flags && m_state.save_settings_open && m_state.save_settings)
        m_state.save_settings->SetFlags(static_cast<std::int16_t>(m_state.save_settings->GetFlags() | value));
}

void Delta2DSerializedContentVisitor::Visit(const Symbol& name, const std::uint64_t& value)
{
    if (name == S::s_setting2d_value)
        TakeSettingValue(value);
}

void Delta2DSerializedContentVisitor::Visit(const Symbol& name, const std::uint32_t& value)
{
    if (name == X::s_camera_width)
        m_state.camera_width = value;
    else if (name == X::s_camera_height)
        m_state.camera_height = value;
    else if (name == S::s_setting2d_key)
        m_state.setting_key = value;
    else if (name == S::s_setting2d_level)
        m_state.setting_level = value;
    else if (name == S::s_caption_alignment)
        m_state.caption_alignment = value;
    else if (name == S::s_caption_figure_identification)
        m_state.caption_identification = value;
    else if (name == S::s_setting2d_value)
        TakeSettingValue(value);
}

void Delta2DSerializedContentVisitor::Visit(const Symbol& name, const std::uint8_t& value)
{
    // Collected here and used when a caption, page border, page size or settings record ends,
    // which also sets it back to 0. A record of those types that stores no event type is therefore
    // made with 0.
    if (name == X::s_delta_event_type)
        m_state.event_type = value;
    else if (name == X::s_settings_PhantomUnits)
        m_state.phantom.units = value;
    else if (name == X::s_settings_ThickThinUnits)
        m_state.thick_thin.units = value;
    else if (name == S::s_setting2d_value)
        TakeSettingValue(value);
}

void Delta2DSerializedContentVisitor::Visit(const Symbol& name, const float& value)
{
    // Widths go into the two line settings, not into the save settings directly; EndElement copies
    // them over when the settings element closes.
    if (name == X::s_settings_ThickLineWidth)
        m_state.thick_thin.thick_width = value;
    else if (name == X::s_settings_ThinLineWidth)
        m_state.thick_thin.thin_width = value;
    else if (name == X::s_settings_PhantomThickWidth)
        m_state.phantom.thick_width = value;
    else if (name == X::s_settings_PhantomThinWidth)
        m_state.phantom.thin_width = value;
    else if (name == S::s_margin)
        m_state.caption_margin = value;
    else if (name == S::s_setting2d_value)
        TakeSettingValue(value);
}

void Delta2DSerializedContentVisitor::Visit(const Symbol& name, const double& value)
{
    // Camera numbers are only collected here; nothing reaches the camera until EndCamera, so the
    // order in which they are stored does not matter.
    State& s = m_state;
    if (name == X::s_camera_left)
        s.camera_left = value;
    else if (name == X::s_camera_right)
        s.camera_right = value;
    else if (name == X::s_camera_bottom)
        s.camera_bottom = value;
    else if (name == X::s_camera_top)
        s.camera_top = value;
    else if (name == X::s_camera_depth)
        s.camera_depth = value;
    else if (name == X::s_camera_near_clip)
        s.camera_near = value;
    else if (name == X::s_camera_far_clip)
        s.camera_far = value;
    else if (name == X::s_camera_pixel_aspect_ratio)
        s.camera_pixel_aspect = value;
    else if (name == X::s_camera_scale)
        s.camera_scale = value;
    else if (name == S::s_setting2d_value)
        TakeSettingValue(value);
}

void Delta2DSerializedContentVisitor::Visit(const Symbol& name, const bool& value)
{
    State& s = m_state;
    if (name == X::s_camera_ortho)
        s.camera_ortho = value;
    else if (name == X::s_camera_h_locked)
        s.camera_h_locked = value;
    else if (name == X::s_camera_v_locked)
        s.camera_v_locked = value;
    else if (name == X::s_camera_fit_on_resize)
        s.camera_fit = value;
    else if (name == X::s_hide)
        s.hide = value;
    else if (name == X::s_settings_ThickThinFlag) {
        // A false value does nothing, so it cannot clear a bit that the stored flags have set. The
        // cast is needed because the OR is computed as int.
        if (value && s.save_settings_open && s.save_settings)
            s.save_settings->SetFlags(static_cast<std::int16_t>(s.save_settings->GetFlags() | kThickThinFlag));
    } else if (name == S::s_setting2d_inheritable)
        s.setting_inheritable = value;
    else if (name == X::s_caption_active || name == X::s_page_border_active)
        s.active = value;
    else if (name == X::s_use_current_view)
        s.use_current_view = value;
    else if (name == S::s_setting2d_value)
        TakeSettingValue(value);
}

} // namespace zelservices::illustration2d
