/*
 * Searches a 2D tree for one id and writes the match through a reference to the caller's pointer.
 * That pointer is also the stop signal: once it is set, later elements cannot replace it and
 * instances are no longer entered.
 */
#include <zelservices/visitors/FindInstanceIdElement.h>

namespace zelservices {

using namespace zelk::illustration2d;

FindInstanceIdElement::FindInstanceIdElement(const zelk::Symbol& id, SmartPtr<Element2D>& result)
    : BaseNodeVisitor(false, true, false), m_id(id), m_result(result)
{
}

// The copy binds to the same caller pointer, so a match by either ends the search for both.
FindInstanceIdElement::FindInstanceIdElement(const FindInstanceIdElement& other)
    : BaseNodeVisitor(other), m_id(other.m_id), m_result(other.m_result)
{
}

FindInstanceIdElement::FindInstanceIdElement(FindInstanceIdElement&& other) noexcept
    : BaseNodeVisitor(other), m_id(std::move(other.m_id)), m_result(other.m_result)
{
}

FindInstanceIdElement::~FindInstanceIdElement() = default;

bool FindInstanceIdElement::Visit(const SmartPtr<Centerline2D>& node)
{
    // An empty id is refused, as it would otherwise match a centerline whose part id is empty.
    if (!m_result && node && !m_id.empty() && node->GetPartID() == m_id)
        m_result = node;
    return false;
}

bool FindInstanceIdElement::Visit(const SmartPtr<Symbol2D>& node)
{
    if (!m_result && node && !m_id.empty() && node->GetInstanceIdPath() == m_id)
        m_result = node;
    return false;
}

bool FindInstanceIdElement::Visit(const SmartPtr<SbomInstance2D>& node)
{
    if (m_result)
        return false;
    if (node && node->ContainsInstanceID(m_id))
        m_result = node;
    // Children are entered only while nothing is found, so an instance that contains the id wins
    // over anything nested in it.
    return !m_result;
}

bool FindInstanceIdElement::Visit(const SmartPtr<Root2D>&) { return true; }

bool FindInstanceIdElement::Visit(const SmartPtr<Document2D>&) { return true; }

} // namespace zelservices
