#!/usr/bin/env bash
# Builds the Debian package from the build tree into a temporary folder (as
# tools/package.sh does) and checks its contents and the dependencies that
# dpkg-shlibdeps computed from the linked libraries.
#   debian-package-test.sh BUILD_DIR VERSION
set -euo pipefail
build="$1"
version="$2"
id=jp.mivolta.Mivolta
sizes=(16 24 32 48 64 128 256 512)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/mivolta_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single mivolta_*.deb"
deb="${debs[0]}"

echo "--- $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{ print $6 }' | sort >"$work/contents"
cat "$work/contents"
expected=(./usr/bin/mivolta
          "./usr/share/applications/$id.desktop"
          "./usr/share/metainfo/$id.metainfo.xml"
          "./usr/share/icons/hicolor/scalable/apps/$id.svg")
for size in "${sizes[@]}"; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for path in "${expected[@]}"; do
    grep -qxF "$path" "$work/contents" || fail "the package has no $path"
done
! grep -v -e '^\./$' -e '^\./usr/' "$work/contents" || fail "the package puts files outside /usr"

dpkg-deb -f "$deb" Package Version Architecture Depends Recommends
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
depends="$(dpkg-deb -f "$deb" Depends)"
# Computed from what the program links: Qt's libraries (widgets and the web
# view among them), protobuf, SQLite, libxml2, the keychain library, each
# with a lowest version.
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 \
               libqt6webenginewidgets6 libprotobuf32 libsqlite3-0 libxml2 libqt6keychain1; do
    found=""
    while read -r entry; do
        [[ "$entry" == "$package (>= "*")" ]] && found=yes
    done < <(echo "$depends" | tr ',' '\n')
    [ -n "$found" ] || fail "Depends has no versioned $package"
done
echo "Debian package: all checks passed"
