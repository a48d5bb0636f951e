#!/usr/bin/env bash
# Runs every benchmark program once on a small size (MIVOLTA_BENCH_SMOKE=1:
# one iteration, no repetitions), so that a benchmark which no longer builds,
# waits in vain or delivers the wrong count fails here. Window benchmarks
# run on the offscreen platform. The figures stay in the output; nothing is
# compared with a goal. Builds nothing: tools/build.sh has done that.
#   MIVOLTA_BENCH_TIMEOUT  seconds one program may take (default: 120)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIVOLTA_BUILD_DIR:-$root/build}"
timeout_seconds="${MIVOLTA_BENCH_TIMEOUT:-120}"

mapfile -t programs < <(cd "$root/benchmarks" && ls -- *_bench.cpp | sed 's/\.cpp$//')
[ ${#programs[@]} -gt 0 ] || { echo "bench-smoke: no benchmarks" >&2; exit 1; }

export MIVOLTA_BENCH_SMOKE=1
export QT_QPA_PLATFORM=offscreen
started=$SECONDS
failed=0
for program in "${programs[@]}"; do
    binary="$build/benchmarks/$program"
    if [ ! -x "$binary" ]; then
        echo "bench-smoke: $program was not built ($binary)" >&2
        failed=1
        continue
    fi
    echo "bench-smoke: $program"
    program_started=$SECONDS
    if ! timeout --kill-after=10 "$timeout_seconds" "$binary" --benchmark_repetitions=1; then
        echo "bench-smoke: $program failed" >&2
        failed=1
    fi
    echo "bench-smoke: $program took $((SECONDS - program_started)) s"
done
if [ "$failed" != 0 ]; then
    echo "bench-smoke: failed" >&2
    exit 1
fi
echo "bench-smoke: all ${#programs[@]} benchmark program(s) passed in $((SECONDS - started)) s"
