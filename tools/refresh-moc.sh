#!/usr/bin/env bash
# Qt's moc step of a library does not notice a header added to it (it runs
# again only when a header it already knows changes), so a new Q_OBJECT class
# would fail to link: makes it run again in build directory $1 whenever the
# set of headers changes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"
headers="$(cd "$root" && find src tests benchmarks -name '*.h' | LC_ALL=C sort | md5sum)"
if [ "$(cat "$build/.header-list" 2>/dev/null)" != "$headers" ]; then
    rm -f "$build"/*_autogen/timestamp "$build"/*/*_autogen/timestamp
    echo "$headers" > "$build/.header-list"
fi
