// Child processes: what their work says comes back, how they end is told, and the processor time
// counted for one includes the workers it starts, while they run.
#include "host/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using zelhost::ChildOutcome;
using zelhost::ChildProcess;
using zelhost::ChildResult;

// Keeps a processor busy for the given seconds of its own time.
void Spin(double seconds)
{
    const std::clock_t until = std::clock() + static_cast<std::clock_t>(seconds * CLOCKS_PER_SEC);
    volatile unsigned long sink = 0;
    while (std::clock() < until)
        sink = sink + 1;
}

TEST(ChildProcess, OutcomesAreToldAsTheyHappen)
{
    struct Case {
        const char* name;
        bool (*work)(std::string&);
        ChildOutcome outcome;
        const char* output;
    };
    const Case cases[] = {
        {"succeeds", [](std::string& out) { out = "done"; return true; }, ChildOutcome::Succeeded, "done"},
        {"fails", [](std::string& out) { out = "why"; return false; }, ChildOutcome::Failed, "why"},
        {"throws", [](std::string&) -> bool { throw 1; }, ChildOutcome::Failed, ""},
        {"crashes", [](std::string&) -> bool { std::raise(SIGSEGV); return true; }, ChildOutcome::Crashed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = zelhost::RunInChild(c.work, 30);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.output, c.output);
    }
    const ChildResult slow = zelhost::RunInChild([](std::string&) { ::sleep(30); return true; }, 0.2);
    EXPECT_EQ(slow.outcome, ChildOutcome::TimedOut);
}

// The race between two removals compares their processor time while they run; a removal that
// does its work in workers of its own must not look idle.
TEST(ChildProcess, ProcessorTimeCountsWorkersStillRunning)
{
    ChildProcess child;
    ASSERT_TRUE(child.Start([](std::string&) {
        const pid_t worker = ::fork();
        if (worker == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL); // not left spinning once the test is done
            Spin(6);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(worker, &status, 0);
        return true;
    }));
    // Long before the worker ends (and is waited for, which would count it anyway).
    double seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (seen < 0.2 && std::chrono::steady_clock::now() < deadline) {
        child.Wait(20);
        seen = child.CpuSeconds();
    }
    EXPECT_GE(seen, 0.2) << "the worker's processor time was not counted while it ran";
    EXPECT_EQ(child.Finish().outcome, ChildOutcome::TimedOut);
}

} // namespace
