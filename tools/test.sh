#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (CTest),
# then the short fuzzing runs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIVOLTA_BUILD_DIR:-$root/build}"
"$root/tools/install-deps.sh"
"$root/tools/build.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
"$root/tools/bench-smoke.sh"
if [ -x "$root/tools/fuzz-smoke.sh" ]; then
    "$root/tools/fuzz-smoke.sh"
fi
