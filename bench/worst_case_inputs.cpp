// Stored figures shaped to make reading cost more than their size: one element in n groups, and
// n legacy annotations read under the current annotation model. Each benchmark loads the file
// text, reads it through the reader front into a fresh scene, drains the kernel's queue and
// drops everything; main() prints how the time grows with n (tenfold input: 10 is linear).
#include <zelservices/content/Deserialize2DContent.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/storage/ContentFile.h>

#include "bench/RecordingReporter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <string>
#include <utility>

namespace {

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::illustration2d::Deserialize2DContent;

constexpr const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<content version=\"1\">\n";

// n groups in the group container, and one polyline that belongs to each of them.
std::string OneElementInGroups(std::int64_t n)
{
    std::string text = std::string(kHead) + "<n k=\"populated_content\">\n<i32 k=\"content_version\" v=\"1\"/>\n"
                                            "<n k=\"group\">\n<u32 k=\"group_id\" v=\"1\"/>\n";
    for (std::int64_t i = 2; i < n + 2; ++i)
        text += "<n k=\"group\">\n<u32 k=\"group_id\" v=\"" + std::to_string(i) + "\"/>\n</n>\n";
    text += "</n>\n<n k=\"root\">\n<n k=\"polyline\">\n<pl k=\"points\" v=\"0 0 10 10\"/>\n";
    for (std::int64_t i = 2; i < n + 2; ++i)
        text += "<u32 k=\"group_member_id\" v=\"" + std::to_string(i) + "\"/>\n";
    text += "<u32 k=\"element_id\" v=\"2\"/>\n</n>\n<u32 k=\"element_id\" v=\"1\"/>\n</n>\n</n>\n</content>\n";
    return text;
}

// n callout annotations of the legacy layout, each in its "annotation" node.
std::string LegacyAnnotations(std::int64_t n)
{
    std::string text = std::string(kHead) + "<n k=\"populated_content\">\n<n k=\"root\">\n<n k=\"anno_set\">\n";
    for (std::int64_t i = 0; i < n; ++i) {
        const std::string id = std::to_string(i + 1);
        text += "<n k=\"annotation\">\n<n k=\"callout2d\">\n<u64 k=\"id\" v=\"" + id + "\"/>\n<s k=\"path\" v=\"/anno/c-" +
                id + "\"/>\n<p2 k=\"position\" v=\"" + id + " 5\"/>\n<pl k=\"anchor_positions\" v=\"0 0\"/>\n</n>\n"
                "<u32 k=\"element_id\" v=\"" + std::to_string(i + 10) + "\"/>\n</n>\n";
    }
    text += "</n>\n<u32 k=\"element_id\" v=\"1\"/>\n</n>\n</n>\n</content>\n";
    return text;
}

const std::string& Text(bool annotations, std::int64_t n)
{
    static std::map<std::pair<bool, std::int64_t>, std::string> texts;
    std::string& text = texts[{annotations, n}];
    if (text.empty())
        text = annotations ? LegacyAnnotations(n) : OneElementInGroups(n);
    return text;
}

class Done : public AsyncEvent {
public:
    void OnComplete(EventStatus status) override { ok = status == EVENT_COMPLETED; }
    bool ok = false;
};

// Arguments: n, and 1 for the annotations file (read under the current annotation model).
void BM_WorstCaseRead(benchmark::State& state)
{
    const bool annotations = state.range(1) != 0;
    const std::string& text = Text(annotations, state.range(0));
    SetX30Annotations(annotations);
    for (auto _ : state) {
        ScopedKernel kernel;
        SmartPtr<Done> done = MakeSmart<Done>();
        {
            SmartPtr<SerializedContentElement> tree;
            if (!LoadContentText(text, tree)) {
                state.SkipWithError("the file does not load");
                break;
            }
            SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
            {
                Deserialize2DContent front(scene, Kernel2D::GetSingleton()->GetKernelFactory(), done.get());
                tree->Visit(front);
            }
            kernel->RunPending();
        }
        kernel->RunPending();
        if (!done->ok) {
            state.SkipWithError("the reading did not complete");
            break;
        }
    }
    SetX30Annotations(false);
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_WorstCaseRead)
    ->Args({32'000, 0})
    ->Args({320'000, 0})
    ->Args({3'200, 1})
    ->Args({32'000, 1})
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!zelbench::Initialize(argc, argv))
        return 1;
    zelbench::RecordingReporter reporter;
    zelbench::RunAll(reporter);
    auto seconds = [&](const char* name) { return reporter.Seconds(std::string("BM_WorstCaseRead/") + name); };
    if (seconds("32000/0") > 0 && seconds("320000/0") > 0)
        std::cout << "summary: one element in n groups, 320k / 32k: " << seconds("320000/0") / seconds("32000/0")
                  << "\n";
    if (seconds("3200/1") > 0 && seconds("32000/1") > 0)
        std::cout << "summary: legacy annotations under the current model, 32k / 3.2k: "
                  << seconds("32000/1") / seconds("3200/1") << "\n";
    return 0;
}
