// zelloader::Loader: creates annotation objects of the annotation library by type name and
// lets them read their serialized form.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/Annotation.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

namespace zelk {
class SerializedContentElement;
}

namespace zelloader {

// Makes annotation objects by type name and has them read their stored form.
class ZEL_EXPORT Loader : public zelk::RefCounted {
public:
    // The process's loader (shared).
    static zelk::SmartPtr<Loader> GetLoader();

    // Whether the loader knows the annotation type (the ConstStrings type names).
    bool IsKnownType(const zelk::Symbol& type) const;
    // Creates an annotation of the type into out and lets it read node (when not null). False,
    // with out emptied, for an unknown type.
    bool CreateAnnotation(const zelk::Symbol& type, const zelk::SerializedContentElement* node,
                          zelk::SmartPtr<zelk::Annotation>& out) const;

protected:
    ~Loader() override = default;
};

} // namespace zelloader
