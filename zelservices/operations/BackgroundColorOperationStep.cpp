/*
 * Sets a document's background colour by giving a delta a colour setting and having the document
 * apply it, and reverses that by editing the root's settings directly. The constructor already
 * applies the new colour, so a caller goes on with Undo and then alternates with Redo. The delta
 * is shared by all of these calls and carries the setting most recently applied, which is how Undo
 * knows what to take off the root.
 */
#include <zelservices/operations/BackgroundColorOperationStep.h>

#include <zelservices/platform/illustration2d/Kernel2D.h>

namespace zelservices {

using namespace zelk::illustration2d;

const zelk::Symbol BackgroundColorOperationStep::s_type{"BackgroundColorOperationStep"};

// A null document leaves the delta null, and the step then does nothing in either direction.
BackgroundColorOperationStep::BackgroundColorOperationStep(const zelk::SmartPtr<Document2D>& document,
                                                           const zelk::Color& newColour,
                                                           const zelk::Color& previousColour, Level level)
    : m_scene(document ? document->GetScene2D() : nullptr),
      m_delta(document ? zelk::MakeSmart<BackgroundColorDelta>(document, newColour, false, level) : nullptr),
      m_new_colour(newColour), m_previous_colour(previousColour), m_level(level)
{
    _ApplyColor(true);
}

BackgroundColorOperationStep::~BackgroundColorOperationStep() = default;

zelk::Symbol BackgroundColorOperationStep::Type() const { return s_type; }

void BackgroundColorOperationStep::_CreateSetting(zelk::SmartPtr<Setting2D>& setting, const zelk::Color& colour)
{
    setting = Kernel2D::GetSingleton()->GetKernelFactory()->CreateColorSetting(BaseSettingValue2D::BackgroundColorKey,
                                                                               colour, m_level, true);
}

void BackgroundColorOperationStep::_ApplyColor(bool useNewColour)
{
    if (!m_delta)
        return;
    zelk::SmartPtr<Setting2D> setting;
    _CreateSetting(setting, useNewColour ? m_new_colour : m_previous_colour);
    // The setting has to be in the delta before the document applies it.
    m_delta->SetSetting2D(setting);
    if (auto* root = dynamic_cast<Root2D*>(m_delta->GetNode().get()); root && root->GetDocument())
        root->GetDocument()->AddAndApplyDelta(m_delta, false);
}

void BackgroundColorOperationStep::Redo() { _ApplyColor(true); }

void BackgroundColorOperationStep::Undo()
{
    if (!m_delta)
        return;
    // Root and document are looked up separately: a root without a document still gets its
    // settings restored, but no event is posted.
    auto* root = dynamic_cast<Root2D*>(m_delta->GetNode().get());
    Document2D* document = root ? root->GetDocument() : nullptr;
    if (document)
        document->RemoveDelta(m_delta);
    if (!root)
        return;
    zelk::SmartPtr<Setting2D> current;
    m_delta->GetSetting2D(current);
    if (current)
        root->RemoveSetting(current);
    // White stands for having no background setting, so nothing is added for it.
    if (!(m_previous_colour == zelk::Color::WHITE)) {
        zelk::SmartPtr<Setting2D> previous;
        _CreateSetting(previous, m_previous_colour);
        root->AddSetting(previous);
    }
    unsigned char eventType = 0;
    if (m_delta->GetPostCompletionEventType(eventType) && document && document->GetScene2D())
        document->GetScene2D()->PostEventType(eventType);
}

} // namespace zelservices
