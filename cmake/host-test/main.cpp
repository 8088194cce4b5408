// A small host built against the installed library: it uses its own platform/Symbol.h beside
// the library's, checks that the library's name constants exist once it is loaded, and writes,
// reads and compares a content tree, finds the step delta factories entered at load, compares
// an element's lists with plain vectors and holds an identity comparison as a std::function.
#include "platform/Symbol.h"

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/identity/IdentityMatch.h>
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/services/AnnotationSteps.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/services/Symbol.h>
#include <zelservices/platform/storage/ContentFile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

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
    // What an element answers is compared with the host's own vectors, and a comparison of the
    // library's is passed around as a plain function object.
    const std::vector<zelk::DPoint2D> points{{0, 0}, {10, 0}, {10, 5}};
    const std::vector<zelhlr::GeomSourceData> sources{zelhlr::GeomSourceData(1, zelk::Symbol("/part#e1"))};
    auto line = zelk::MakeSmart<zelk::illustration2d::Polyline2D>();
    line->SetPoints(points);
    line->SetGeomSourceData(sources);
    const auto answered = line->GetPoints();
    const auto answeredSources = line->GetGeomSourceData();
    if (!std::equal(answered.begin(), answered.end(), points.begin(), points.end()) ||
        !std::equal(answeredSources.begin(), answeredSources.end(), sources.begin(), sources.end()))
        return Fail("an element's lists differ from what it was given");
    const std::function<bool(const zelk::illustration2d::Identity2D&, const zelk::illustration2d::Identity2D&)> same =
        zelservices::Identity2DPointsMatch;
    auto a = zelk::MakeSmart<zelk::illustration2d::Identity2D>();
    auto b = zelk::MakeSmart<zelk::illustration2d::Identity2D>();
    line->FillIdentity(*a);
    line->FillIdentity(*b);
    if (!same(*a, *b))
        return Fail("an identity does not match its own copy");
    std::puts("host ok");
    return 0;
}
