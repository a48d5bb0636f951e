#!/usr/bin/env bash
# Configures (once) and builds Mivolta into ./build. Extra arguments go to cmake.
# MIVOLTA_BUILD_JOBS limits the parallel compile jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIVOLTA_BUILD_DIR:-$root/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
# Qt's moc step of a library does not notice a header added to it (it runs
# again only when a header it already knows changes), so a new Q_OBJECT class
# would fail to link: make it run again whenever the set of headers changes.
headers="$(cd "$root" && find src tests benchmarks -name '*.h' | LC_ALL=C sort | md5sum)"
if [ "$(cat "$build/.header-list" 2>/dev/null)" != "$headers" ]; then
    rm -f "$build"/*_autogen/timestamp "$build"/tests/*_autogen/timestamp "$build"/benchmarks/*_autogen/timestamp
    echo "$headers" > "$build/.header-list"
fi
cmake --build "$build" --parallel "${MIVOLTA_BUILD_JOBS:-$(nproc)}"
