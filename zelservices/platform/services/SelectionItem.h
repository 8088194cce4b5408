// Selection items: what a user can pick in a view of a figure, and the item for an annotation's
// markup.
#pragma once

#include <zelservices/platform/services/Annotation.h>
#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/MemoryPool.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <string>

namespace zelk {

// Something a user can pick; items are taken from the kernel's memory pool.
class ZEL_EXPORT SelectionItem : public RefCounted, public MemoryPoolAllocated {
public:
    SelectionItem() = default;
    // One line saying what the item stands for.
    virtual std::string Describe() const = 0;

protected:
    ~SelectionItem() override = default;
};

// An item for one markup of an annotation; shares the markup.
class ZEL_EXPORT ObjectSelectionItem : public SelectionItem {
public:
    explicit ObjectSelectionItem(const SmartPtr<Markup>& markup) : m_markup(markup) {}

    // The markup (shared), or empty.
    const SmartPtr<Markup>& GetMarkup() const { return m_markup; }
    // "markup ID", or "markup (none)".
    std::string Describe() const override;

protected:
    ~ObjectSelectionItem() override = default;

private:
    SmartPtr<Markup> m_markup;
};

} // namespace zelk
