/*
 * Ties a scene to the document it creates, turns annotation objects into elements of that
 * document, and keeps their visibility in step. AddAnnotation first tries ConvertAnnotation and
 * leaves the object to the document when no current element results. OnAnnotationVisibilityChanged
 * later finds those elements again, by shared object or by id path, and posts one event if any
 * changed. Walks go straight to the document.
 */
#include <zelservices/platform/illustration2d/Scene2D.h>

#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>

namespace zelk::illustration2d {

Scene2D::Scene2D() : m_document(MakeSmart<Document2D>())
{
    m_document->m_scene = this;
    SetAnnoSet(MakeSmart<zelk::AnnoSet>());
}

Scene2D::~Scene2D()
{
    // The document is shared through GetDocument2D and may outlive the scene, so its plain back
    // pointer must be cleared. One that names another scene by now is left alone.
    if (m_document->m_scene == this)
        m_document->m_scene = nullptr;
}

void Scene2D::Accept(BaseNodeVisitor& visitor) { m_document->Accept(visitor); }

void Scene2D::Accept(BaseElementVisitor& visitor) { m_document->Accept(visitor); }

namespace {

// The current annotation element for an annotation object, or empty for a type without one.
SmartPtr<Annotation2DX30> ConvertAnnotation(const zelk::Annotation& annotation, BaseKernelFactory& factory)
{
    const Symbol& type = annotation.GetType();
    if (type == zelk::ConstStrings::zelCallout2D) {
        SmartPtr<Callout2D> callout = factory.CreateCallout2D();
        callout->SetPosition(annotation.GetPosition());
        callout->SetCalloutType(annotation.GetCalloutType());
        for (const DPoint2D& anchor : annotation.GetAnchorPositions())
            callout->AddAnchorPosition(anchor);
        return callout;
    }
    if (type == zelk::ConstStrings::zelInset2D) {
        SmartPtr<Inset2D> inset = factory.CreateInset2D();
        inset->SetPosition(annotation.GetPosition());
        inset->SetAnchorPosition(annotation.GetAnchorPosition());
        inset->SetBorder(annotation.GetBorder());
        inset->SetFocus(annotation.GetFocus());
        inset->SetLeaderType(annotation.GetLeaderType());
        inset->SetLeaderWidth(annotation.GetLeaderWidth());
        return inset;
    }
    if (type == zelk::ConstStrings::zelSymbol2D || type == zelk::ConstStrings::zelSymbol3DFlattened) {
        SmartPtr<Symbol2D> symbol = factory.CreateSymbol2D();
        symbol->SetPosition(annotation.GetPosition());
        symbol->SetTitle(annotation.GetTitle());
        symbol->SetDescription(annotation.GetDescription());
        symbol->SetUseTitle(annotation.GetUseTitle());
        symbol->SetUseDescription(annotation.GetUseDescription());
        return symbol;
    }
    if (type == zelk::ConstStrings::zelStamp2D) {
        SmartPtr<Stamp2D> stamp = factory.CreateStamp2D();
        stamp->SetStampExtents(annotation.GetExtents());
        stamp->SetImageFilename(annotation.GetImageFilename());
        stamp->SetTitle(annotation.GetTitle());
        stamp->SetDescription(annotation.GetDescription());
        stamp->SetUseTitle(annotation.GetUseTitle());
        stamp->SetUseDescription(annotation.GetUseDescription());
        return stamp;
    }
    // Empty sends AddAnnotation to its legacy branch; a new annotation type without a case above
    // ends up there too.
    return {};
}

} // namespace

SmartPtr<Element2D> Scene2D::AddAnnotation(const SmartPtr<zelk::Annotation>& annotation)
{
    SmartPtr<AnnoSet2D> annoSet = m_document->GetAnnoSet();
    // Checked before an id is taken, so a refused call uses up no element id.
    if (!annotation || !annoSet)
        return {};
    SmartPtr<Annotation2DX30> converted;
    if (X30Annotations())
        converted = ConvertAnnotation(*annotation, *Kernel2D::GetSingleton()->GetKernelFactory());
    // Reached with the switch off or for a type ConvertAnnotation does not know.
    if (!converted)
        return m_document->AddAnnotation(annotation);
    // The setters above passed on values, not the object itself; this path is what
    // OnAnnotationVisibilityChanged matches a current element by.
    converted->SetIDPath(annotation->GetPath());
    converted->ReinstateId(m_document->TakeNextElementId());
    if (annotation->IsHidden())
        converted->AddClassName(Element2D::HiddenClassName);
    annoSet->AppendChild(converted);
    return converted;
}

} // namespace zelk::illustration2d

namespace zelk::illustration2d {

void Scene2D::OnAnnotationVisibilityChanged(const zelk::Annotation& annotation)
{
    std::vector<SmartPtr<Element2D>> elements;
    // An element type newly produced by ConvertAnnotation needs its bit here as well, or hiding
    // its object would not reach it.
    GatherElementsVisitor gather(elements, Element2D::AnnotationTypeBit | Element2D::CalloutTypeBit |
                                               Element2D::CenterlineTypeBit | Element2D::InsetTypeBit |
                                               Element2D::SymbolTypeBit | Element2D::StampTypeBit);
    m_document->Accept(gather);
    const Symbol path = annotation.GetPath();
    bool changed = false;
    for (const SmartPtr<Element2D>& element : elements) {
        bool standsFor = false;
        // Legacy elements are matched by object identity, current ones by path. An empty path
        // matches no current element, since otherwise one object without a path would hide every
        // element that has none.
        if (const auto* legacy = dynamic_cast<const Annotation2D*>(element.get()))
            standsFor = legacy->GetAnnotation().get() == &annotation;
        else if (const auto* current = dynamic_cast<const Annotation2DX30*>(element.get()))
            standsFor = !path.empty() && current->GetIDPath() == path;
        if (!standsFor)
            continue;
        // The |= evaluates its right side for each match; a short-circuiting || would stop
        // updating elements after the first change.
        changed |= annotation.IsHidden() ? element->AddClassName(Element2D::HiddenClassName)
                                         : element->RemoveClassName(Element2D::HiddenClassName);
    }
    // Posted after the loop, so three changed elements give one event and listeners see all of
    // them updated.
    if (changed)
        PostEventType(ILLUSTRATION2D_VIEW_VISIBILITY_CHANGED_EVENT);
}

} // namespace zelk::illustration2d
