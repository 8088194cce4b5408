// The kernel's names of a stored setting: the node and its key, level, value and
// inheritable properties.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/Symbol.h>

namespace zelk::illustration2d {

// The names of a stored setting's node and of its key, level, value and inheritable properties.
struct ZEL_EXPORT SettingXMLDefinitions {
    static inline const Symbol s_setting2d{"setting2d"};
    static inline const Symbol s_setting2d_key{"key"};
    static inline const Symbol s_setting2d_level{"level"};
    static inline const Symbol s_setting2d_value{"value"};
    static inline const Symbol s_setting2d_inheritable{"inheritable"};
    // A caption settings value: its node and properties.
    static inline const Symbol s_caption_settings{"caption_settings"};
    static inline const Symbol s_caption_figure_identification{"figure_identification"};
    static inline const Symbol s_caption_alignment{"alignment"};
    static inline const Symbol s_margin{"margin"};
    static inline const Symbol s_offset_percentage{"offset_percentage"};
};

} // namespace zelk::illustration2d
