// Writing a picture: the SVG of a sample figure of 100k elements written from its render
// information to a file (the draw list collected beforehand; the file in the temporary folder),
// against building that render information (every element's, dropped again, as the visitors
// benchmark does). main() prints their ratio, the cost of the SVG over what it is written from.
#include "bench/RecordingReporter.h"
#include "bench/SampleFigures.h"
#include "tools/render/FigureRenderer.h"
#include "tools/render/SvgWriter.h"

#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/visitors/GenerateRenderInfo2D.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace {

using namespace zelk;
using namespace zelk::illustration2d;

constexpr std::int64_t kElements = 100'000;

using Figure = zelbench::SampleFigure;

Figure& SampleFigure() { return zelbench::SampleFigureOf(kElements); }

void BM_RenderInfoOfPicture(benchmark::State& state)
{
    Figure& figure = SampleFigure();
    const SmartPtr<BaseKernelFactory> factory = Kernel2D::GetSingleton()->GetKernelFactory();
    for (auto _ : state) {
        zelservices::GenerateRenderInfo2D generate(factory);
        figure.scene->Accept(generate);
        for (const SmartPtr<Element2D>& element : figure.elements)
            element->SetRenderInfo(nullptr);
    }
    state.counters["elements"] = static_cast<double>(figure.elements.size());
}

void BM_SvgWrite(benchmark::State& state)
{
    Figure& figure = SampleFigure();
    const zelrender::DrawList list = zelrender::CollectDrawList(figure.scene);
    const zelrender::PictureFrame frame = zelrender::FrameFor(list, 1200);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zel-bench-" + std::to_string(::getpid()) + ".svg")).string();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string svg = zelrender::SvgText(list, frame);
        std::string error;
        if (!zelrender::WritePictureFile(path, svg, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        bytes = svg.size();
    }
    std::filesystem::remove(path);
    state.counters["pieces"] = static_cast<double>(list.pieces.size());
    state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_RenderInfoOfPicture)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SvgWrite)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!zelbench::Initialize(argc, argv))
        return 1;
    zelbench::RecordingReporter reporter;
    zelbench::RunAll(reporter);
    const double info = reporter.Seconds("BM_RenderInfoOfPicture/");
    const double svg = reporter.Seconds("BM_SvgWrite/");
    if (info <= 0 || svg <= 0) {
        std::cout << "summary: SVG write / render info not computed (both must run)\n";
        return 0;
    }
    std::cout << "render info " << info * 1e3 << " ms, SVG write " << svg * 1e3 << " ms\n";
    std::cout << "summary: SVG write / render info (100k elements): " << svg / info << "\n";
    return 0;
}
