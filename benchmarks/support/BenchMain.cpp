#include "RunBenchmarks.h"

#include <QCoreApplication>

// Benchmarks that drive the event loop (loopback servers, timers) need an
// application object; the rest simply ignore it.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
