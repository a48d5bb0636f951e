#include "Infrastructures/Logger.h"
#include "Managers/HandleNameManager/HandleNameManager.h"
#include "support/BenchSize.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// The sizes named; CI's single run takes small ones.
const int writeCount = BenchSize::pick(10000, 200);
const int lookUpCount = BenchSize::pick(1000000, 10000);

// Records are dropped before they are built, as in the shipped program.
const bool silenced = [] {
    appLog().setup(Logger::Setup{});
    return true;
}();

void BM_10kHandleNameWrites(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        HandleNameManager store(dir.filePath(QStringLiteral("HandleNames")));
        state.ResumeTiming();
        for (int i = 0; i < writeCount; ++i)
            store.setHandleName(QStringLiteral("name%1").arg(i), QString::number(1000000 + i), QStringLiteral("co1"));
        // Until they are in the file: the calls above only queue them.
        store.waitForPendingWrites();
    }
}
BENCHMARK(BM_10kHandleNameWrites)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_1MCachedLookUps(benchmark::State &state)
{
    QTemporaryDir dir;
    HandleNameManager store(dir.filePath(QStringLiteral("HandleNames")));
    QStringList users;
    for (int i = 0; i < 1000; ++i) {
        users << QString::number(1000000 + i);
        if (i % 2 == 0)
            store.setHandleName(QStringLiteral("name%1").arg(i), users.last(), QStringLiteral("co1"));
        else
            store.handleName(users.last(), QStringLiteral("co1")); // caches the absence
    }
    const QString community = QStringLiteral("co1");
    for (auto _ : state) {
        for (int i = 0; i < lookUpCount; ++i)
            benchmark::DoNotOptimize(store.handleName(users[i % 1000], community));
    }
}
BENCHMARK(BM_1MCachedLookUps)->Unit(benchmark::kMillisecond)->Apply(BenchSize::onceWhenSmoke);

} // namespace
