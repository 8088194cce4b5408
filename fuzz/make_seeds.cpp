// Writes the seed corpora of the fuzzing harnesses from the sample figures: the figures as the
// writer stores them in both layouts, stored documents that populate them and edit a few
// elements, and the identity records of every element of the current figure.
// Usage: make_seeds DIR (writes DIR/content, DIR/document and DIR/identity).
#include <zelservices/content/ElementIdentity.h>
#include <zelservices/deltas/HideElementsDelta.h>
#include <zelservices/deltas/PopulateDocumentDelta.h>
#include <zelservices/deltas/SettingsDelta.h>
#include <zelservices/content/Serialize2DContent.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/storage/ContentFile.h>

#include "samples/builder/SampleFigure.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace zelk;
using namespace zelk::illustration2d;
namespace fs = std::filesystem;

// Builds the figure under the annotation model that fits its layout and leaves the switch set that
// way on return, so the writer and the deltas in main() work under the same model as the scene.
SmartPtr<Scene2D> Sample(bool legacy)
{
    SetX30Annotations(!legacy);
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    zelsamples::BuildSampleFigure(scene, {.legacy = legacy});
    return scene;
}

// Replaces an existing file. A file that could not be opened leaves the stream failed, so the
// result is false in that case as well as after a failed write.
bool Write(const fs::path& path, const SerializedContentElement& top)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    WriteContent(top, out);
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const fs::path dir(argv[1]);
    fs::create_directories(dir / "content");
    fs::create_directories(dir / "identity");
    fs::create_directories(dir / "document");
    bool ok = true;
    for (bool legacy : {false, true}) {
        SmartPtr<Scene2D> scene = Sample(legacy);
        SmartPtr<zelservices::illustration2d::Serialize2DContent> writer =
            MakeSmart<zelservices::illustration2d::Serialize2DContent>(true);
        scene->Accept(*writer);
        SmartPtr<SerializedContentElement> content = writer->TakeContent();
        if (!content)
            return 1;
        // Write() stands before the "&& ok" so that it runs even after an earlier failure; the
        // other way round, one bad file would keep all later ones from being written.
        ok = Write(dir / "content" / (legacy ? "written-legacy.fig" : "written-current.fig"), *content) && ok;
        // A document populated with the figure, then a few of its elements edited.
        {
            std::vector<SmartPtr<Element2D>> elements;
            GatherElementsVisitor gather(elements);
            scene->Accept(gather);
            std::vector<SmartPtr<Element2D>> some;
            // Takes every seventh element from the second on: of 20 elements, those at 1, 8 and
            // 15. With fewer than two elements the list stays empty.
            for (std::size_t i = 1; i < elements.size(); i += 7)
                some.push_back(elements[i]);
            const SmartPtr<Document2D>& document = scene->GetDocument2D();
            // The three deltas write their records under one top node in the order of the calls,
            // so the populating record precedes the two that edit its elements. They are only
            // serialized; nothing here applies them to the scene.
            SmartPtr<SerializedContentElement> stored = SerializedContentElement::CreateTopElement(Document2D::DocumentNodeName);
            MakeSmart<zelservices::PopulateDocumentDelta>(document, nullptr, content.get(), nullptr, false)
                ->Serialize(stored.get());
            MakeSmart<zelservices::HideElementsDelta>(document, some, true)->Serialize(stored.get());
            const std::vector<SmartPtr<Setting2D>> settings{
                Setting2D::CreateSetting2D(BaseSettingValue2D::LineWidthKey,
                                           MakeSmart<SettingValue2D<double>>(0.7), BaseSettingValue2D::UserLevel, true)};
            MakeSmart<zelservices::SettingsDelta>(document, some, settings, Scene2D::ILLUSTRATION2D_VIEW_CONTENT_CHANGED_EVENT)
                ->Serialize(stored.get());
            ok = Write(dir / "document" / (legacy ? "legacy.doc" : "current.doc"), *stored) && ok;
        }
        // Identity records are made from the current figure alone, so the legacy round ends here.
        if (legacy)
            continue;
        // The identities of the elements, eight to a record file, and all of them in one.
        std::vector<SmartPtr<Element2D>> elements;
        GatherElementsVisitor gather(elements);
        scene->Accept(gather);
        SmartPtr<SerializedContentElement> all = SerializedContentElement::CreateTopElement("element_identities");
        SmartPtr<SerializedContentElement> part;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            // A full part is written when the next one begins, so its number is the count of parts
            // finished so far. With 20 elements, part-1 holds elements 0 to 7, part-2 holds 8 to
            // 15, and part-last gets 16 to 19 after the loop. At index 0 there is no part yet and
            // nothing is written.
            if (i % 8 == 0) {
                if (part)
                    ok = Write(dir / "identity" / ("part-" + std::to_string(i / 8) + ".fig"), *part) && ok;
                part = SerializedContentElement::CreateTopElement("element_identities");
            }
            // A new identity for each element keeps values of the previous one from carrying over.
            // It is written twice, to the common tree and to the open part.
            zelservices::ElementIdentity identity;
            elements[i]->FillIdentity(identity);
            identity.Serialize(all.get());
            identity.Serialize(part.get());
        }
        if (part)
            ok = Write(dir / "identity" / "part-last.fig", *part) && ok;
        // The identity harness passes over inputs with more than 256 identities, so for a large
        // figure only the small parts would reach its comparisons.
        ok = Write(dir / "identity" / "all.fig", *all) && ok;
    }
    SetX30Annotations(false);
    // One failed write is enough for exit status 1, though the remaining files are still
    // attempted; status 2 is kept for wrong usage.
    return ok ? 0 : 1;
}
