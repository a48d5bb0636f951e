#pragma once

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>

// CI runs every benchmark once on a small size (MIVOLTA_BENCH_SMOKE=1), so
// that one which no longer works fails there in seconds; without the
// variable the full sizes and repetitions give the figures. Read while the
// benchmarks register, before main.
namespace BenchSize {

inline bool isSmoke()
{
    const char *value = std::getenv("MIVOLTA_BENCH_SMOKE");
    return value && *value && std::strcmp(value, "0") != 0;
}

// `full` for the figures, `smoke` for CI's single run.
template <typename T>
T pick(T full, T smoke)
{
    return isSmoke() ? smoke : full;
}

// For Apply(): a single iteration in CI's run, whatever the benchmark asks for.
inline void onceWhenSmoke(benchmark::internal::Benchmark *benchmark)
{
    if (isSmoke())
        benchmark->Iterations(1);
}

} // namespace BenchSize
