// The kernel's names of a stored setting: the node and its key, level, value and
// inheritable properties.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/Symbol.h>

namespace zelk::illustration2d {

struct ZEL_EXPORT SettingXMLDefinitions {
    static inline const Symbol s_setting2d{"setting2d"};
    static inline const Symbol s_setting2d_key{"key"};
    static inline const Symbol s_setting2d_level{"level"};
    static inline const Symbol s_setting2d_value{"value"};
    static inline const Symbol s_setting2d_inheritable{"inheritable"};
};

} // namespace zelk::illustration2d
