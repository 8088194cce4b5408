// The browser editor's answer to an edit: the packaged Motor-c assembly (17 solids, iso view,
// exact hidden-line removal) populated by fig2d into a document that `fig2d serve` serves on
// loopback; a hide of one part is posted as the page posts it, and the time runs until the
// answer holding the changed part's picture is read and parsed (the request, the hide through
// the operation handler on the server's kernel thread, the picture of what changed, JSON,
// HTTP). Set against building the render information of the same figure's every element (the
// document read in this process; the information dropped again after each build). main()
// prints their ratio.
#include "bench/RecordingReporter.h"
#include "host/OcctPopulator.h"

#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>
#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/visitors/GenerateRenderInfo2D.h>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace zelk;
using namespace zelk::illustration2d;
namespace fs = std::filesystem;

constexpr const char* kMotor = "/usr/share/opencascade/data/occ/Motor-c.brep";

// The document fig2d makes of Motor-c, in a folder of its own removed at exit.
const std::string& Document()
{
    static const fs::path folder = fs::temp_directory_path() / ("zel-bench-serve-" + std::to_string(::getpid()));
    static const std::string path = [] {
        fs::create_directories(folder);
        const std::string document = (folder / "motor.fig").string();
        const std::string command = std::string(ZEL_FIG2D) + " populate " + kMotor + " -o " + document + " >/dev/null";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "cannot populate %s\n", kMotor);
        std::atexit([] { fs::remove_all(folder); });
        return document;
    }();
    return path;
}

void BM_RenderInfoOfMotor(benchmark::State& state)
{
    ScopedKernel kernel;
    const SmartPtr<zelhost::OcctPopulator> populator =
        MakeSmart<zelhost::OcctPopulator>(std::string(), zelhost::PopulateOptions());
    zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(populator);
    const SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    const SmartPtr<zelservices::illustration2d::Delta2DSerializedContentVisitor> reader =
        MakeSmart<zelservices::illustration2d::Delta2DSerializedContentVisitor>(zelservices::DeltaFactory::GetSingleton());
    const SmartPtr<AsyncEvent> loaded = MakeSmart<AsyncEvent>();
    if (!scene->GetDocument2D()->LoadDeltas(Document(), *reader, loaded.get())) {
        state.SkipWithError("the document does not load");
        return;
    }
    kernel->RunPending();
    std::vector<SmartPtr<Element2D>> elements;
    GatherElementsVisitor gather(elements, 0);
    scene->GetDocument2D()->GetTree()->Accept(gather);
    const SmartPtr<BaseKernelFactory> factory = Kernel2D::GetSingleton()->GetKernelFactory();
    for (auto _ : state) {
        zelservices::GenerateRenderInfo2D generate(factory);
        scene->Accept(generate);
        for (const SmartPtr<Element2D>& element : elements)
            element->SetRenderInfo(nullptr);
    }
    zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(nullptr);
    state.counters["elements"] = static_cast<double>(elements.size());
}

// fig2d serve on the document, on a free loopback port, stopped when the benchmark ends.
class Served {
public:
    Served()
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(ZEL_FIG2D, ZEL_FIG2D, "serve", Document().c_str(), "--port", "0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        // The pipe stays open: the server writes its last line when it stops.
        m_out = out[0];
        std::smatch found;
        if (std::regex_search(line, found, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))"))) {
            m_port = std::stoi(found[1]);
            m_token = found[2];
        }
    }
    ~Served()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }
    int Port() const { return m_port; }
    const std::string& Token() const { return m_token; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_port = 0;
    std::string m_token;
};

void BM_ServedHide(benchmark::State& state)
{
    Served served;
    if (served.Port() == 0) {
        state.SkipWithError("fig2d serve did not start");
        return;
    }
    httplib::Client client("127.0.0.1", served.Port());
    client.set_tcp_nodelay(true);
    client.set_keep_alive(true);
    const httplib::Headers headers{{"X-Fig2d-Token", served.Token()}};
    auto post = [&](const nlohmann::json& body, nlohmann::json& answer) {
        auto result = client.Post("/api/edit", headers, body.dump(), "application/json");
        if (!result || result->status != 200)
            return false;
        answer = nlohmann::json::parse(result->body);
        return true;
    };
    auto first = client.Get("/api/state?since=0", headers);
    if (!first || first->status != 200) {
        state.SkipWithError("no state from fig2d serve");
        return;
    }
    const nlohmann::json start = nlohmann::json::parse(first->body);
    // The housing, the part with the most lines.
    const unsigned part = start["parts"][1]["eid"];
    std::uint64_t revision = start["revision"];
    std::size_t bytes = 0;
    for (auto _ : state) {
        nlohmann::json answer;
        const auto began = std::chrono::steady_clock::now();
        if (!post({{"op", "hide"}, {"ids", {part}}, {"since", revision}}, answer)) {
            state.SkipWithError("the hide was refused");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        bytes = answer["svg"].get<std::string>().size();
        revision = answer["revision"];
        // Shown again for the next hide (not timed).
        if (!post({{"op", "show"}, {"ids", {part}}, {"since", revision}}, answer)) {
            state.SkipWithError("the show was refused");
            break;
        }
        revision = answer["revision"];
    }
    state.counters["picture bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_RenderInfoOfMotor)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServedHide)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    if (!fs::exists(kMotor)) {
        std::cout << "summary: served hide and redraw / render info (Motor-c): not measured (" << kMotor
                  << " is missing; Debian package occt-misc)\n";
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    zelbench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double info = reporter.Seconds("BM_RenderInfoOfMotor/");
    const double served = reporter.Seconds("BM_ServedHide/");
    if (info <= 0 || served <= 0) {
        std::cout << "summary: served hide and redraw / render info (Motor-c): not computed (both must run)\n";
        return 0;
    }
    std::cout << "render info " << info * 1e3 << " ms, served hide " << served * 1e3 << " ms\n";
    std::cout << "summary: served hide and redraw / render info (Motor-c): " << served / info << "\n";
    return 0;
}
