// SaveIlluSettings: how a document's illustration is saved: its thick/thin line settings, its
// phantom-line settings, a flags word and, optionally, the camera of the 3D view it came from.
#pragma once

#include <zelservices/platform/services/Camera3D.h>
#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/services/RefCounted.h>

#include <cstdint>

namespace zelk {

// The widths and colours of the thick (outline) and thin (inner) lines; widths in the units.
struct ZEL_EXPORT ThickThinLinesSettings {
    std::uint8_t units = 0; // 0 millimetres, 1 points, 2 pixels
    float thick_width = 0.5f;
    float thin_width = 0.25f;
    Color thick_color = Color::BLACK;
    Color thin_color = Color::BLACK;
    bool operator==(const ThickThinLinesSettings&) const = default;
};

// The lines of hidden (phantom) geometry.
struct ZEL_EXPORT PhantomSettings {
    std::uint8_t units = 0; // as ThickThinLinesSettings::units
    float thin_width = 0.18f;
    float thick_width = 0.35f;
    std::int32_t line_style = 1;    // a line-style index
    std::int32_t transparency = 50; // percent
    bool operator==(const PhantomSettings&) const = default;
};

// How an illustration is saved: thick/thin and phantom line settings, flags and the 3D camera.
class ZEL_EXPORT SaveIlluSettings : public RefCounted {
public:
    // Bits of the flags word.
    static constexpr std::int16_t SaveHiddenLines = 0x0001;
    static constexpr std::int16_t SaveSmoothEdges = 0x0002;
    static constexpr std::int16_t SavePhantomLines = 0x0004;
    static constexpr std::int16_t SaveSilhouettes = 0x0008;
    static constexpr std::int16_t ThickThinLines = 0x0010;

    // The kernel's defaults: default line settings, flags 0, no camera.
    SaveIlluSettings() = default;
    SaveIlluSettings(const SaveIlluSettings&) = default;
    SaveIlluSettings& operator=(const SaveIlluSettings&) = default;

    const ThickThinLinesSettings& GetThickThinLinesSettings() const { return m_thick_thin; }
    void SetThickThinLinesSettings(const ThickThinLinesSettings& settings) { m_thick_thin = settings; }
    const PhantomSettings& GetPhantomSettings() const { return m_phantom; }
    void SetPhantomSettings(const PhantomSettings& settings) { m_phantom = settings; }

    std::int16_t GetFlags() const { return m_flags; }
    void SetFlags(std::int16_t flags) { m_flags = flags; }

    // Whether a camera is held; GetCamera answers the default camera while none is.
    bool HasCamera() const { return m_has_camera; }
    const Camera3D& GetCamera() const { return m_camera; }
    // Holds the camera (HasCamera then answers true).
    void SetCamera(const Camera3D& camera);
    // Forgets the camera.
    void ClearCamera();

    // Every value equal, the camera only when both hold one.
    bool operator==(const SaveIlluSettings& other) const;

protected:
    ~SaveIlluSettings() override = default;

private:
    ThickThinLinesSettings m_thick_thin;
    PhantomSettings m_phantom;
    std::int16_t m_flags = 0;
    bool m_has_camera = false;
    Camera3D m_camera;
};

} // namespace zelk
