// The console table, then each of our figures against its baseline of the same run.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace bench_support {

struct RatioPair {
    std::string ours;
    std::string baseline;
    size_t bytes; // the document's size, for the line
};

class CRatioReporter : public benchmark::ConsoleReporter {
public:
    explicit CRatioReporter(std::vector<RatioPair> pairs, std::function<void()> after = {})
        : m_Pairs(std::move(pairs)), m_After(std::move(after))
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            m_Times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const RatioPair& pair : m_Pairs) {
            if (m_Times.count(pair.ours) == 0 || m_Times.count(pair.baseline) == 0 || m_Times[pair.baseline] <= 0)
                continue;
            char line[256];
            snprintf(line, sizeof line, "%s / %s = %.2f (document of %zu bytes)\n", pair.ours.c_str(),
                     pair.baseline.c_str(), m_Times[pair.ours] / m_Times[pair.baseline], pair.bytes);
            GetOutputStream() << line << std::flush;
        }
        if (m_After)
            m_After();
    }

private:
    std::vector<RatioPair> m_Pairs;
    std::function<void()> m_After;
    std::map<std::string, double> m_Times;
};

// Runs the benchmarks given on the command line through the reporter.
// The reporter's lines go to its output stream (the standard output unless set).
inline int RunWithRatios(int argc, char** argv, CRatioReporter& reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench_support
