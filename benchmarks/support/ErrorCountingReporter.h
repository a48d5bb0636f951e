#pragma once

#include <benchmark/benchmark.h>

// The display reporter the command line chose (--benchmark_format), which
// also counts the runs that ended with SkipWithError, so that a benchmark
// which waited in vain or delivered the wrong count fails its program.
class ErrorCountingReporter : public benchmark::BenchmarkReporter
{
public:
    ErrorCountingReporter();

    bool ReportContext(const Context &context) override;
    void ReportRuns(const std::vector<Run> &runs) override;
    void Finalize() override;

    int failedRuns() const { return m_failedRuns; }

private:
    // Owned by the library.
    benchmark::BenchmarkReporter *m_display;
    int m_failedRuns = 0;
};
