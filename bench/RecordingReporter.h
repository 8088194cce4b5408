// A console reporter that also keeps, per benchmark and arguments ("BM_Name/100000", or "BM_Name/"
// for a benchmark without arguments), the fastest real time per iteration of its runs, in
// seconds, for the summary lines. Every benchmark program reports through it, so that their
// summary lines are taken the same way.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zelbench {

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // The console output options: OO_Tabular shows user counters in columns.
    explicit RecordingReporter(OutputOptions options = OO_Defaults) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations <= 0)
                continue;
            const double perIteration = run.real_accumulated_time / static_cast<double>(run.iterations);
            const std::string key = run.run_name.function_name + "/" + run.run_name.args;
            const auto found = m_seconds.find(key);
            if (found == m_seconds.end() || perIteration < found->second)
                m_seconds[key] = perIteration;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The fastest time per iteration of that benchmark, or 0 when it did not run.
    double Seconds(const std::string& key) const
    {
        const auto found = m_seconds.find(key);
        return found == m_seconds.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> m_seconds;
};

// Takes Google Benchmark's own arguments out of argv; false after naming one it does not know.
inline bool Initialize(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    return !benchmark::ReportUnrecognizedArguments(argc, argv);
}

// Runs the benchmarks that the arguments chose, reporting through reporter, and ends the library.
inline void RunAll(RecordingReporter& reporter)
{
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

} // namespace zelbench
