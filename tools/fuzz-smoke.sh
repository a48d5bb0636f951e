#!/usr/bin/env bash
# Builds the libFuzzer targets in their own clang build directory (incrementally)
# and runs them for about a minute in all. Any crash, leak or sanitizer report
# fails the run. Installs nothing: tools/install-deps.sh has done that.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIVOLTA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
total_seconds="${MIVOLTA_FUZZ_SECONDS:-60}"

if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DMIVOLTA_BUILD_FUZZERS=ON -DMIVOLTA_BUILD_UI=OFF -DMIVOLTA_BUILD_TESTS=OFF \
        -DMIVOLTA_BUILD_BENCHMARKS=OFF
fi

mapfile -t targets < <(cd "$root/fuzz" && ls -- *_fuzz.cpp | sed 's/\.cpp$//')
[ ${#targets[@]} -gt 0 ] || { echo "fuzz-smoke: no fuzz targets" >&2; exit 1; }
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

seconds=$(( total_seconds / ${#targets[@]} ))
[ "$seconds" -ge 1 ] || seconds=1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target/"
    mkdir -p "$corpus" "$artifacts"
    seeds=()
    [ -d "$root/fuzz/corpus/$target" ] && seeds=("$root/fuzz/corpus/$target")
    echo "fuzz-smoke: $target for ${seconds}s"
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
            -artifact_prefix="$artifacts" "$corpus" "${seeds[@]}" > "$build/$target.log" 2>&1; then
        tail -60 "$build/$target.log"
        echo "fuzz-smoke: $target failed (log $build/$target.log, inputs in $artifacts)" >&2
        exit 1
    fi
    grep -E '^stat::number_of_executed_units|^Done' "$build/$target.log" || true
done
echo "fuzz-smoke: all ${#targets[@]} target(s) passed"
