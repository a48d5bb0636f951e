#include <QCoreApplication>
#include <benchmark/benchmark.h>

// Benchmarks that drive the event loop (loopback servers, timers) need an
// application object; the rest simply ignore it.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
