// Fuzzing the delta reader and document loading: any tree the loader accepts is loaded as a
// stored document into a fresh scene in both annotation models, through the delta reader and
// the real delta factory. The scene must keep the figure's structure, the caller's event must
// complete once, a second save must give back the first, and nothing may stay alive afterwards.
#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>
#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/platform/storage/ContentFile.h>

#include "fuzz/FuzzSupport.h"
#include "samples/builder/SampleFigure.h"
#include "tests/support/SceneChecks.h"

#include <zelservices/content/XMLDefinitions.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::illustration2d::Delta2DSerializedContentVisitor;
using zeltest::CountingEvent;
using zelservices::XMLDefinitions;

// Loads the stored form into a fresh scene and answers the scene's stored form afterwards, or
// empty after recording the first fault.
SmartPtr<SerializedContentElement> LoadAndSave(const SerializedContentElement& stored, std::string& fault)
{
    SmartPtr<SerializedContentElement> saved;
    int completions = 0;
    {
        ScopedKernel kernel;
        SmartPtr<CountingEvent> done = MakeSmart<CountingEvent>();
        {
            SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
            const SmartPtr<Root2D> root = scene->GetDocument2D()->GetTree();
            SmartPtr<Delta2DSerializedContentVisitor> reader =
                MakeSmart<Delta2DSerializedContentVisitor>(zelservices::DeltaFactory::GetSingleton());
            scene->GetDocument2D()->LoadDeltasFromTree(&stored, *reader, done.get());
            kernel->RunPending();
            fault = zeltest::Inconsistency(*scene, root);
            saved = scene->GetDocument2D()->SerializeDeltas();
            if (fault.empty() && !saved)
                fault = "the loaded document could not be saved";
        }
        kernel->RunPending();
        completions = done->completions;
        if (fault.empty() && kernel->GetManagedCount() != 0)
            fault = std::to_string(kernel->GetManagedCount()) + " events still kept by the kernel";
    }
    if (fault.empty() && completions != 1)
        fault = "the caller's event completed " + std::to_string(completions) + " times";
    return fault.empty() ? saved : nullptr;
}

// The stored form as text, with the identity records of each delta record sorted: a document
// loaded and saved again keeps its records and their targets, but names the targets in the
// order in which its verification found them. The encoding puts every node start, node end and
// property on a line of its own.
std::string Canonical(const SerializedContentElement& stored)
{
    const std::string text = WriteContentText(stored);
    std::string out;
    std::vector<std::string> identities; // those of the open record
    std::string block;                   // the identity record being read
    int depth = 0;
    int blockDepth = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start + 1);
        start = end + 1;
        const bool opens = line.rfind("<n ", 0) == 0 && line.find("/>") == std::string::npos;
        const bool closes = line.rfind("</n>", 0) == 0;
        if (blockDepth == 0 && opens && line.rfind("<n k=\"identity\">", 0) == 0)
            blockDepth = depth + 1;
        if (opens)
            ++depth;
        if (blockDepth > 0) {
            block += line;
            if (closes && depth == blockDepth) {
                identities.push_back(std::move(block));
                block.clear();
                blockDepth = 0;
            }
        } else {
            // A record (depth 2, below the top node) ends: its identities go before its end.
            if (closes && depth == 2) {
                std::sort(identities.begin(), identities.end());
                for (const std::string& identity : identities)
                    out += identity;
                identities.clear();
            }
            out += line;
        }
        if (closes)
            --depth;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto tree = zelfuzz::LoadInput(data, size);
    if (!tree)
        return 0;
    for (bool x30 : {false, true}) {
        const std::string model = x30 ? "current annotation model: " : "legacy annotation model: ";
        zeltest::AnnotationModel scope(x30);
        const std::size_t nodes = Node2D::GetLiveCount();
        const std::size_t groups = Group2D::GetLiveCount();
        std::string fault;
        SmartPtr<SerializedContentElement> first = LoadAndSave(*tree, fault);
        if (!first)
            zelfuzz::Fault(model + fault);
        SmartPtr<SerializedContentElement> second = LoadAndSave(*first, fault);
        if (!second)
            zelfuzz::Fault(model + "reloading the saved document: " + fault);
        zelfuzz::Check(Canonical(*second) == Canonical(*first), model + "a saved document loads and saves differently");
        zelfuzz::Check(Node2D::GetLiveCount() == nodes && Group2D::GetLiveCount() == groups,
                       model + "nodes or groups left alive");
    }
    return 0;
}
