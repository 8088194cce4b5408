// DeserializerInterface: what the kernel calls to rebuild a document's deltas from the node
// that holds their stored records.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/services/SmartPtr.h>

namespace zelk {
class AsyncEvent;
} // namespace zelk

namespace zelk::illustration2d {

class Document2D;

// What the document calls to rebuild its deltas from their stored records.
class ZEL_EXPORT DeserializerInterface : public virtual RefCounted {
public:
    DeserializerInterface() = default;
    DeserializerInterface(const DeserializerInterface&) = default;
    DeserializerInterface& operator=(const DeserializerInterface&) = default;

    // Rebuilds the deltas stored below element (null: none) and hands them to the document
    // (Document2D::AddAndApplyDeltas), which completes event (may be null) once they are applied.
    virtual void Deserialize(const SmartPtr<Document2D>& document, const SerializedContentElement* element,
                             AsyncEvent* event) = 0;
    // The same with a tree handed over, which nobody else holds or changes: a reader may keep
    // parts of it instead of copying them. By default, Deserialize.
    virtual void DeserializeHandedOver(const SmartPtr<Document2D>& document, SmartPtr<SerializedContentElement> element,
                                       AsyncEvent* event);

protected:
    ~DeserializerInterface() override = default;
};

} // namespace zelk::illustration2d
