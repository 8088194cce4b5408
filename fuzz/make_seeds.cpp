// Writes the seed corpora of the fuzzing harnesses from the sample figures: the figures as the
// writer stores them in both layouts, and the identity records of every element of the current
// one. Usage: make_seeds DIR (writes DIR/content and DIR/identity).
#include <zelservices/content/ElementIdentity.h>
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

SmartPtr<Scene2D> Sample(bool legacy)
{
    SetX30Annotations(!legacy);
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    zelsamples::BuildSampleFigure(scene, {.legacy = legacy});
    return scene;
}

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
    bool ok = true;
    for (bool legacy : {false, true}) {
        SmartPtr<Scene2D> scene = Sample(legacy);
        SmartPtr<zelservices::illustration2d::Serialize2DContent> writer =
            MakeSmart<zelservices::illustration2d::Serialize2DContent>(true);
        scene->Accept(*writer);
        if (SmartPtr<SerializedContentElement> content = writer->TakeContent())
            ok = Write(dir / "content" / (legacy ? "written-legacy.fig" : "written-current.fig"), *content) && ok;
        if (legacy)
            continue;
        // The identities of the elements, eight to a record file, and all of them in one.
        std::vector<SmartPtr<Element2D>> elements;
        GatherElementsVisitor gather(elements);
        scene->Accept(gather);
        SmartPtr<SerializedContentElement> all = SerializedContentElement::CreateTopElement("element_identities");
        SmartPtr<SerializedContentElement> part;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (i % 8 == 0) {
                if (part)
                    ok = Write(dir / "identity" / ("part-" + std::to_string(i / 8) + ".fig"), *part) && ok;
                part = SerializedContentElement::CreateTopElement("element_identities");
            }
            zelservices::ElementIdentity identity;
            elements[i]->FillIdentity(identity);
            identity.Serialize(all.get());
            identity.Serialize(part.get());
        }
        if (part)
            ok = Write(dir / "identity" / "part-last.fig", *part) && ok;
        ok = Write(dir / "identity" / "all.fig", *all) && ok;
    }
    SetX30Annotations(false);
    return ok ? 0 : 1;
}
