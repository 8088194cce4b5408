// Figure2DContentVersion: the layout versions of stored 2D figure content.
#pragma once

namespace zelk::illustration2d {

// The value of a stored tree's "content_version": 0 is the legacy layout, 1 the current one.
enum class Figure2DContentVersion : int { X29 = 0, X30 = 1 };

} // namespace zelk::illustration2d
