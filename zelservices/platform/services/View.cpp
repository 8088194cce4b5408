// The views of a 3D illustration scene.
#include <zelservices/platform/services/View.h>

namespace zelk {

// The flag is stored as given even with an empty preview; IsPrintPreview tests both, so that pair
// still reads as not previewing.
void View::SetPrintPreview(const SmartPtr<PrintPreview>& preview, bool on)
{
    m_print_preview = preview;
    m_print_preview_on = on;
}

} // namespace zelk

namespace zelk::illustration {

std::uint32_t Illustration3dView::AddStep(const Step& step)
{
    m_steps.push_back(step);
    return static_cast<std::uint32_t>(m_steps.size() - 1);
}

bool Illustration3dView::SetCurrentStep(std::uint32_t step)
{
    // kCurrentStep lies above any real index, so it must be let through before the range test.
    if (step != kCurrentStep && step >= m_steps.size())
        return false;
    m_current_step = step;
    return true;
}

bool Illustration3dView::GetCameraOnSequenceStep(Camera3D& camera, std::uint32_t step, bool atStart) const
{
    if (step == kCurrentStep)
        step = m_current_step;
    // Still kCurrentStep after the substitution means that the view stands on no step.
    if (step == kCurrentStep) {
        camera = m_camera;
        return true;
    }
    if (step >= m_steps.size())
        return false;
    camera = atStart ? m_steps[step].start : m_steps[step].end;
    return true;
}

Illu3dPagePreview::Illu3dPagePreview(double pageWidth, double pageHeight)
    : m_page_width(pageWidth), m_page_height(pageHeight)
{
}

void Illu3dPagePreview::GetCameraEncloseOnPage(Camera3D& camera, std::uint32_t width, std::uint32_t height) const
{
    camera.SetSize(width, height);
    double left, right, bottom, top, depth;
    bool orthographic;
    camera.GetProjectionValues(left, right, bottom, top, depth, orthographic);
    const double boxWidth = right - left;
    const double boxHeight = top - bottom;
    // Written as a negated conjunction so that a NaN extent also returns here, ahead of the
    // divisions below.
    if (!(boxWidth > 0 && boxHeight > 0 && m_page_width > 0 && m_page_height > 0) || width == 0 || height == 0)
        return;
    const double pageAspect = m_page_width / m_page_height;
    const double centreX = (left + right) / 2;
    const double centreY = (bottom + top) / 2;
    // Box narrower than the page: 100 by 100 on 297 by 210 (aspect about 1.414) gets half = 70.7,
    // so it becomes 141.4 wide and stays 100 high.
    if (boxWidth / boxHeight < pageAspect) {
        const double half = boxHeight * pageAspect / 2;
        left = centreX - half;
        right = centreX + half;
    } else {
        // Box at least as wide in proportion: 200 by 100 keeps its width and grows to 141.4 high.
        const double half = boxWidth / pageAspect / 2;
        bottom = centreY - half;
        top = centreY + half;
    }
    camera.SetProjection(left, right, bottom, top, depth, orthographic);
}

} // namespace zelk::illustration
