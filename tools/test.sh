#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (CTest), then
# every benchmark once, briefly, the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer and the
# short fuzzing runs. Any failure stops the run; each part prints how long it
# took.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIVOLTA_BUILD_DIR:-$root/build}"

# Runs one part (its arguments are the command) and prints its duration.
part() { # name command...
    local name="$1" started
    shift
    started=$(date +%s)
    echo "test.sh: $name"
    "$@"
    echo "test.sh: $name took $(($(date +%s) - started)) s"
}

run_tests() {
    bash "$root/tools/build.sh"
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "$(nproc)"
}

bash "$root/tools/install-deps.sh"
part "build and tests" run_tests
part "benchmark smoke" bash "$root/tools/bench-smoke.sh"
part "AddressSanitizer + UndefinedBehaviorSanitizer" bash "$root/tools/sanitize.sh" asan
part "ThreadSanitizer" bash "$root/tools/sanitize.sh" tsan
part "fuzz smoke" bash "$root/tools/fuzz-smoke.sh"
