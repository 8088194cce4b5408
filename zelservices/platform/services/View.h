// The views of a 3D illustration scene: the base view with its print preview, the 3D
// illustration view that knows the camera of every step of its sequence, and the page preview
// that fits a camera onto the printed page.
#pragma once

#include <zelservices/platform/services/Camera3D.h>
#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <cstdint>
#include <vector>

namespace zelk {

// What a view shows while it previews printing.
class ZEL_EXPORT PrintPreview : public RefCounted {
protected:
    ~PrintPreview() override = default;
};

// A view of a scene.
class ZEL_EXPORT View : public RefCounted {
public:
    // Whether the view is showing its print preview.
    bool IsPrintPreview() const { return m_print_preview_on && m_print_preview; }
    // The print preview (shared), or empty.
    const SmartPtr<PrintPreview>& GetPrintPreview() const { return m_print_preview; }
    // Shares the preview; on tells whether the view shows it now.
    void SetPrintPreview(const SmartPtr<PrintPreview>& preview, bool on);

protected:
    ~View() override = default;

private:
    SmartPtr<PrintPreview> m_print_preview;
    bool m_print_preview_on = false;
};

} // namespace zelk

namespace zelk::illustration {

// A 3D illustration view: the view's own camera and the sequence of steps it can play, each with
// the camera at its start and at its end.
class ZEL_EXPORT Illustration3dView : public View {
public:
    // The step the view stands on when GetCameraOnSequenceStep is asked for kCurrentStep.
    static constexpr std::uint32_t kCurrentStep = 0xFFFFFFFFu;

    // One step of the view's sequence: the cameras it starts and ends with.
    struct Step {
        Camera3D start;
        Camera3D end;
    };

    const Camera3D& GetCamera() const { return m_camera; }
    void SetCamera(const Camera3D& camera) { m_camera = camera; }

    // Appends a step to the sequence; answers its index.
    std::uint32_t AddStep(const Step& step);
    std::uint32_t GetStepCount() const { return static_cast<std::uint32_t>(m_steps.size()); }
    // The step the view stands on, or kCurrentStep when it plays no step (it shows its own camera).
    std::uint32_t GetCurrentStep() const { return m_current_step; }
    // False (nothing changed) for an index past the sequence; kCurrentStep leaves the sequence.
    bool SetCurrentStep(std::uint32_t step);

    // Stores into camera the camera of that step, at its start when atStart is true and at its
    // end otherwise. kCurrentStep names the step the view stands on, and the view's own camera
    // when it stands on none. False (camera unchanged) for a step past the sequence.
    bool GetCameraOnSequenceStep(Camera3D& camera, std::uint32_t step, bool atStart) const;

protected:
    ~Illustration3dView() override = default;

private:
    Camera3D m_camera;
    std::vector<Step> m_steps;
    std::uint32_t m_current_step = kCurrentStep;
};

// The preview of a printed page: its width and height (millimetres, both positive).
class ZEL_EXPORT Illu3dPagePreview : public PrintPreview {
public:
    // An A4 page in landscape.
    Illu3dPagePreview() = default;
    Illu3dPagePreview(double pageWidth, double pageHeight);

    double GetPageWidth() const { return m_page_width; }
    double GetPageHeight() const { return m_page_height; }

    // Sizes the camera's image to width by height pixels and widens its projection box about its
    // centre, in one direction only, until the box has the page's proportions, so that everything
    // the camera saw is enclosed on the page. A box without area, a zero size or a page without
    // area leave the projection as it was (the size is set in any case).
    void GetCameraEncloseOnPage(Camera3D& camera, std::uint32_t width, std::uint32_t height) const;

protected:
    ~Illu3dPagePreview() override = default;

private:
    double m_page_width = 297;
    double m_page_height = 210;
};

} // namespace zelk::illustration
