#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that picwnd needs, for the roles named on the command line:
#   build    compiler, CMake, Qt 6, the X libraries that set the window's shape, and (Debian 13)
#            LayerShellQt
#   test     a real X server, window manager and compositor, dwm (a window manager that gives
#            windows a border), setxkbmap and the keyboard layouts, dbus-x11 (the no-writes test makes
#            sure no session bus is started), the X libraries the tests use, a
#            headless Wayland compositor with Qt's Wayland backend, GNU time (peak memory), the
#            checkers of the desktop entry, the manual page and the AppStream metadata, and strace
#            (the check that nothing is written)
#   package  what CPack needs to make the Debian package (dpkg-shlibdeps works out its dependencies),
#            and the checkers of the package (lintian) and of its AppStream metadata
#   harden   clang with its libFuzzer and sanitizer runtimes, for the fuzz build
#   run      a virtual X display and a screenshot tool, for machines without a display
#   bench    a virtual X display and the programs the benchmark compares picwnd with
#   desktops the window managers and Wayland compositors (with XWayland) that the desktop tests
#            start on a virtual X display, a session bus for them, xprop and xhost, and xterm as an ordinary
#            window beside picwnd's
# Packages already installed are not touched; nothing is installed when all are there.
#   deps.sh --tests [ctest arguments]
# installs what the tests that those arguments choose need: build, test and package, and the
# desktops where the desktop tests may be among them (no -L, -R or -LE narrows the choice, or a
# pattern given matches them).
set -euo pipefail

if [[ "${1:-}" == --tests ]]; then
    shift
    roles=(build test package)
    desktops=true
    while [[ $# -gt 0 ]]; do
        case $1 in
        -L | --label-regex) [[ desktops =~ ${2:-} ]] || desktops=false; shift ;;
        -R | --tests-regex) [[ tst_e2e_desktops =~ ${2:-} ]] || desktops=false; shift ;;
        -LE | --label-exclude) [[ desktops =~ ${2:-} ]] && desktops=false; shift ;;
        -E | --exclude-regex) [[ tst_e2e_desktops =~ ${2:-} ]] && desktops=false; shift ;;
        esac
        shift
    done
    $desktops && roles+=(desktops)
    exec bash "$0" "${roles[@]}"
fi

declare -A packages=(
    [build]="g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev qt6-image-formats-plugins libxcb1-dev libxcb-image0-dev libxcb-shape0-dev libxcb-shm0-dev libxcb-xfixes0-dev libxkbcommon-x11-dev libxcb-xtest0-dev"
    [test]="xvfb openbox xcompmgr dwm x11-xkb-utils xkb-data dbus-x11 x11-utils x11-xserver-utils xdotool weston qt6-wayland time libxcb1-dev libxcb-shape0-dev libxcb-xtest0-dev libxcb-image0-dev desktop-file-utils appstream groff-base mandoc strace"
    [package]="dpkg-dev file lintian appstream"
    [harden]="clang libclang-rt-dev"
    [run]="xvfb x11-utils x11-xserver-utils imagemagick"
    [bench]="xvfb feh xteddy"
    [desktops]="xvfb x11-utils x11-xserver-utils xterm dbus-daemon openbox xfwm4 mutter kwin-x11 i3-wm xwayland weston sway kwin-wayland"
)

# KDE's LayerShellQt for Qt 6, by which the window is a layer-shell surface on the Wayland
# compositors that offer it, is packaged from Debian 13 on (Debian 12 has it for Qt 5 only, and
# builds without it: XWayland everywhere).
. /etc/os-release
if [[ "${VERSION_ID:-0}" -ge 13 ]]; then
    packages[build]+=" liblayershellqtinterface-dev libwayland-dev"
fi

wanted=()
for role in "$@"; do
    [[ -n "${packages[$role]:-}" ]] || { echo "deps.sh: unknown role '$role'" >&2; exit 2; }
    read -r -a list <<<"${packages[$role]}"
    wanted+=("${list[@]}")
done

missing=()
for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [[ "$status" == installed ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
