// Speed and memory of content files: saving and loading a figure-like tree of over a million
// properties, against expat parsing the same file with empty handlers.
#include <zelservices/platform/storage/ContentFile.h>

#include "bench/RecordingReporter.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <malloc.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace zelk;

namespace {

// Generates a fixed pseudo-random tree, writes it to a temporary file from a child process, then
// loads that file once to measure heap growth and many times to measure speed. main() fills
// g_path, g_file_bytes and g_tree before the benchmarks run, and they read those globals without
// checking them. The loaded tree must equal a freshly built one before anything is timed, so both
// calls of BuildFigure need this same property count. The closing ratios set load time against
// bare parsing and heap bytes against file bytes.
constexpr std::size_t kProperties = 1'050'000;

// Builds a tree shaped like stored figure content: a root of elements, each a handful of
// coordinates, ids, masks, flags, names and point lists, some with settings and source nodes.
SmartPtr<SerializedContentElement> BuildFigure(std::size_t properties)
{
    // The fixed seed makes two calls with the same count produce equal trees, which main() relies
    // on when it compares the loaded tree with a new one. Adding, removing or reordering a draw
    // changes every later value.
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> coordinate(-500.0, 500.0);
    auto point = [&] { return DPoint2D(coordinate(random), coordinate(random)); };
    // Half the coordinates are round numbers, as drawn on a grid; the others carry every digit.
    auto rounded = [&] { return DPoint2D(std::round(coordinate(random) * 4) / 4, std::round(coordinate(random) * 4) / 4); };
    std::vector<Symbol> id_paths;
    // 2000 paths, 40 to a folder: i = 85 gives "/asm/2/part_85". Symbol elements draw from this
    // pool, so the same paths recur through the file.
    for (int i = 0; i < 2000; ++i)
        id_paths.emplace_back("/asm/" + std::to_string(i / 40) + "/part_" + std::to_string(i));
    const SymbolList functions{"Magnifier", "Background"};

    auto top = SerializedContentElement::CreateTopElement("populated_content");
    top->AddProperty("content_version", std::uint32_t(1));
    SerializedContentElement* groups = top->StartContent("group");
    groups->AddProperty("group_id", std::uint32_t(1));
    SerializedContentElement* root = top->StartContent("root");
    // A running tally that ends the loop below, not an exact count: the "functions" lists, for
    // one, are left out of it.
    std::size_t count = 3;
    std::uint32_t element_id = 1;
    // Ends each element with its shared properties. The id is advanced between writing
    // "element_id" and computing the mask, so the mask and the setting test see the next id: the
    // first element gets id 1 and mask 1 << 2 = 4, and element 4 is the first to carry a setting.
    // The remainder by 64 keeps the shift within the 64-bit mask.
    auto trailer = [&](SerializedContentElement* e) {
        e->AddProperty("group_member_id", std::uint32_t(1));
        e->AddProperty("element_id", element_id++);
        e->AddProperty("layers_mask", std::uint64_t(1) << (element_id % 64));
        count += 3;
        if (element_id % 5 == 0) {
            SerializedContentElement* setting = e->StartContent("setting2d");
            setting->AddProperty("key", std::uint32_t(element_id % 17));
            setting->AddProperty("level", std::uint32_t(2));
            setting->AddProperty("value", coordinate(random) / 100);
            setting->AddProperty("inheritable", false);
            count += 4;
        }
    };
    // Whole elements are added, so the tally can pass the target by up to 12 (the largest element
    // counts 6 + 3 + 4 = 13). Twenty consecutive elements add 176, so 1,050,000 properties take
    // roughly 119,000 elements.
    while (count < properties) {
        // Ids start at 1 and rise by one in trailer(), so the kinds rotate: text, arc, symbol,
        // polyline. Each case must call trailer(), or the id stays put and the same kind repeats.
        switch (element_id % 4) {
        case 0: {
            SerializedContentElement* e = root->StartContent("polyline");
            PointList points(2 + random() % 10);
            for (DPoint2D& p : points)
                p = element_id % 2 ? point() : rounded();
            e->AddProperty("points", points);
            SerializedContentElement* source = e->StartContent("geom_source_data_entry");
            source->AddProperty("geom_data_type", std::uint32_t(3));
            // Unlike the notes and titles, which repeat, this string differs for every polyline,
            // so the symbol table grows with the figure.
            source->AddProperty("geom_data_id", Symbol("edge:" + std::to_string(element_id)));
            if (element_id % 8 == 0)
                e->AddProperty("functions", functions);
            count += 3;
            trailer(e);
            break;
        }
        case 1: {
            SerializedContentElement* e = root->StartContent("text");
            e->AddProperty("text_pos", rounded());
            e->AddProperty("text_str", Symbol("Note " + std::to_string(element_id % 3000)));
            e->AddProperty("text_halign", std::int32_t(element_id % 3));
            e->AddProperty("text_valign", std::int32_t(1));
            e->AddProperty("text_bbox_min", point());
            e->AddProperty("text_bbox_max", point());
            count += 6;
            trailer(e);
            break;
        }
        case 2: {
            SerializedContentElement* e = root->StartContent("arc");
            e->AddProperty("center", point());
            e->AddProperty("v1", DVec3(coordinate(random), coordinate(random), 0));
            e->AddProperty("v2", DVec3(coordinate(random), coordinate(random), 0));
            e->AddProperty("start", 0.0);
            e->AddProperty("end", coordinate(random) / 100);
            count += 5;
            trailer(e);
            break;
        }
        default: {
            SerializedContentElement* e = root->StartContent("symbol");
            e->AddProperty("position", rounded());
            e->AddProperty("anno_id_path", id_paths[random() % id_paths.size()]);
            e->AddProperty("title", Symbol("Detail " + std::to_string(element_id % 500)));
            e->AddProperty("description", Symbol());
            e->AddProperty("use_title", true);
            e->AddProperty("use_description", false);
            count += 6;
            trailer(e);
            break;
        }
        }
    }
    return top;
}

std::string g_path;
std::uint64_t g_file_bytes = 0;
SmartPtr<SerializedContentElement> g_tree;

// Meant to be read twice and subtracted: what stays allocated between the two calls is the
// difference, while memory already freed again drops out.
std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd; // small chunks plus blocks mapped on their own
}

void BM_LoadTree(benchmark::State& state)
{
    for (auto _ : state) {
        SmartPtr<SerializedContentElement> tree;
        if (!LoadContentFile(g_path, tree)) {
            state.SkipWithError("load failed");
            break;
        }
        tree.reset(); // dropping the tree is part of what a caller waits for
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_file_bytes));
}

void XMLCALL IgnoreStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL IgnoreEnd(void*, const XML_Char*) {}

// Expat alone, fed the way the loader feeds it.
void BM_RawParse(benchmark::State& state)
{
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetElementHandler(parser, &IgnoreStart, &IgnoreEnd);
        const int fd = ::open(g_path.c_str(), O_RDONLY);
        bool ok = fd >= 0;
        // A read of zero bytes is still passed on as the final buffer, so that expat reports a
        // document cut short, and the loop ends after it. A failed read clears ok before the
        // parser is called.
        while (ok) {
            constexpr int kChunk = 1 << 17;
            void* buffer = XML_GetBuffer(parser, kChunk);
            const ssize_t got = ::read(fd, buffer, kChunk);
            ok = got >= 0 && XML_ParseBuffer(parser, static_cast<int>(got), got == 0) != XML_STATUS_ERROR;
            if (got == 0)
                break;
        }
        if (fd >= 0)
            ::close(fd);
        XML_ParserFree(parser);
        if (!ok) {
            state.SkipWithError("raw parse failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_file_bytes));
}

void BM_SaveTree(benchmark::State& state)
{
    // A name of its own, because g_path is the input of the load and raw parse benchmarks and must
    // stay intact.
    const std::string path = g_path + ".save";
    for (auto _ : state) {
        if (!SaveContentFile(*g_tree, path)) {
            state.SkipWithError("save failed");
            break;
        }
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_file_bytes));
}

void BM_WriteText(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteContentText(*g_tree));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_file_bytes));
}

// MinTime adds a suffix to the reported name, hence the trailing slash in the names main() looks
// up.
BENCHMARK(BM_LoadTree)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SaveTree)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    g_path = (std::filesystem::temp_directory_path() / ("zel_tree_io_" + std::to_string(::getpid()) + ".xml")).string();

    // The tree is built and saved in a child, so that this process loads it with none of its
    // symbols interned yet and the memory measured below includes theirs.
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        const auto tree = BuildFigure(kProperties);
        // _exit leaves without running exit handlers or flushing stdio buffers copied from the
        // parent; the status carries the result of the save.
        _exit(SaveContentFile(*tree, g_path) ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "tree_io: building and saving the tree failed\n";
        return 1;
    }
    g_file_bytes = std::filesystem::file_size(g_path);

    const std::size_t before = HeapInUse();
    const ContentLoadResult result = LoadContentFile(g_path, g_tree);
    const std::size_t after = HeapInUse();
    if (!result) {
        std::cerr << "tree_io: " << g_path << ":" << result.line << ": " << result.description << "\n";
        return 1;
    }
    const double memory = static_cast<double>(after - before);
    // Compared after both heap readings, since building a second tree allocates and creates
    // symbols of its own. That tree is a temporary, freed before the benchmarks start.
    if (!g_tree->IsSameContent(*BuildFigure(kProperties))) {
        std::cerr << "tree_io: the loaded tree differs from the saved one\n";
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    zelbench::RecordingReporter reporter;
    zelbench::RunAll(reporter);
    // Removed once the benchmarks are done, as two of them open the file in every iteration.
    std::remove(g_path.c_str());

    const double load = reporter.Seconds("BM_LoadTree/");
    const double raw = reporter.Seconds("BM_RawParse/");
    std::cout << "tree_io: " << kProperties << " properties, file " << g_file_bytes << " bytes, tree "
              << static_cast<std::size_t>(memory) << " bytes in memory\n";
    // A benchmark filter can leave the load out, and then there is no speed to print. Megabytes
    // are 10^6 bytes: 50,000,000 bytes in 0.25 s print as 200 MB/s.
    if (load > 0)
        std::cout << "tree_io: load " << g_file_bytes / load / 1e6 << " MB/s, raw parse " << g_file_bytes / raw / 1e6
                  << " MB/s\n";
    std::cout << "summary: tree load / raw parse: " << (raw > 0 ? load / raw : 0) << "\n";
    std::cout << "summary: tree bytes in memory / file bytes: " << memory / static_cast<double>(g_file_bytes) << "\n";
    return 0;
}
