// Peak memory of the fig2d tool as a whole process, against the size of the file it works on:
// reading the 1M-element sample figure; reading a nesting of nodes at the depth limit (and one
// past it, refused); one polyline of 2M points read, drawn as a PNG and hidden in a document.
// Each run is a process of its own; main() prints its peak resident memory against the file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the tool with the arguments, its output thrown away; answers its exit status (-1 when it
// did not end normally) and its peak resident memory in bytes.
int RunTool(const std::vector<std::string>& args, long long& peakBytes)
{
    // The child's stdio buffers are copies of these: flushed, nothing is written twice.
    std::cout.flush();
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        std::vector<char*> argv{const_cast<char*>(ZEL_FIG2D)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(ZEL_FIG2D, argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status))
        return -1;
    peakBytes = static_cast<long long>(usage.ru_maxrss) * 1024; // kilobytes on Linux
    return WEXITSTATUS(status);
}

constexpr long long kDepthLimit = 4'000'000; // the reader's default nesting limit
constexpr long long kPolylinePoints = 2'000'000;

// Figure content whose top node holds nodes of empty names nested to the given depth (the top
// node is depth 1): a figure reader skips them all.
void WriteNesting(const std::string& path, long long depth)
{
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<content version=\"1\">\n<n k=\"populated_content\">\n";
    for (long long i = 1; i < depth; ++i)
        out << "<n k=\"\">\n";
    for (long long i = 0; i < depth; ++i)
        out << "</n>\n";
    out << "</content>\n";
}

// Figure content of the current layout whose root holds one polyline (element id 2) of
// kPolylinePoints points on a grid of 1000 columns, drawn from one model edge (so that its
// identity names that edge once per segment, as hidden-line removal's lines do).
void WritePolylineContent(std::ostream& out)
{
    out << "<n k=\"populated_content\">\n<i32 k=\"content_version\" v=\"1\"/>\n<n k=\"root\">\n<n k=\"polyline\">\n"
           "<pl k=\"points\" v=\"";
    for (long long i = 0; i < kPolylinePoints; ++i)
        out << (i == 0 ? "" : " ") << i % 1000 << ' ' << i / 1000;
    out << "\"/>\n<n k=\"geom_source_data_entry\">\n<u32 k=\"geom_data_type\" v=\"1\"/>\n"
           "<s k=\"geom_data_id\" v=\"edge-1\"/>\n</n>\n<u32 k=\"element_id\" v=\"2\"/>\n<u64 k=\"layers_mask\" v=\"1\"/>\n</n>\n"
           "<u32 k=\"element_id\" v=\"1\"/>\n</n>\n</n>\n";
}

void WritePolyline(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<content version=\"1\">\n";
    WritePolylineContent(out);
    out << "</content>\n";
}

// A stored document of one record: the population holding the polyline content.
void WritePolylineDocument(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<content version=\"1\">\n<n k=\"figure_document\">\n"
           "<n k=\"delta\">\n<s k=\"delta2d_type\" v=\"PopulateDocumentDelta\"/>\n<b k=\"use_current_view\" v=\"0\"/>\n";
    WritePolylineContent(out);
    out << "</n>\n</n>\n</content>\n";
}

struct Measure {
    const char* what;          // the summary's words, e.g. "fig2d content read"
    const char* input;         // what the input is, e.g. "4M-deep nesting"
    std::string file;          // the file measured against
    std::vector<std::string> args;
    int expected_status;       // 0, or 1 for an input refused
};

} // namespace

int main()
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zel_tool_memory_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto in = [&](const char* name) { return (folder / name).string(); };
    long long writePeak = 0;
    if (RunTool({"content", "write-sample", "--elements", "1000000", "-o", in("figure.fig")}, writePeak) != 0) {
        std::cerr << "tool_memory: fig2d content write-sample failed\n";
        std::filesystem::remove_all(folder);
        return 1;
    }
    WriteNesting(in("deep.fig"), kDepthLimit);
    WriteNesting(in("too-deep.fig"), kDepthLimit + 1);
    WritePolyline(in("polyline.fig"));
    WritePolylineDocument(in("polyline.fig2d"));

    const Measure measures[] = {
        {"fig2d content read", "1M elements", in("figure.fig"), {"content", "read", in("figure.fig")}, 0},
        {"fig2d content read", "4M-deep nesting", in("deep.fig"), {"content", "read", in("deep.fig")}, 0},
        {"fig2d content read", "4M+1-deep nesting, refused", in("too-deep.fig"),
         {"content", "read", in("too-deep.fig")}, 1},
        {"fig2d content read", "one polyline of 2M points", in("polyline.fig"),
         {"content", "read", in("polyline.fig")}, 0},
        {"fig2d render PNG", "one polyline of 2M points", in("polyline.fig"),
         {"render", in("polyline.fig"), "-o", in("polyline.png")}, 0},
        {"fig2d document edit --hide", "one polyline of 2M points", in("polyline.fig2d"),
         {"document", "edit", in("polyline.fig2d"), "--hide", "2", "-o", in("hidden.fig2d")}, 0},
    };
    std::vector<std::string> summaries;
    int failed = 0;
    for (const Measure& m : measures) {
        const auto fileBytes = static_cast<long long>(std::filesystem::file_size(m.file));
        long long peak = 0;
        const int status = RunTool(m.args, peak);
        if (status != m.expected_status) {
            std::cerr << "tool_memory: " << m.what << " (" << m.input << ") exited with " << status << ", not "
                      << m.expected_status << "\n";
            failed = 1;
            continue;
        }
        std::cout << m.what << " (" << m.input << "): file " << fileBytes << " bytes, peak resident " << peak
                  << " bytes\n";
        std::ostringstream line;
        line << "summary: " << m.what << " peak memory / file bytes (" << m.input
             << "): " << static_cast<double>(peak) / static_cast<double>(fileBytes);
        summaries.push_back(line.str());
    }
    std::filesystem::remove_all(folder);
    for (const std::string& line : summaries)
        std::cout << line << "\n";
    return failed;
}
