#!/usr/bin/env bash
# Configures (once) and builds Mivolta into ./build. Extra arguments go to cmake.
# MIVOLTA_BUILD_JOBS limits the parallel compile jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIVOLTA_BUILD_DIR:-$root/build}"
# Paths below the checkout are hashed relative to it, so a fresh clone elsewhere
# (CI) and a second work tree reuse what this one compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
"$root/tools/refresh-moc.sh" "$build"
cmake --build "$build" --parallel "${MIVOLTA_BUILD_JOBS:-$(nproc)}"
