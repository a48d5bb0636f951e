#include "AppDelegate.h"
#include "Infrastructures/Logger.h"
#include "RunBenchmarks.h"
#include "TestEnvironment.h"

#include <QApplication>

// Benchmarks of windows: a widget application on the offscreen platform, with
// every per-user location in a temporary folder and the log switched off as
// at launch.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareTestEnvironment();
    AppDelegate::prepareBeforeApplication();
    QApplication app(argc, argv);
    // As the application runs: no log records.
    Logger::Setup setup;
    setup.threshold = Logger::Level::off;
    appLog().setup(setup);
    return runBenchmarks(argc, argv);
}
