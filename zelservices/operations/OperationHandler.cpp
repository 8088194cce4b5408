/*
 * Turns each edit request into an operation with a localized name and a single step, then records
 * it. All methods go through Record and differ only in the name key and the step they build. The
 * step's constructor performs the edit, so recording comes after the change and does not cause it.
 */
#include <zelservices/operations/OperationHandler.h>

#include <zelservices/operations/BackgroundColorOperationStep.h>
#include <zelservices/operations/DeleteOperationStep.h>
#include <zelservices/operations/HideOperationStep.h>
#include <zelservices/operations/IsolateOperationStep.h>
#include <zelservices/platform/services/Localizer.h>

namespace zelservices {

namespace {

std::string OperationName(const char* key)
{
    zelk::Localizer localizer(OperationHandler::kStringTable);
    return localizer.LocalizeMessage(key, zelk::Localizer::ReturnKey);
}

// Names the operation, lets make build the step (which performs the edit), and records them.
template <class Make> void Record(const zelk::SmartPtr<zelk::illustration2d::Scene2D>& scene, const char* key, Make make)
{
    // The operation, with its name, exists before make() changes the scene. The callers' lambdas
    // capture by reference, which holds because make() is called here, before Record returns, and
    // is not kept.
    zelk::SmartPtr<zelk::Operation> operation(new zelk::Operation(OperationName(key), scene, true));
    zelk::SmartPtr<zelk::OperationStep> step(make());
    operation->AddStep(step);
    zelk::RecordOperation(operation);
}

} // namespace

void OperationHandler::DeleteElements(const zelk::SmartPtr<Scene2D>& scene, const Elements& elements)
{
    Record(scene, "OpStep2DDeleteElements", [&] { return new DeleteOperationStep(scene, elements); });
}

void OperationHandler::HideElements(const zelk::SmartPtr<Scene2D>& scene, const Elements& elements, bool hide)
{
    Record(scene, hide ? "OpStep2DHide" : "OpStep2DShow", [&] { return new HideOperationStep(scene, elements, hide); });
}

void OperationHandler::IsolateElements(const zelk::SmartPtr<Scene2D>& scene, const Elements& elements)
{
    Record(scene, "OpStep2DIsolate", [&] { return new IsolateOperationStep(scene, elements); });
}

void OperationHandler::ShowAll(const zelk::SmartPtr<Scene2D>& scene)
{
    // The empty list together with false is what selects show all in the step. HideElements called
    // with the same values does the same edit but records it under the "OpStep2DShow" name.
    Record(scene, "OpStep2DShowAll", [&] { return new HideOperationStep(scene, Elements(), false); });
}

void OperationHandler::SetBackgroundColor(const zelk::SmartPtr<Scene2D>& scene, const zelk::Color& newColour,
                                          const zelk::Color& previousColour,
                                          zelk::illustration2d::BaseSettingValue2D::Level level)
{
    // This step works on the document rather than the scene, so a null scene is passed on as a
    // null document.
    zelk::SmartPtr<zelk::illustration2d::Document2D> document = scene ? scene->GetDocument2D() : nullptr;
    Record(scene, "OpStep2DBackgroundColor",
           [&] { return new BackgroundColorOperationStep(document, newColour, previousColour, level); });
}

} // namespace zelservices
