#!/usr/bin/env bash
# Installs the build into a temporary prefix, as `cmake --install` does for a
# user, checks what a desktop finds there (the entry, the AppStream metadata,
# the icon at every size), then starts the installed program and ends it the
# way a logout does: it must quit cleanly, with status 0.
#   installed-application-test.sh BUILD_DIR VERSION
set -euo pipefail
build="$1"
version="$2"
id=jp.mivolta.Mivolta
sizes=(16 24 32 48 64 128 256 512)

work="$(mktemp -d)"
program_pid=""
cleanup() {
    if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
        kill -KILL "$program_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
entry="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
[ -x "$prefix/bin/mivolta" ] || fail "no program in $prefix/bin"
[ -f "$entry" ] || fail "no desktop entry"
[ -f "$metainfo" ] || fail "no AppStream metadata"

desktop-file-validate "$entry" || fail "desktop-file-validate"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli validate"
grep -qx "Exec=mivolta" "$entry" || fail "the entry does not start mivolta"
grep -qx "Icon=$id" "$entry" || fail "the entry does not name the icon $id"
grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\"" "$metainfo" \
    || fail "the metadata's release is not version $version with a date"
! grep -q "project_license" "$metainfo" || fail "the metadata claims a project licence"

# A PNG's width and height are the big-endian numbers at bytes 16 to 23.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }
for size in "${sizes[@]}"; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    [ -f "$png" ] || fail "no icon at $size px"
    [ "$(png_size "$png")" = "${size}x${size}" ] || fail "the $size px icon is $(png_size "$png")"
done
grep -q "<svg" "$prefix/share/icons/hicolor/scalable/apps/$id.svg" || fail "no scalable icon"

# The installed program, started as from the menu.
# A home of its own: nothing of the user who runs the test is read or written.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME"
export QT_QPA_PLATFORM=offscreen
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
# A session bus of its own, started after the environment above so that
# what it starts (the keychain) keeps to the temporary home as well.
dbus-run-session -- "$prefix/bin/mivolta" >"$work/program.log" 2>&1 &
session_pid=$!
for _ in $(seq 100); do
    program_pid="$(pgrep -P "$session_pid" -x mivolta || true)"
    [ -n "$program_pid" ] && break
    sleep 0.1
done
[ -n "$program_pid" ] || { cat "$work/program.log"; fail "the program did not start"; }
# The launch stores the build number in the settings once the event loop
# runs; from then on SIGTERM is the program's to handle.
settings="$XDG_CONFIG_HOME/$id/defaults.ini"
for _ in $(seq 600); do
    grep -q "LastLaunchedApplicationVersion" "$settings" 2>/dev/null && break
    kill -0 "$program_pid" 2>/dev/null || { cat "$work/program.log"; fail "the program ended on its own"; }
    sleep 0.1
done
grep -q "LastLaunchedApplicationVersion" "$settings" || fail "the program did not finish launching"

kill -TERM "$program_pid"
for _ in $(seq 300); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not quit after SIGTERM"
# The session runner ends with the program's status.
status=0
wait "$session_pid" || status=$?
program_pid=""
[ "$status" -eq 0 ] || { cat "$work/program.log"; fail "the program ended with status $status"; }
echo "installed application: all checks passed"
