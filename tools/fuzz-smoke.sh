#!/usr/bin/env bash
# Builds the libFuzzer targets in their own clang build directory (incrementally)
# and runs each one briefly: the stream framing for a minute, every other target
# for 20 seconds. Any crash, leak, time-out or sanitizer report fails the run
# and leaves the input that caused it under the build directory, whose path is
# printed. Installs nothing: tools/install-deps.sh has done that.
#   MIVOLTA_FUZZ_SECONDS  seconds for every target instead (quick local runs)
#   MIVOLTA_BUILD_JOBS    parallel compile jobs (default: all cores)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIVOLTA_FUZZ_BUILD_DIR:-$root/build-fuzz}"

seconds_for() {
    if [ -n "${MIVOLTA_FUZZ_SECONDS:-}" ]; then
        echo "$MIVOLTA_FUZZ_SECONDS"
    elif [ "$1" = StreamFrames_fuzz ]; then
        echo 60
    else
        echo 20
    fi
}

# Paths below the checkout are hashed relative to it, so a fresh clone (CI)
# reuses what another checkout compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
bash "$root/tools/configure.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="$(command -v clang)" -DCMAKE_CXX_COMPILER="$(command -v clang++)" \
    -DMIVOLTA_BUILD_FUZZERS=ON -DMIVOLTA_BUILD_UI=OFF -DMIVOLTA_BUILD_TESTS=OFF \
    -DMIVOLTA_BUILD_BENCHMARKS=OFF

mapfile -t targets < <(cd "$root/fuzz" && ls -- *_fuzz.cpp | sed 's/\.cpp$//')
[ ${#targets[@]} -gt 0 ] || { echo "fuzz-smoke: no fuzz targets" >&2; exit 1; }
bash "$root/tools/refresh-moc.sh" "$build"
cmake --build "$build" --parallel "${MIVOLTA_BUILD_JOBS:-$(nproc)}" --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in "${targets[@]}"; do
    seconds="$(seconds_for "$target")"
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target/"
    # Only this run's failing inputs, so the ones printed are the ones that failed now.
    rm -rf "$artifacts"
    mkdir -p "$corpus" "$artifacts"
    seeds=()
    [ -d "$root/fuzz/corpus/$target" ] && seeds=("$root/fuzz/corpus/$target")
    echo "fuzz-smoke: $target for ${seconds}s"
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
            -artifact_prefix="$artifacts" "$corpus" "${seeds[@]}" > "$build/$target.log" 2>&1; then
        tail -60 "$build/$target.log"
        echo "fuzz-smoke: $target failed (log $build/$target.log)" >&2
        found=0
        for input in "$artifacts"*; do
            [ -f "$input" ] || continue
            echo "fuzz-smoke: failing input: $input" >&2
            found=1
        done
        [ "$found" = 1 ] || echo "fuzz-smoke: no input was kept (the failure came outside one input)" >&2
        exit 1
    fi
    grep -E '^stat::number_of_executed_units|^Done' "$build/$target.log" || true
done
echo "fuzz-smoke: all ${#targets[@]} target(s) passed"
