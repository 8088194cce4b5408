// FastestReporter: prints Google Benchmark's table as usual and keeps, per benchmark and
// arguments ("BM_ContentRead/10000/1"), the fastest real time per iteration of its repetitions,
// in seconds, for the summary lines a benchmark program prints after its runs.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class FastestReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations <= 0)
                continue;
            const double perIteration = run.real_accumulated_time / static_cast<double>(run.iterations);
            const std::string key = run.run_name.function_name + "/" + run.run_name.args;
            const auto found = seconds.find(key);
            if (found == seconds.end() || perIteration < found->second)
                seconds[key] = perIteration;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The fastest seconds per iteration of the benchmark and arguments, or 0 when it did not run.
    double Seconds(const std::string& key) const
    {
        const auto found = seconds.find(key);
        return found == seconds.end() ? 0.0 : found->second;
    }

    std::map<std::string, double> seconds;
};
