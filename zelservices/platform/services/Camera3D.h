// Camera3D: the camera of a 3D view: its projection box, clipping, image size, locks, pixel
// aspect, placement and orthographic scale.
#pragma once

#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/Geometry.h>

#include <cstdint>

namespace zelk {

// A 3D view's camera: projection box, clipping, image size, locks, placement and scale.
class ZEL_EXPORT Camera3D {
public:
    // A camera at the origin looking along its own axes, with an orthographic unit box, a
    // 640 by 480 image, clipping from 0.1 to 1000, square pixels and scale 1.
    Camera3D() = default;

    // The projection box (left, right, bottom, top, depth) and whether it is orthographic.
    void GetProjectionValues(double& left, double& right, double& bottom, double& top, double& depth,
                             bool& orthographic) const;
    void SetProjection(double left, double right, double bottom, double top, double depth, bool orthographic);

    double GetNearClip() const { return m_near; }
    double GetFarClip() const { return m_far; }
    void SetNearFarClip(double nearClip, double farClip);

    // The image size in pixels.
    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    void SetSize(std::uint32_t width, std::uint32_t height);

    // Whether the horizontal and the vertical extent of the box stay when the image is resized.
    bool IsHorizontallyLocked() const { return m_h_locked; }
    bool IsVerticallyLocked() const { return m_v_locked; }
    void SetLocking(bool horizontal, bool vertical);

    bool GetFitOnResize() const { return m_fit_on_resize; }
    void SetFitOnResize(bool fit) { m_fit_on_resize = fit; }

    double GetPixelAspectRatio() const { return m_pixel_aspect; }
    void SetPixelAspectRatio(double ratio) { m_pixel_aspect = ratio; }

    const Location& GetLocation() const { return m_location; }
    void SetLocation(const Location& location) { m_location = location; }

    double GetOrthographicScale() const { return m_scale; }
    void SetOrthographicScale(double scale) { m_scale = scale; }

    // Every value equal, floating values compared as numbers.
    bool operator==(const Camera3D&) const = default;

private:
    double m_left = -1, m_right = 1, m_bottom = -1, m_top = 1, m_depth = 1;
    bool m_orthographic = true;
    double m_near = 0.1, m_far = 1000;
    std::uint32_t m_width = 640, m_height = 480;
    bool m_h_locked = false, m_v_locked = false;
    bool m_fit_on_resize = true;
    double m_pixel_aspect = 1;
    Location m_location;
    double m_scale = 1;
};

} // namespace zelk
