/*
 * Gathers line style indices into the caller's set while a content tree is visited. A settings
 * key, an unsigned value, is remembered until its settings node ends, and an int value coming
 * after it counts if that key was 2, so the key has to precede the value.
 */
#include <zelservices/content/LineStyleIndicesVisitor.h>

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/illustration2d/SettingXMLDefinitions.h>

namespace zelservices::illustration2d {

using zelk::Symbol;
using zelk::illustration2d::SettingXMLDefinitions;

LineStyleIndicesVisitor::LineStyleIndicesVisitor(std::set<unsigned>& indices) : m_indices(indices) {}

LineStyleIndicesVisitor::LineStyleIndicesVisitor(const LineStyleIndicesVisitor& other)
    : zelk::SerializedContentVisitor(other), m_currentKey(other.m_currentKey), m_indices(other.m_indices)
{
}

LineStyleIndicesVisitor::~LineStyleIndicesVisitor() = default;

bool LineStyleIndicesVisitor::EndElement(const Symbol& name)
{
    if (name == SettingXMLDefinitions::s_setting2d)
        m_currentKey = kNoKey;
    return true;
}

void LineStyleIndicesVisitor::Visit(const Symbol& name, const std::uint32_t& value)
{
    if (name == SettingXMLDefinitions::s_setting2d_key)
        m_currentKey = value;
}

void LineStyleIndicesVisitor::Visit(const Symbol& name, const std::int32_t& value)
{
    // Key 2 followed by 5 adds 5, key 3 followed by 5 adds nothing; a value of -1 would enter as
    // the largest unsigned number.
    if (name == SettingXMLDefinitions::s_setting2d_value && m_currentKey == kLineStyleKey)
        m_indices.insert(static_cast<unsigned>(value));
    if (name == XMLDefinitions::s_settings_PhantomLineStyle)
        m_indices.insert(static_cast<unsigned>(value));
}

} // namespace zelservices::illustration2d
