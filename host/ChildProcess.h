// ChildProcess: runs work that may crash or never end (Open CASCADE's readers and hidden-line
// removal on hostile or awkward models) in a forked child under a time limit, and hands back
// the bytes the work produced.
#pragma once

#include <functional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace zelhost {

enum class ChildOutcome {
    Succeeded, // the work answered true; output holds what it wrote
    Failed,    // the work answered false (or threw); output holds what it wrote
    Crashed,   // the child died of a signal (signal says which)
    TimedOut,  // the child ran past the time limit and was killed
    NoChild,   // no child could be started (no pipe, no fork): the work did not run
};

struct ChildResult {
    ChildOutcome outcome = ChildOutcome::NoChild;
    int signal = 0;
    int error = 0; // the errno of a child that could not be started
    double cpu_seconds = 0; // the processor time the child used, once it was waited for
    std::string output;
};

// The descriptors a program started by ChildProcess::StartProgram reads its input from and
// writes its output to.
constexpr int kChildInputFd = 3;
constexpr int kChildOutputFd = 4;

// Ends a child (forked, or a program ChildProcess::StartProgram started) after writing what its
// work said to fd: with status 0 when the work succeeded, 3 when it failed and 4 when what it
// said could not be written; with _exit, so that nothing of the parent's runs twice.
[[noreturn]] void LeaveChild(int fd, const std::string& said, bool succeeded);

// One child process running work(output), with its standard output and error discarded; what
// the work wrote comes back through a pipe, so it may be large. The child leaves with _exit, so
// that nothing of this process (buffers, exit handlers, the leak checker) runs twice. A child
// still running when its object goes is killed.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the child; false (Result then says NoChild and why) when none could be started.
    bool Start(const std::function<bool(std::string& output)>& work);
    // Starts a new program instead of a fork, for a process whose other threads may hold locks
    // (the allocator's, a stream's) that a forked child would wait for forever. The program
    // reads input from descriptor 3 (a file, read from its start) and writes what it produces to
    // descriptor 4; it ends with status 0 when its work succeeded, and its standard input,
    // output and error are /dev/null. argv[0] is the program's path.
    bool StartProgram(const std::vector<std::string>& argv, const std::string& input);
    // Reads what the child wrote, waiting at most milliseconds for it; true once the child has
    // closed its end (it has finished or died).
    bool Wait(int milliseconds);
    bool Running() const { return m_child > 0 && m_channel >= 0; }
    // The processor time the child has used so far, with that of the processes it started (its
    // workers, running or done; 0 when that cannot be read): unlike the time it has taken, the
    // same for the same work whatever else the machine runs.
    double CpuSeconds() const;
    // Kills the child if it still runs and answers how it ended (TimedOut when killed here).
    ChildResult Finish();

private:
    pid_t m_child = -1;
    int m_channel = -1;
    ChildResult m_result;
};

// Runs work in a child and waits at most seconds for it; a child past the limit is killed.
ChildResult RunInChild(const std::function<bool(std::string& output)>& work, double seconds);

// "2.5 s": a number of seconds for messages.
std::string FormatSeconds(double seconds);

} // namespace zelhost
