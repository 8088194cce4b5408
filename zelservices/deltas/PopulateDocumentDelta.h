// PopulateDocumentDelta: the change record that fills a 2D figure document with its content,
// from hidden-line removal through the host's populator or from the figure content it holds,
// together with the document's save settings.
#pragma once

#include <zelservices/content/Deserialize2DContent.h>
#include <zelservices/deltas/PopulatorInterface.h>
#include <zelservices/platform/illustration2d/Delta2D.h>
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/Root2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Camera3D.h>
#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/SaveIlluSettings.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <string>

namespace zelservices {

class PopulateFromHLREvent;
class SerializeEvent;

// Fills the document with its figure: from the content it holds, or from the host's populator.
class ZEL_EXPORT PopulateDocumentDelta : public zelk::illustration2d::Delta2D {
public:
    // The document (whose scene the delta works on), the populator (shared; may be empty), the
    // populated content to keep (deep-copied, so that the caller's tree stays the caller's; may
    // be null), the save settings whose values the delta's own settings take (may be empty: the
    // kernel's defaults) and the use-current-view flag.
    PopulateDocumentDelta(const zelk::SmartPtr<zelk::illustration2d::Document2D>& document,
                          const zelk::SmartPtr<PopulatorInterface>& populator,
                          const zelk::SerializedContentElement* content,
                          const zelk::SmartPtr<zelk::SaveIlluSettings>& saveSettings, bool useCurrentView);
    // The same with the populated content handed over (may be empty): the delta keeps that tree
    // itself, not a copy, so nobody else may change it from here on (a tree a reader just loaded).
    PopulateDocumentDelta(const zelk::SmartPtr<zelk::illustration2d::Document2D>& document,
                          const zelk::SmartPtr<PopulatorInterface>& populator,
                          zelk::SmartPtr<zelk::SerializedContentElement>&& content,
                          const zelk::SmartPtr<zelk::SaveIlluSettings>& saveSettings, bool useCurrentView);
    // Copies share the scene, the populator, the save settings object and the populated content.
    PopulateDocumentDelta(const PopulateDocumentDelta& other);
    PopulateDocumentDelta& operator=(const PopulateDocumentDelta& other);

    // "PopulateDocumentDelta".
    zelk::Symbol GetType() const override;
    // True: the document applies the delta with an event, which the delta completes.
    bool UseAnEvent() const override;
    // ILLUSTRATION2D_VIEW_CONTENT_CHANGED_EVENT, true.
    bool GetPostCompletionEventType(unsigned char& eventCode) const override;
    bool IsCriticalDelta() const override;
    // "PopulateDocumentDelta for " and the name and path of the scene's annotation table entry.
    std::string Debug() override;

    // Copies every value of the given settings into the delta's own; empty changes nothing.
    void SetSaveIlluSettings(const zelk::SmartPtr<zelk::SaveIlluSettings>& settings);
    // The delta's own save settings (shared; never empty).
    const zelk::SmartPtr<zelk::SaveIlluSettings>& GetSaveIlluSettings() const { return m_save_settings; }
    // The populated content (shared), or empty.
    const zelk::SmartPtr<zelk::SerializedContentElement>& GetPopulatedContent() const { return m_populated_content; }
    const zelk::SmartPtr<PopulatorInterface>& GetPopulator() const { return m_populator; }
    bool GetUseCurrentView() const { return m_use_current_view; }
    // What the last rebuild from the populated content made of its declared version (the
    // defaults before any).
    const illustration2d::ContentVersionRead& GetContentVersionRead() const { return m_content_version_read; }
    // The scene the delta works on, or empty once its document is gone.
    zelk::SmartPtr<zelk::illustration2d::Scene2D> GetScene() const;

protected:
    ~PopulateDocumentDelta() override;

    // Hands the document the save settings and begins a population; then, while hidden-line
    // removal runs, has the populator populate the document (false, calling nothing, without a
    // populator), and otherwise rebuilds the scene from the populated content. The event (may be
    // null) completes once: with the population's status, or with EVENT_FAILED when nothing can
    // be done. Answers whether the document has a tree.
    bool _Apply(zelk::AsyncEvent* event) override;
    // False without a scene or document; while hidden-line removal runs, whether a populator is
    // set; otherwise whether populated content is held.
    bool _Verify() override;
    // Takes the scene of the document of the delta's node when it is an element and, unless the
    // use-current-view flag is set, the camera of the reference scene's first view; always
    // forgets the populated content.
    void _Reset() override;
    // Writes the "delta" record: type, flag, populated content (when held), save settings.
    void _Serialize(zelk::SerializedContentElement* parent) override;

    // The content writer's serialization of the scene ("populated_content"), or empty.
    zelk::SmartPtr<zelk::SerializedContentElement> SerialiseHLRContent();

private:
    friend class PopulateFromHLREvent;
    friend class SerializeEvent;

    void ApplyContent(zelk::AsyncEvent* event);
    void OnPopulateComplete();
    void ScaleKernelContent();
    void SerializeCamera(zelk::SerializedContentElement* parent, const zelk::Camera3D& camera);

    // The scene is reached through the document's root, which the delta holds: the scene owns
    // the document and the document the delta, so holding the scene itself would be a cycle.
    zelk::SmartPtr<zelk::illustration2d::Root2D> m_root;
    zelk::SmartPtr<PopulatorInterface> m_populator;
    zelk::SmartPtr<zelk::SaveIlluSettings> m_save_settings;
    zelk::SmartPtr<zelk::SerializedContentElement> m_populated_content;
    illustration2d::ContentVersionRead m_content_version_read;
    bool m_use_current_view;
};

} // namespace zelservices
