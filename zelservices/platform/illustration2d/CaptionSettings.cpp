/*
 * Writes a caption settings value into serialized content as a child node with four properties,
 * and provides the template instantiation that the header declares extern.
 */
#include <zelservices/platform/illustration2d/CaptionSettings.h>

#include <zelservices/platform/illustration2d/SettingXMLDefinitions.h>
#include <zelservices/platform/services/SerializedContent.h>

namespace zelk::illustration2d {

template <>
void SettingValue2D<CaptionSettings>::AddToContent(SerializedContentElement& node, const Symbol&) const
{
    SerializedContentElement* settings = node.StartContent(SettingXMLDefinitions::s_caption_settings);
    settings->AddProperty(SettingXMLDefinitions::s_caption_figure_identification,
                          std::uint32_t(m_value.GetFigureIdentification()));
    settings->AddProperty(SettingXMLDefinitions::s_caption_alignment, std::uint32_t(m_value.GetAlignment()));
    settings->AddProperty(SettingXMLDefinitions::s_margin, m_value.GetMargin());
    // The stored byte is widened without a sign: an offset given as -1 was kept as 255 and is
    // written as 255.
    settings->AddProperty(SettingXMLDefinitions::s_offset_percentage, std::int32_t(m_value.GetOffsetPercentage()));
    settings->EndContent();
}

template class SettingValue2D<CaptionSettings>;

} // namespace zelk::illustration2d
