#!/usr/bin/env bash
# Configures and builds Mivolta into ./build: the application, the tests and
# the benchmarks. Extra arguments go to cmake (-DNAME=VALUE); a build directory
# configured with other values (say, tests switched off) is configured anew.
# MIVOLTA_BUILD_JOBS limits the parallel compile jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIVOLTA_BUILD_DIR:-$root/build}"
# Paths below the checkout are hashed relative to it, so a fresh clone elsewhere
# (CI) and a second work tree reuse what this one compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
bash "$root/tools/configure.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMIVOLTA_BUILD_TESTS=ON -DMIVOLTA_BUILD_UI=ON -DMIVOLTA_BUILD_BENCHMARKS=ON "$@"
bash "$root/tools/refresh-moc.sh" "$build"
cmake --build "$build" --parallel "${MIVOLTA_BUILD_JOBS:-$(nproc)}"
