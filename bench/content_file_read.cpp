// Reading figure content from a file as a host does: load the file, read it into a new scene,
// drop the tree and the scene, and give the dropped symbols back to the table. Once with the
// sample figure as written, whose part blocks give each element values of its own (edge ids,
// paths), and once with the same figure whose values are shared (digits folded to one), 100k
// elements; main() prints how much unique values cost.
#include <zelservices/content/Deserialize2DContent.h>
#include <zelservices/content/Serialize2DContent.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/storage/ContentFile.h>
#include "samples/builder/SampleFigure.h"

#include "bench/RecordingReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::illustration2d::Deserialize2DContent;
using zelservices::illustration2d::Serialize2DContent;

// Sets both the figure's requested size and the items counted per iteration. The lines main()
// prints spell out "100k" themselves, so change them together.
constexpr std::size_t kElements = 100'000;

// Copies a tree, passing every symbol value through fold.
class FoldingCopy : public SerializedContentVisitor {
public:
    explicit FoldingCopy(std::string (*fold)(std::string_view)) : m_fold(fold) {}

    // The first call makes the top element; each later one opens a child under the innermost open
    // element. EndElement pops it again, so the back of m_open is where properties go.
    bool StartElement(const Symbol& name, const SerializedContentElement*) override
    {
        if (!m_top) {
            m_top = SerializedContentElement::CreateTopElement(name);
            m_open.push_back(m_top.get());
        } else {
            m_open.push_back(m_open.back()->StartContent(name));
        }
        return true;
    }
    bool EndElement(const Symbol&) override
    {
        m_open.back()->EndContent();
        m_open.pop_back();
        return true;
    }
    // Only the value is folded, never the name, so both trees keep the same elements and property
    // names. An element must be open here, since back() on an empty vector is undefined.
    void Visit(const Symbol& name, const Symbol& value) override { m_open.back()->AddProperty(name, Symbol(m_fold(value.view()))); }
    void Visit(const Symbol& name, const SymbolList& value) override
    {
        SymbolList folded;
        for (const Symbol& symbol : value)
            folded.emplace_back(m_fold(symbol.view()));
        m_open.back()->AddProperty(name, folded);
    }
// The remaining value types are passed on unchanged, so the two figures differ in their symbol
// values alone.
#define ZEL_COPY(tag, type)                                                                        \
    void Visit(const Symbol& name, const type& value) override { m_open.back()->AddProperty(name, value); }
    ZEL_COPY(Bool, bool)
    ZEL_COPY(Int8, std::int8_t)
    ZEL_COPY(UInt8, std::uint8_t)
    ZEL_COPY(Int16, std::int16_t)
    ZEL_COPY(UInt16, std::uint16_t)
    ZEL_COPY(Int32, std::int32_t)
    ZEL_COPY(UInt32, std::uint32_t)
    ZEL_COPY(Int64, std::int64_t)
    ZEL_COPY(UInt64, std::uint64_t)
    ZEL_COPY(Float, float)
    ZEL_COPY(Double, double)
    ZEL_COPY(Color, Color)
    ZEL_COPY(DPoint2D, DPoint2D)
    ZEL_COPY(DVec3, DVec3)
    ZEL_COPY(DPoint3D, DPoint3D)
    ZEL_COPY(FVec3, FVec3)
    ZEL_COPY(Location, Location)
    ZEL_COPY(Image, ImagePtr)
    ZEL_COPY(PointList, PointList)
#undef ZEL_COPY

    SmartPtr<SerializedContentElement> Take() { return std::move(m_top); }

private:
    std::string (*m_fold)(std::string_view);
    SmartPtr<SerializedContentElement> m_top;
    // Raw pointers into the tree that m_top owns, outermost first; empty again once every
    // StartElement has had its EndElement.
    std::vector<SerializedContentElement*> m_open;
};

// Every run of digits becomes "0": "/asm-1/bulk-123" and "bulk-edge-45a" lose what sets them apart.
std::string FoldDigits(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            // Only the first digit of a run writes a "0". The test looks at the source text, not
            // at out: in "bulk-123" the 1 follows "-" and writes it, 2 and 3 follow digits and are
            // skipped, giving "bulk-0". The i == 0 check keeps text[i - 1] in range.
            if (i == 0 || text[i - 1] < '0' || text[i - 1] > '9')
                out += '0';
        } else {
            out += text[i];
        }
    }
    return out;
}

std::map<bool, std::string> g_files; // by "values unique"

// Must run before the benchmarks, which take their paths from g_files. The figure is serialized
// once and the shared version is copied from that tree.
void WriteFiles()
{
    SetX30Annotations(true);
    zelsamples::SampleFigureOptions options;
    options.elements = kElements;
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    zelsamples::BuildSampleFigure(scene, options);
    SmartPtr<Serialize2DContent> writer = MakeSmart<Serialize2DContent>(true);
    scene->Accept(*writer);
    SmartPtr<SerializedContentElement> unique = writer->TakeContent();
    FoldingCopy copy(&FoldDigits);
    unique->Visit(copy);
    SmartPtr<SerializedContentElement> shared = copy.Take();
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    // The process id keeps runs going on at the same time from overwriting each other's files.
    const std::string stem = "zel_content_file_read_" + std::to_string(::getpid());
    g_files[true] = (folder / (stem + "_unique.fig")).string();
    g_files[false] = (folder / (stem + "_shared.fig")).string();
    if (!SaveContentFile(*unique, g_files[true]) || !SaveContentFile(*shared, g_files[false])) {
        std::cerr << "content_file_read: cannot write the sample files\n";
        std::exit(1);
    }
}

// range(0): 1 for the figure with values of their own, 0 for the folded one.
void BM_ContentFileRead(benchmark::State& state)
{
    SetX30Annotations(true);
    // Made before the loop, so its setup is not timed and all iterations share one kernel.
    ScopedKernel kernel;
    const std::string& path = g_files[state.range(0) != 0];
    for (auto _ : state) {
        SmartPtr<SerializedContentElement> tree;
        if (!LoadContentFile(path, tree)) {
            // SkipWithError does not leave the loop by itself, hence the break. The reporter
            // ignores failed runs, so they cannot pass for fast ones.
            state.SkipWithError("load failed");
            break;
        }
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        SmartPtr<AsyncEvent> done = MakeSmart<AsyncEvent>();
        {
            Deserialize2DContent front(scene, Kernel2D::GetSingleton()->GetKernelFactory(), done.get());
            tree->Visit(front);
        }
        // Work queued by the read runs here, inside the timing and while the tree and scene still
        // exist.
        kernel->RunPending();
        benchmark::DoNotOptimize(scene.get());
        tree.reset();
        scene.reset();
        // Comes after both resets, because symbols can only be given back once the tree and the
        // scene have let go of them.
        Symbol::Reclaim();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kElements));
}

// The reporter keeps the fastest of the three repetitions. Its key holds just the function name
// and argument, so main() looks up "BM_ContentFileRead/1" without any suffix for repetitions or
// real time.
BENCHMARK(BM_ContentFileRead)->Arg(1)->Arg(0)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Checked before WriteFiles, so a mistyped argument ends the program without building the
    // figure.
    if (!zelbench::Initialize(argc, argv))
        return 1;
    WriteFiles();
    zelbench::RecordingReporter reporter;
    zelbench::RunAll(reporter);
    for (const auto& [unique, path] : g_files)
        std::remove(path.c_str());
    const double unique = reporter.Seconds("BM_ContentFileRead/1");
    const double shared = reporter.Seconds("BM_ContentFileRead/0");
    // A time is 0 when its benchmark was filtered out or failed; the check then drops the summary
    // and avoids dividing by zero.
    if (unique > 0 && shared > 0) {
        std::cout << "content file read (100k elements): unique values " << unique * 1e3 << " ms, shared values "
                  << shared * 1e3 << " ms\n";
        // The ratio is above 1 when unique values cost more: 0.3 s against 0.2 s prints 1.5.
        std::cout << "summary: content read with unique symbols per element / with shared symbols (100k elements): "
                  << unique / shared << "\n";
    }
    return 0;
}
