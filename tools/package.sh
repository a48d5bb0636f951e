#!/usr/bin/env bash
# Installs what is missing, builds Mivolta and makes its Debian package,
# build/package/mivolta_<version>_<architecture>.deb, with the dependencies
# computed from the linked libraries.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIVOLTA_BUILD_DIR:-$root/build}"
"$root/tools/install-deps.sh"
"$root/tools/build.sh"
cpack --config "$build/CPackConfig.cmake" -B "$build/package"
ls "$build"/package/mivolta_*.deb
