// The "identities" commands of fig2d: write the identity records of a few elements of the
// sample figure, and print the identities stored in such a file.
#include "tools/fig2d/Commands.h"

#include <zelservices/content/ElementIdentity.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include "samples/builder/SampleFigure.h"
#include "tools/fig2d/Printing.h"

#include <ostream>

namespace fig2d {
namespace {

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::ElementIdentity;
using zelservices::XMLDefinitions;

// The top node of an identities file.
const Symbol kIdentitiesNode{"element_identities"};

// The first element of each kind in walk order: a polyline with several source references, a
// Bézier path, an arc, a text, a label and a callout (annotation id path, no points).
std::vector<SmartPtr<Element2D>> PickElements(Scene2D& scene)
{
    // The visitor fills this list in the order it walks the scene, and that order decides which
    // element counts as the first of its kind.
    std::vector<SmartPtr<Element2D>> all;
    GatherElementsVisitor gather(all);
    scene.Accept(gather);
    std::vector<SmartPtr<Element2D>> picked;
    // Adds the first element that fits and stops there. When none fits it adds nothing, so the
    // result can hold fewer elements than there are calls, and the count printed by WriteSample is
    // the number really picked.
    auto pick = [&](unsigned typeBit, std::size_t minSources) {
        for (const SmartPtr<Element2D>& element : all) {
            // A minSources of 2 passes over a polyline with a single source reference, while 0
            // also admits an element that has none.
            if (element->GetTypeBit() == typeBit && !element->IsTemporary() &&
                element->GetGeomSourceData().size() >= minSources) {
                picked.push_back(element);
                return;
            }
        }
    };
    // The order of these calls is the order of the records in the written file.
    pick(Element2D::PolylineTypeBit, 2);
    pick(Element2D::BezierPathTypeBit, 1);
    pick(Element2D::EllipticalArcTypeBit, 1);
    pick(Element2D::TextTypeBit, 0);
    pick(Element2D::LabelTypeBit, 0);
    pick(Element2D::CalloutTypeBit, 0);
    return picked;
}

int WriteSample(const Arguments& args, std::ostream& out, std::ostream& err)
{
    std::string path;
    if (args.size() != 2 || args[0] != "-o" || args[1].empty()) {
        err << "usage: fig2d identities write-sample -o FILE\n";
        return kExitUsage;
    }
    path = args[1];
    // Checked before the sample is built, so an output path that is refused costs no work. No
    // input files are named, since the figure is made in memory.
    if (!CheckOutput(path, {}, err))
        return kExitFailure;

    // Chosen before the figure is built, so that building it and filling the identities both
    // happen under the same annotation model.
    SetX30Annotations(true);
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    zelsamples::BuildSampleFigure(scene, zelsamples::SampleFigureOptions{});
    const std::vector<SmartPtr<Element2D>> elements = PickElements(*scene);

    SmartPtr<SerializedContentElement> top = SerializedContentElement::CreateTopElement(kIdentitiesNode);
    for (const SmartPtr<Element2D>& element : elements) {
        // A new identity for each element, so no points or source references carry over from the
        // one before.
        ElementIdentity identity;
        element->FillIdentity(identity);
        identity.Serialize(top.get());
    }
    // The top node is closed after the last record and before the tree is saved.
    top->EndContent();
    if (!Written(SaveContentFile(*top, path), err))
        return kExitFailure;
    out << "wrote " << elements.size() << " identity records to " << path << '\n';
    return kExitOk;
}

void PrintIdentity(std::size_t index, const ElementIdentity& identity, std::ostream& out)
{
    out << "identity " << index << ": type bit " << identity.GetType() << " (" << TypeBitName(identity.GetType())
        << ")\n";
    out << "  sbom id path: " << Quoted(identity.GetSbomIDPath()) << '\n';
    out << "  anno id path: " << Quoted(identity.GetAnnoIDPath()) << '\n';
    out << "  points (" << identity.GetPoints().size() << "):";
    for (const DPoint2D& point : identity.GetPoints())
        out << ' ' << PointText(point);
    out << '\n';
    out << "  source references (" << identity.GetSourceReference().size() << "):";
    // Becomes a comma after the first reference, so two of them print as "type 1 id "a", type 1 id
    // "b"" with no comma at the end.
    const char* separator = " ";
    for (const zelhlr::GeomSourceData& source : identity.GetSourceReference()) {
        out << separator << "type " << source.GetType() << " id " << Quoted(source.GetID());
        separator = ", ";
    }
    out << '\n';
}

int Read(const Arguments& args, std::ostream& out, std::ostream& err)
{
    SmartPtr<SerializedContentElement> top;
    // The argument count is not tested in this function, so it must be called with at least one
    // argument.
    if (!LoadTree(args[0], top, err))
        return kExitFailure;
    std::size_t count = 0;
    for (std::size_t i = 0; i < top->GetEntryCount(); ++i) {
        const ContentEntry& entry = top->GetEntry(i);
        // Looks at the direct entries of the top node alone. Values and nodes of other names are
        // skipped without a message, and the name of the top node itself is not compared.
        if (!entry.IsNode() || entry.GetName() != XMLDefinitions::s_identity)
            continue;
        ElementIdentity identity;
        identity.Deserialize(entry.GetNode());
        // Numbers the identities from 1 and not the entries: when a skipped entry comes first, the
        // record after it is still "identity 1".
        PrintIdentity(++count, identity, out);
    }
    // A readable file without a record is a failure too, so exit status 0 means that at least one
    // identity was printed.
    if (count == 0) {
        err << args[0] << ": no identity records below the top node\n";
        return kExitFailure;
    }
    return kExitOk;
}

const Registration s_identity_commands{
    {"identities", "write-sample", "-o FILE", "write the identity records of a few sample figure elements", 2, 2,
     &WriteSample},
    {"identities", "read", "FILE", "print the identity records of a file", 1, 1, &Read},
};

} // namespace
} // namespace fig2d
