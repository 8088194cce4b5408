/*
 * Turns drawing elements into 2D entities and passes them to the kernel factory. A callout opens a
 * shared list in Visit, labels met below it append to that list, and EndVisit adds the callout's
 * own entities and builds everything under the callout node; other elements get a list of their
 * own. The walk must therefore call Visit and EndVisit around the callout's children.
 */
#include <zelservices/visitors/GenerateRenderInfo2D.h>

namespace zelservices {

using namespace zelk::illustration2d;

GenerateRenderInfo2D::GenerateRenderInfo2D(const SmartPtr<BaseKernelFactory>& factory)
    : BaseNodeVisitor(true, true, false), m_factory(factory)
{
}

GenerateRenderInfo2D::~GenerateRenderInfo2D() { delete m_callout_list; }

unsigned int GenerateRenderInfo2D::Get2dEntities(const SmartPtr<Element2D>& element, zel2d::EntityList& entities)
{
    if (element)
        element->BuildEntities(entities, element->GetZel2dAttributesFromSettings(element));
    return static_cast<unsigned int>(entities.size());
}

void GenerateRenderInfo2D::BuildOwn(const SmartPtr<Element2D>& element)
{
    if (!element || !m_factory)
        return;
    zel2d::EntityList entities;
    Get2dEntities(element, entities);
    m_factory->CreateRenderInfo(element, entities);
}

// Clearing matters when an element that was drawn before now yields no entities: its old render
// information would otherwise stay.
void GenerateRenderInfo2D::BuildOrClear(const SmartPtr<Element2D>& element)
{
    if (!element || !m_factory)
        return;
    zel2d::EntityList entities;
    Get2dEntities(element, entities);
    if (entities.empty())
        element->SetRenderInfo(nullptr);
    else
        m_factory->CreateRenderInfo(element, entities);
}

bool GenerateRenderInfo2D::Visit(const SmartPtr<Text2D>& node) { BuildOwn(node); return true; }
bool GenerateRenderInfo2D::Visit(const SmartPtr<Stamp2D>& node) { BuildOwn(node); return true; }
bool GenerateRenderInfo2D::Visit(const SmartPtr<Polyline2D>& node) { BuildOwn(node); return true; }
bool GenerateRenderInfo2D::Visit(const SmartPtr<Inset2D>& node) { BuildOwn(node); return true; }
bool GenerateRenderInfo2D::Visit(const SmartPtr<EllipticalArc2D>& node) { BuildOwn(node); return true; }
bool GenerateRenderInfo2D::Visit(const SmartPtr<BezierPath2D>& node) { BuildOwn(node); return true; }
bool GenerateRenderInfo2D::Visit(const SmartPtr<PageBorder2D>& node) { BuildOrClear(node); return true; }
bool GenerateRenderInfo2D::Visit(const SmartPtr<Caption2D>& node) { BuildOrClear(node); return true; }

bool GenerateRenderInfo2D::Visit(const SmartPtr<Label2D>& node)
{
    // A label outside a callout finds no open list and is built alone.
    if (m_callout_list && node)
        Get2dEntities(node, *m_callout_list);
    else
        BuildOwn(node);
    return true;
}

bool GenerateRenderInfo2D::Visit(const SmartPtr<Callout2D>& node)
{
    (void)node;
    delete m_callout_list;
    m_callout_list = new zel2d::EntityList();
    return true;
}

void GenerateRenderInfo2D::EndVisit(const SmartPtr<Callout2D>& node)
{
    // A nested callout's end took the list: the outer callout has none left to finish.
    if (!m_callout_list)
        return;
    if (node) {
        // Labels come first in the list: with 3 label entities and 2 from the callout itself, the
        // factory gets 5 under the callout.
        Get2dEntities(node, *m_callout_list);
        if (m_factory)
            m_factory->CreateRenderInfo(node, *m_callout_list);
    }
    delete m_callout_list;
    // Null marks that no callout is open, so later labels build their own information and the
    // destructor does not delete the list twice.
    m_callout_list = nullptr;
}

} // namespace zelservices
