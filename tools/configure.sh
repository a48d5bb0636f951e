#!/usr/bin/env bash
# Configures the Ninja build directory $1 with the cmake options that follow
# (each -DNAME=VALUE). A directory configured before with other values for any
# of them (tests or windows switched off, another compiler or flags) loses its
# cache and is configured anew, so a build never silently keeps options it was
# not asked for; its object files stay and are reused where they still fit.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"
shift

cached_value() { # name
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" | head -n 1
}

stale=""
if [ -f "$build/CMakeCache.txt" ]; then
    for option in "$@"; do
        case "$option" in
        -D*=*) ;;
        *) continue ;;
        esac
        setting="${option#-D}"
        name="${setting%%=*}"
        name="${name%%:*}"
        value="${setting#*=}"
        if [ "$(cached_value "$name")" != "$value" ]; then
            stale="$name is '$(cached_value "$name")', wanted '$value'"
            break
        fi
    done
    if ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt"; then
        stale="not a Ninja build"
    fi
    [ -n "$stale" ] || exit 0
    echo "configure: $build was made with other options ($stale): configuring anew"
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S "$root" -B "$build" -G Ninja "$@"
