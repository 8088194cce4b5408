// SaveIlluSettings: the camera and the comparison.
#include <zelservices/platform/services/SaveIlluSettings.h>

namespace zelk {

void SaveIlluSettings::SetCamera(const Camera3D& camera)
{
    m_camera = camera;
    m_has_camera = true;
}

void SaveIlluSettings::ClearCamera()
{
    // Reset as well, so that GetCamera answers the default camera again.
    m_camera = Camera3D();
    m_has_camera = false;
}

bool SaveIlluSettings::operator==(const SaveIlluSettings& other) const
{
    // The flags are compared first, so one camera test covers both sides.
    return m_thick_thin == other.m_thick_thin && m_phantom == other.m_phantom && m_flags == other.m_flags &&
           m_has_camera == other.m_has_camera && (!m_has_camera || m_camera == other.m_camera);
}

} // namespace zelk
