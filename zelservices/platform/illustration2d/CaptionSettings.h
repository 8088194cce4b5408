// CaptionSettings: how a figure's caption is laid out (figure identification, alignment,
// margin, offset), the value of the caption settings key.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/Settings2D.h>

#include <cstdint>

namespace zelk::illustration {

// Where the caption stands on its line.
enum Alignment : unsigned { AlignLeft = 0, AlignCenter = 1, AlignRight = 2 };
// What the caption identifies the figure by.
enum FigureIdentification : unsigned { IdentifyByNumber = 0, IdentifyByTitle = 1, IdentifyByNumberAndTitle = 2 };

} // namespace zelk::illustration

namespace zelk::illustration2d {

// The caption's layout: figure identification, alignment, margin and offset.
class ZEL_EXPORT CaptionSettings {
public:
    CaptionSettings() = default;
    // The offset percentage keeps its low 8 bits.
    CaptionSettings(zelk::illustration::FigureIdentification identification, zelk::illustration::Alignment alignment,
                    float margin, int offsetPercentage)
        : m_identification(identification), m_alignment(alignment), m_margin(margin),
          m_offset_percentage(static_cast<std::uint8_t>(offsetPercentage))
    {
    }

    zelk::illustration::FigureIdentification GetFigureIdentification() const { return m_identification; }
    zelk::illustration::Alignment GetAlignment() const { return m_alignment; }
    float GetMargin() const { return m_margin; }
    std::uint8_t GetOffsetPercentage() const { return m_offset_percentage; }

    bool operator==(const CaptionSettings&) const = default;

private:
    zelk::illustration::FigureIdentification m_identification = zelk::illustration::IdentifyByNumber;
    zelk::illustration::Alignment m_alignment = zelk::illustration::AlignLeft;
    float m_margin = 0;
    std::uint8_t m_offset_percentage = 0;
};

// Caption settings are stored under their own value key.
template <> struct SettingValueKeyType<CaptionSettings> {
    static constexpr unsigned value = BaseSettingValue2D::CaptionSettingsKeyType;
};

// Writes one SettingXMLDefinitions::s_caption_settings child holding the figure identification
// (unsigned), the alignment (unsigned), the margin (float) and the offset percentage (int); the
// name is not used, since the value is a node of its own.
template <>
ZEL_EXPORT void SettingValue2D<CaptionSettings>::AddToContent(SerializedContentElement& node, const Symbol& name) const;
extern template class SettingValue2D<CaptionSettings>;

} // namespace zelk::illustration2d
