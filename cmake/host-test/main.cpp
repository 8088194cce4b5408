// A small host built against the installed library: it uses its own platform/Symbol.h beside
// the library's, checks that the library's name constants exist once it is loaded, and writes,
// reads and compares a content tree, and finds the step delta factories entered at load.
#include "platform/Symbol.h"

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/platform/services/AnnotationSteps.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/services/Symbol.h>
#include <zelservices/platform/storage/ContentFile.h>

#include <cstdio>
#include <cstring>

namespace {

int Fail(const char* what)
{
    std::printf("host: %s\n", what);
    return 1;
}

} // namespace

int main()
{
    using zelservices::XMLDefinitions;
    if (std::strcmp(host::OwnSymbolHeader(), "host platform/Symbol.h") != 0)
        return Fail("own header not found");
    // Built when the library was loaded, and interned in the library's one table.
    if (XMLDefinitions::s_root.view() != "root" || zelk::Symbol("root") != XMLDefinitions::s_root)
        return Fail("name constants missing");

    // The step delta factories entered themselves when the library was loaded (static builds too).
    const auto factory = zelservices::DeltaFactory::GetSingleton();
    if (!factory->FindStepDeltaFactory(zelk::HideShowOperationStep::type) ||
        !factory->FindStepDeltaFactory(zelannotations::MoveOperationStep::type))
        return Fail("step delta factories not entered at load");

    auto top = zelk::SerializedContentElement::CreateTopElement(XMLDefinitions::s_populated_content);
    top->AddProperty(XMLDefinitions::s_content_version, 1);
    top->StartContent(XMLDefinitions::s_root)->AddProperty(XMLDefinitions::s_element_id, 7u);
    if (!top->Copy()->IsSameContent(*top))
        return Fail("copy differs");
    zelk::SmartPtr<zelk::SerializedContentElement> back;
    if (!zelk::LoadContentText(zelk::WriteContentText(*top), back) || !back->IsSameContent(*top))
        return Fail("stored text does not read back");
    std::puts("host ok");
    return 0;
}
