// Peak memory of the fig2d tool reading figure content, as a whole process: the tool writes the
// 1M-element sample figure, then reads it into a new scene in a process of its own; main() prints
// the reading process's peak resident memory against the file's size.
#include <cstdio>
#include <filesystem>
#include <iostream>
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
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        std::vector<char*> argv{const_cast<char*>(ZEL_FIG2D)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        std::freopen("/dev/null", "w", stdout);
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

} // namespace

int main()
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zel_tool_memory_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "figure.fig").string();
    long long writePeak = 0;
    if (RunTool({"content", "write-sample", "--elements", "1000000", "-o", path}, writePeak) != 0) {
        std::cerr << "tool_memory: fig2d content write-sample failed\n";
        std::filesystem::remove_all(folder);
        return 1;
    }
    const auto fileBytes = static_cast<long long>(std::filesystem::file_size(path));
    long long readPeak = 0;
    const int status = RunTool({"content", "read", path}, readPeak);
    std::filesystem::remove_all(folder);
    if (status != 0) {
        std::cerr << "tool_memory: fig2d content read failed\n";
        return 1;
    }
    std::cout << "fig2d content read (1M elements): file " << fileBytes << " bytes, peak resident " << readPeak
              << " bytes\n";
    std::cout << "summary: fig2d content read peak memory / file bytes (1M elements): "
              << static_cast<double>(readPeak) / static_cast<double>(fileBytes) << "\n";
    return 0;
}
