/*
 * Turns one of five annotation type symbols into an object of a single annotation class, checking
 * the type first and deserializing the object before handing it out.
 */
#include <zelservices/platform/services/Loader.h>

#include <zelservices/platform/services/SerializedContent.h>

namespace zelloader {

zelk::SmartPtr<Loader> Loader::GetLoader()
{
    // Built at the first call, even when several threads arrive together.
    static const zelk::SmartPtr<Loader> loader(new Loader);
    return loader;
}

bool Loader::IsKnownType(const zelk::Symbol& type) const
{
    using zelk::ConstStrings;
    return type == ConstStrings::zelCallout2D || type == ConstStrings::zelInset2D ||
           type == ConstStrings::zelSymbol2D || type == ConstStrings::zelSymbol3DFlattened ||
           type == ConstStrings::zelStamp2D;
}

bool Loader::CreateAnnotation(const zelk::Symbol& type, const zelk::SerializedContentElement* node,
                              zelk::SmartPtr<zelk::Annotation>& out) const
{
    out.reset();
    if (!IsKnownType(type))
        return false;
    auto annotation = zelk::MakeSmart<zelannotations::Annotation>(type);
    if (node)
        annotation->Deserialize(node);
    // Assigned last, so out stays empty if construction or Deserialize throws.
    out = annotation;
    return true;
}

} // namespace zelloader
