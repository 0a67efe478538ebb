#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// Prints as the console reporter does and keeps each run's real time, so a
// bench can print ratios against its baseline at the end.
class TimingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (!run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The time of a run by name, with or without the "/real_time" suffix; -1 when missing.
    double time(const std::string& name) const
    {
        for (const std::string& n : {name + "/real_time", name}) {
            const auto it = times.find(n);
            if (it != times.end())
                return it->second;
        }
        return -1.0;
    }

    std::map<std::string, double> times;
};
