/*
 * Answers whether a 2D instance has any layer bit set. The constructor does the lookup and starts
 * the walk, Visit records the result in m_found, and ContainsGeometryAndReset hands it out once: a
 * second call gives false unless another visit sets it again.
 */
#include <zelservices/visitors/ContainsGeometry.h>

namespace zelservices {

using namespace zelk::illustration2d;

ContainsGeometry::ContainsGeometry() : BaseElementVisitor(false) {}

ContainsGeometry::ContainsGeometry(const SmartPtr<zelk::illustration::SbomInstance>& instance,
                                   const SmartPtr<Scene2D>& scene)
    : BaseElementVisitor(false)
{
    if (!scene || !instance || !scene->GetDocument2D())
        return;
    // Accept runs inside the constructor, so virtual calls reach this class's Visit, not an
    // override in a derived class.
    if (SmartPtr<SbomInstance2D> instance2D = scene->GetDocument2D()->GetSbomInstanceByIDPath(instance->GetIDPath()))
        instance2D->Accept(*this);
}

ContainsGeometry::ContainsGeometry(const ContainsGeometry& other) : BaseElementVisitor(other), m_found(other.m_found) {}

ContainsGeometry& ContainsGeometry::operator=(const ContainsGeometry& other)
{
    BaseElementVisitor::operator=(other);
    m_found = other.m_found;
    return *this;
}

ContainsGeometry::~ContainsGeometry() = default;

bool ContainsGeometry::Visit(const SmartPtr<Element2D>& element)
{
    // Assigns rather than accumulates: after several visits, the last element decides.
    m_found = element && element->GetLayersMask() != 0;
    return false;
}

bool ContainsGeometry::ContainsGeometryAndReset() { return std::exchange(m_found, false); }

} // namespace zelservices
