// Delta2DSerializedContentVisitor: the delta reader: rebuilds a document's deltas from their
// stored "delta" records through a delta factory and hands them to the document.
#pragma once

#include <zelservices/platform/illustration2d/BaseDeltaFactory.h>
#include <zelservices/platform/illustration2d/Delta2D.h>
#include <zelservices/platform/illustration2d/DeserializerInterface.h>
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/Settings2D.h>
#include <zelservices/platform/services/Camera3D.h>
#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/LineStyles.h>
#include <zelservices/platform/services/SaveIlluSettings.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

#include <cstdint>
#include <vector>

namespace zelservices::illustration2d {

// Walks the element that holds a document's records (its "delta" children); each record's delta
// is made through the factory when the record ends. A record for which no delta is made (a type
// this version does not know, no "delta2d_type", or a factory that made nothing) is kept as it
// was, so that saving the document writes it back. Every record starts with no identities and no
// settings of an earlier one, and every settings node with no key, no value, level 0 and
// inheritable; a node without a key or a value of its key's type makes no setting, and a record
// whose settings nodes made none is kept as it was. At the end the document gets the whole list
// in one AddAndApplyDeltas call.
class ZEL_EXPORT Delta2DSerializedContentVisitor : public zelk::SerializedContentVisitor,
                                                   public zelk::illustration2d::DeserializerInterface {
public:
    // Shares the factory (which may be empty: then nothing is read).
    explicit Delta2DSerializedContentVisitor(const zelk::SmartPtr<zelk::illustration2d::BaseDeltaFactory>& factory);
    // Copies the whole state; a copy has a reference count of its own.
    Delta2DSerializedContentVisitor(const Delta2DSerializedContentVisitor& other);
    Delta2DSerializedContentVisitor& operator=(const Delta2DSerializedContentVisitor& other);
    ~Delta2DSerializedContentVisitor() override;

    // Reads the records below element (null: none) for the document and hands it the deltas with
    // event (may be null) and the scene's out-of-sync flag. Every call starts from the initial
    // state. Without a document or a factory nothing is read and event fails at once; when a
    // population record could not be made into a delta, event completes with EVENT_FAILED.
    void Deserialize(const zelk::SmartPtr<zelk::illustration2d::Document2D>& document,
                     const zelk::SerializedContentElement* element, zelk::AsyncEvent* event) override;

    // Walk callbacks.
    bool StartElement(const zelk::Symbol& name, const zelk::SerializedContentElement* element) override;
    bool EndElement(const zelk::Symbol& name) override;
    using zelk::SerializedContentVisitor::Visit;
    void Visit(const zelk::Symbol& name, const zelk::Color& value) override;
    void Visit(const zelk::Symbol& name, const zelk::FVec3& value) override;
    void Visit(const zelk::Symbol& name, const zelk::DPoint3D& value) override;
    void Visit(const zelk::Symbol& name, const zelk::Symbol& value) override;
    void Visit(const zelk::Symbol& name, const std::int32_t& value) override;
    void Visit(const zelk::Symbol& name, const std::int16_t& value) override;
    void Visit(const zelk::Symbol& name, const std::uint64_t& value) override;
    void Visit(const zelk::Symbol& name, const std::uint32_t& value) override;
    void Visit(const zelk::Symbol& name, const std::uint8_t& value) override;
    void Visit(const zelk::Symbol& name, const float& value) override;
    void Visit(const zelk::Symbol& name, const double& value) override;
    void Visit(const zelk::Symbol& name, const bool& value) override;

    // The deltas of the last read, in record order (shared).
    const std::vector<zelk::SmartPtr<zelk::illustration2d::Delta2D>>& GetDeltas() const { return m_deltas; }

private:
    // Everything a read collects, at its initial values.
    struct State {
        zelk::Symbol record_type;
        zelk::Symbol step_type;
        std::vector<zelk::SmartPtr<zelk::illustration2d::Identity2D>> identities;
        // A hide record's legacy annotations not found yet, read inside its "pending_annotations".
        std::vector<zelk::SmartPtr<zelk::illustration2d::Identity2D>> pending_annotations;
        bool in_pending_annotations = false;
        std::vector<zelk::SmartPtr<zelk::illustration2d::Setting2D>> settings;
        unsigned setting_key = zelk::illustration2d::BaseSettingValue2D::NoKey;
        unsigned setting_level = 0;
        bool setting_inheritable = true;
        zelk::SmartPtr<zelk::illustration2d::BaseSettingValue2D> setting_value;
        float caption_margin = 0;
        unsigned caption_alignment = 0;
        unsigned caption_identification = 0;
        std::uint8_t caption_offset = 0;
        // Inside a settings node; the settings nodes of the record that made no setting.
        bool in_setting = false;
        unsigned settings_lost = 0;
        bool active = true;
        bool hide = true;
        unsigned char event_type = 0;
        int content_version = 0;
        zelk::Color background = zelk::Color::WHITE;
        bool use_current_view = true;
        const zelk::SerializedContentElement* populated_content = nullptr;
        const zelk::SerializedContentElement* step_content = nullptr;
        zelk::SmartPtr<zelk::SaveIlluSettings> save_settings;
        bool save_settings_open = false;
        zelk::ThickThinLinesSettings thick_thin;
        zelk::PhantomSettings phantom;
        zelk::Camera3D camera;
        bool camera_read = false;
        // Camera values, starting from those of a default camera.
        double camera_left = -1, camera_right = 1, camera_bottom = -1, camera_top = 1, camera_depth = 1;
        double camera_near = 0.1, camera_far = 1000, camera_pixel_aspect = 1, camera_scale = 1;
        std::uint32_t camera_width = 640, camera_height = 480;
        bool camera_ortho = true, camera_h_locked = false, camera_v_locked = false, camera_fit = true;
        zelk::FVec3 camera_rows[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        zelk::DPoint3D camera_position;
        // The "delta" element being read, or null outside one; whether its type was given.
        const zelk::SerializedContentElement* record = nullptr;
        bool record_typed = false;
    };

    // Replaces the setting value from a value property of type T, per the key's type.
    template <class T> void TakeSettingValue(const T& value);
    void StartSetting();
    void EndSetting();
    void EndRecord();
    void EndCamera();
    void UpdateLineStyle();

    zelk::SmartPtr<zelk::illustration2d::BaseDeltaFactory> m_factory;
    zelk::illustration2d::Document2D* m_document = nullptr;
    std::vector<zelk::SmartPtr<zelk::illustration2d::Delta2D>> m_deltas;
    State m_state;
    zelk::NamedLineStyleHolder m_line_styles;
    // Elements entered and not yet ended; the walked element is the first.
    unsigned m_depth = 0;
    // A population record was read but no population delta could be made of it.
    bool m_population_lost = false;
};

} // namespace zelservices::illustration2d
