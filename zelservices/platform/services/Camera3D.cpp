// Camera3D: the camera values.
#include <zelservices/platform/services/Camera3D.h>

namespace zelk {

void Camera3D::GetProjectionValues(double& left, double& right, double& bottom, double& top, double& depth,
                                   bool& orthographic) const
{
    left = m_left;
    right = m_right;
    bottom = m_bottom;
    top = m_top;
    depth = m_depth;
    orthographic = m_orthographic;
}

// Stores the values as given: left and right are not ordered, and the box is not fitted to the
// image size.
void Camera3D::SetProjection(double left, double right, double bottom, double top, double depth, bool orthographic)
{
    m_left = left;
    m_right = right;
    m_bottom = bottom;
    m_top = top;
    m_depth = depth;
    m_orthographic = orthographic;
}

void Camera3D::SetNearFarClip(double nearClip, double farClip)
{
    m_near = nearClip;
    m_far = farClip;
}

// Changes the pixel size alone. The projection box stays as it was whatever the locks and the fit
// flag say, so a caller that wants it to follow must also call SetProjection.
void Camera3D::SetSize(std::uint32_t width, std::uint32_t height)
{
    m_width = width;
    m_height = height;
}

void Camera3D::SetLocking(bool horizontal, bool vertical)
{
    m_h_locked = horizontal;
    m_v_locked = vertical;
}

} // namespace zelk
