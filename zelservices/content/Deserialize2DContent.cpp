/*
 * Passes a content visit on to one of two version readers, beginning with the legacy one and
 * replacing it when the top node declares version 1. Node starts and ends keep a depth that tells
 * the top node's own properties from deeper ones and shows when the visit is over. The front keeps
 * the scene, factory and event itself because the second reader is built from them in mid-visit.
 */
#include <zelservices/content/Deserialize2DContent.h>

#include <zelservices/content/Deserialize2DContentX29.h>
#include <zelservices/content/Deserialize2DContentX30.h>
#include <zelservices/content/XMLDefinitions.h>

namespace zelservices::illustration2d {

Deserialize2DContent::Deserialize2DContent(const zelk::SmartPtr<zelk::illustration2d::Scene2D>& scene,
                                           const zelk::SmartPtr<zelk::illustration2d::BaseKernelFactory>& factory,
                                           zelk::AsyncEvent* event)
    : m_scene(scene),
      m_factory(factory),
      m_reader(std::make_unique<Deserialize2DContentX29>(scene, factory, event)),
      m_event(event)
{
}

Deserialize2DContent::~Deserialize2DContent() = default;

bool Deserialize2DContent::StartElement(const zelk::Symbol& name, const zelk::SerializedContentElement* node)
{
    const bool entered = m_reader->StartElement(name, node);
    // The node on which the visit starts is entered whatever the answer.
    if (m_depth == 0 && !m_top_started) {
        m_top_started = true;
        m_depth = 1;
        return entered;
    }
    // Set for a refused child too, so even a skipped node closes the window for the version
    // declaration.
    m_child_seen = true;
    // A refused node gets no end call, so counting it would keep the depth from returning to 0.
    if (entered)
        ++m_depth;
    return entered;
}

bool Deserialize2DContent::EndElement(const zelk::Symbol& name)
{
    // The depth is unsigned: an end without a counted start would otherwise wrap it around.
    if (m_depth > 0)
        --m_depth;
    const bool answer = m_reader->EndElement(name);
    // Comes after the reader's own end, which may complete the event when the top node is the
    // root.
    if (m_depth == 0 && m_top_started)
        m_reader->EndOfContent();
    return answer;
}

bool Deserialize2DContent::ReadsNode(const zelk::Symbol& name) const { return m_reader->ReadsNode(name); }

void Deserialize2DContent::Visit(const zelk::Symbol& name, const std::int32_t& value)
{
    if (name != XMLDefinitions::s_content_version) {
        m_reader->Visit(name, value);
        return;
    }
    // Only the top node's own declaration counts, and only before its content was read: a later
    // one would throw away what has been read so far.
    if (m_current_version || m_depth != 1 || m_child_seen)
        return;
    // Kept for values other than 1 as well: a declared 5 stays with the legacy reader and is later
    // reported as X29 with known false.
    m_declared_version = value;
    if (value != 1)
        return;
    // The legacy reader is dropped before the new one exists: nothing may act on the event twice.
    m_reader.reset();
    m_reader = std::make_unique<Deserialize2DContentX30>(m_scene, m_factory, m_event);
    m_current_version = true;
}

ContentVersionRead Deserialize2DContent::GetContentVersionRead() const
{
    using zelk::illustration2d::Figure2DContentVersion;
    ContentVersionRead read;
    read.layout = m_current_version ? Figure2DContentVersion::X30 : Figure2DContentVersion::X29;
    read.declared = m_declared_version;
    read.known = !m_declared_version || *m_declared_version == static_cast<std::int32_t>(Figure2DContentVersion::X29) ||
                 *m_declared_version == static_cast<std::int32_t>(Figure2DContentVersion::X30);
    return read;
}

// The int32 overload is written out above, since it has to catch the version.
#define ZEL_FORWARD(type)                                                                          \
    void Deserialize2DContent::Visit(const zelk::Symbol& name, const type& value) { m_reader->Visit(name, value); }

ZEL_FORWARD(zelk::Symbol)
ZEL_FORWARD(zelk::ImagePtr)
ZEL_FORWARD(zelk::PointList)
ZEL_FORWARD(zelk::SymbolList)
ZEL_FORWARD(zelk::Color)
ZEL_FORWARD(zelk::DPoint2D)
ZEL_FORWARD(zelk::DVec3)
ZEL_FORWARD(std::uint8_t)
ZEL_FORWARD(std::uint32_t)
ZEL_FORWARD(float)
ZEL_FORWARD(double)
ZEL_FORWARD(std::uint64_t)
ZEL_FORWARD(bool)

#undef ZEL_FORWARD

} // namespace zelservices::illustration2d
