// SbomInstanceSelectionItem2D: a selection item naming an element inside a bill-of-material
// instance of a 2D figure.
#pragma once

#include <zelservices/platform/illustration2d/Element2D.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>
#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/SelectionItem.h>

namespace zelk::illustration2d {

// A pickable item naming an element inside a bill-of-material instance.
class ZEL_EXPORT SbomInstanceSelectionItem2D : public zelk::SelectionItem {
public:
    // A new item sharing the instance and the element; empty when either is empty.
    static SmartPtr<SbomInstanceSelectionItem2D> Create(const SmartPtr<SbomInstance2D>& instance,
                                                        const SmartPtr<Element2D>& element);

    const SmartPtr<SbomInstance2D>& GetInstance() const { return m_instance; }
    const SmartPtr<Element2D>& GetElement() const { return m_element; }
    // "instance ID-PATH: TYPE ID" (the element's type name and id).
    std::string Describe() const override;

protected:
    SbomInstanceSelectionItem2D(const SmartPtr<SbomInstance2D>& instance, const SmartPtr<Element2D>& element)
        : m_instance(instance), m_element(element)
    {
    }
    ~SbomInstanceSelectionItem2D() override = default;

private:
    SmartPtr<SbomInstance2D> m_instance;
    SmartPtr<Element2D> m_element;
};

} // namespace zelk::illustration2d
