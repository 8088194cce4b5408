// Deserialize2DContent: the content reader front: the visitor a caller hands to a stored figure
// content tree; it passes the visit on to the reader of the tree's layout version.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/illustration2d/Figure2DContentVersion.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace zelservices::illustration2d {

class ContentReaderCore;

// What a reading made of the layout version a tree declared.
struct ContentVersionRead {
    // The layout the content was read as: X30 only for a declared 1.
    zelk::illustration2d::Figure2DContentVersion layout = zelk::illustration2d::Figure2DContentVersion::X29;
    // The top node's "content_version" (an int given before its first child node), or none.
    std::optional<std::int32_t> declared;
    // Whether the declared value is a version this library writes (0 or 1); true without one.
    bool known = true;
};

// Reads with the legacy reader until the top node's "content_version" is 1, then with a fresh
// current-version reader. Content without the property, or of another version, is legacy; so is
// content whose declaration comes after the top node's first child node, or below the top node.
// The end of the top node ends the reading: content that held no root fails the caller's event.
// Owns its version reader; neither copied nor assigned.
class ZEL_EXPORT Deserialize2DContent : public zelk::SerializedContentVisitor {
public:
    // Shares the scene and the factory; the event (not owned, may be null) hears when the
    // reading, including its asynchronous work, has finished. Creates the legacy reader.
    Deserialize2DContent(const zelk::SmartPtr<zelk::illustration2d::Scene2D>& scene,
                         const zelk::SmartPtr<zelk::illustration2d::BaseKernelFactory>& factory,
                         zelk::AsyncEvent* event);
    ~Deserialize2DContent() override;
    Deserialize2DContent(const Deserialize2DContent&) = delete;
    Deserialize2DContent& operator=(const Deserialize2DContent&) = delete;

    // Whether the content declared the current layout ("content_version" 1).
    bool IsCurrentVersion() const { return m_current_version; }
    // The layout read and the version declared, for a host to warn of a version it does not know
    // (read as the legacy layout, as every value but 1 is).
    ContentVersionRead GetContentVersionRead() const;

    // Each is passed to the version reader and answers what it answers.
    bool StartElement(const zelk::Symbol& name, const zelk::SerializedContentElement* node) override;
    bool EndElement(const zelk::Symbol& name) override;
    bool ReadsNode(const zelk::Symbol& name) const override;

    using SerializedContentVisitor::Visit;
    void Visit(const zelk::Symbol& name, const zelk::Symbol& value) override;
    void Visit(const zelk::Symbol& name, const zelk::ImagePtr& value) override;
    void Visit(const zelk::Symbol& name, const zelk::PointList& value) override;
    void Visit(const zelk::Symbol& name, const zelk::SymbolList& value) override;
    void Visit(const zelk::Symbol& name, const zelk::Color& value) override;
    void Visit(const zelk::Symbol& name, const zelk::DPoint2D& value) override;
    void Visit(const zelk::Symbol& name, const zelk::DVec3& value) override;
    void Visit(const zelk::Symbol& name, const std::uint8_t& value) override;
    // "content_version" chooses the reader and is not passed on; other names are passed on.
    void Visit(const zelk::Symbol& name, const std::int32_t& value) override;
    void Visit(const zelk::Symbol& name, const std::uint32_t& value) override;
    void Visit(const zelk::Symbol& name, const float& value) override;
    void Visit(const zelk::Symbol& name, const double& value) override;
    void Visit(const zelk::Symbol& name, const std::uint64_t& value) override;
    void Visit(const zelk::Symbol& name, const bool& value) override;

private:
    zelk::SmartPtr<zelk::illustration2d::Scene2D> m_scene;
    zelk::SmartPtr<zelk::illustration2d::BaseKernelFactory> m_factory;
    std::unique_ptr<ContentReaderCore> m_reader;
    bool m_current_version = false;
    std::optional<std::int32_t> m_declared_version;
    zelk::AsyncEvent* m_event;

    // Where the visit stands: nodes entered and not yet ended, whether the top node started and
    // whether any node below it was reported.
    unsigned m_depth = 0;
    bool m_top_started = false;
    bool m_child_seen = false;
};

} // namespace zelservices::illustration2d
