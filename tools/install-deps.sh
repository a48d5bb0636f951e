#!/usr/bin/env bash
# Installs the Debian packages of tools/debian-packages.txt that are missing,
# then checks that every command the build, test, package and run scripts
# call is there, and stops naming each one that is not: a tool missing at
# set-up is told here, not deep inside a test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/debian-packages.txt")

# What tools/*.sh, CMake, CPack and the tests start by name.
required_commands=(
    cmake ctest cpack ninja ccache pkg-config c++ git protoc clang clang++
    xvfb-run Xvfb xauth dbus-run-session dbus-daemon gnome-keyring-daemon secret-tool
    xdotool xprop xev xwininfo file rsvg-convert desktop-file-validate appstreamcli
    dpkg-shlibdeps dpkg-deb pgrep timeout od awk sed
)

install_missing_packages() {
    local missing=() pkg sudo=""
    for pkg in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

check_required_commands() {
    local absent=() command
    for command in "${required_commands[@]}"; do
        command -v "$command" >/dev/null 2>&1 || absent+=("$command")
    done
    [ ${#absent[@]} -eq 0 ] && return 0
    echo "install-deps: these commands are still missing after the install: ${absent[*]}" >&2
    echo "install-deps: add the Debian packages that provide them to tools/debian-packages.txt" >&2
    return 1
}

install_missing_packages
check_required_commands
