#pragma once

#include "ErrorCountingReporter.h"

#include <benchmark/benchmark.h>
#include <iostream>

// The common tail of every benchmark program, once its application object
// exists: run what the command line selects. A run that ended with
// SkipWithError makes the program fail, so CI's short run catches it.
inline int runBenchmarks(int &argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ErrorCountingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.failedRuns() > 0) {
        std::cerr << reporter.failedRuns() << " benchmark run(s) failed" << std::endl;
        return 1;
    }
    return 0;
}
