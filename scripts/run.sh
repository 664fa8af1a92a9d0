#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up everything and shows a picture: installs what is missing, builds, and runs picwnd on the
# given picture (by default the project's sample). Without a display it runs on a virtual X display
# and saves a screenshot instead.
#   scripts/run.sh [picture]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PICWND_BUILD_DIR:-$top/build}
picture=$(realpath "${1:-$top/data/sample.png}")

if [[ -n "${DISPLAY:-}" ]] && xset q >/dev/null 2>&1; then
    bash "$top/scripts/deps.sh" build
else
    bash "$top/scripts/deps.sh" build run
fi
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target picwnd

if [[ -n "${DISPLAY:-}" ]] && xset q >/dev/null 2>&1; then
    echo "picwnd is showing $picture: move it with W/A/S/D, T/F/G/H, I/J/K/L, M/N for opacity, X to quit."
    exec "$build/app/picwnd" "$picture"
fi

# No display: show it on a virtual one and take a picture of the screen once the picture is on it.
shot=${PICWND_SCREENSHOT:-$top/picwnd-screenshot.png}
xvfb= picwnd=
trap 'kill $picwnd $xvfb 2>/dev/null || true' EXIT
exec 3< <(exec Xvfb -displayfd 1 -screen 0 640x480x24 -nolisten tcp -noreset 2>/dev/null)
xvfb=$!
read -r -t 20 display <&3 || { echo "run.sh: the virtual X display did not start" >&2; exit 1; }
export DISPLAY=:$display
xsetroot -solid '#5a7a5a'
"$build/app/picwnd" "$picture" &
picwnd=$!

# The window is mapped and viewable, and something else than the plain background shows where it
# is: the picture has been drawn. Polled, since this script has no X event loop of its own.
drawn() {
    local id geometry
    id=$(xwininfo -root -tree | awk '/"picwnd": \("picwnd"/ { print $1; exit }')
    [[ -n "$id" ]] || return 1
    geometry=$(xwininfo -id "$id") || return 1
    grep -q 'Map State: IsViewable' <<<"$geometry" || return 1
    local x y w h
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$geometry")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$geometry")
    w=$(awk '/Width:/ { print $NF }' <<<"$geometry")
    h=$(awk '/Height:/ { print $NF }' <<<"$geometry")
    import -window root "$shot" 2>/dev/null || return 1
    (($(convert "$shot" -crop "${w}x${h}+${x}+${y}" +repage -unique-colors -format %w info:) > 1))
}
for _ in $(seq 200); do
    kill -0 "$picwnd" 2>/dev/null || {
        wait "$picwnd" && code=0 || code=$?
        picwnd=
        echo "run.sh: picwnd ended (exit code $code) before its window was shown" >&2
        exit 1
    }
    drawn && break
    sleep 0.05
done
drawn || { echo "run.sh: picwnd's window did not appear within 10 s" >&2; exit 1; }
echo "No display here: picwnd ran on a virtual X display; its screenshot is $shot"
