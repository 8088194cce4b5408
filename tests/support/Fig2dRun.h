// Runs the built fig2d tool for tests and collects its exit status and output.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace zeltest {

struct ToolRun {
    int status = -1;
    std::string output; // stdout and stderr together
};

// The text in single quotes, for a shell command line.
inline std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Runs "fig2d ARGUMENTS" through the shell, after the shell words of prefix when given (a
// "ulimit" and ";", or a program that runs fig2d as another user); status is -1 when it did not
// exit normally.
inline ToolRun Fig2d(const std::string& arguments, const std::string& prefix = "")
{
    const std::string command = prefix + Quoted(ZEL_BINARY_DIR "/tools/fig2d") + " " + arguments + " 2>&1";
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, got);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace zeltest
