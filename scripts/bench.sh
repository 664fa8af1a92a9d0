#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds picwnd and the benchmark in Release and runs it: picwnd against feh, xteddy and plain
# Qt windows, on pictures it draws itself, on a private Xvfb. It prints one table and the ratios
# of picwnd to each program; bench/RESULTS.md keeps the figures of past runs. A full run takes a
# few minutes; --quick takes about one.
#   scripts/bench.sh [--quick] [--runs N] [--idle SECONDS] [--presses N] [--pictures P1,P3]
# With --freeze, it measures instead how long picwnd keeps the X server from answering other
# programs, on a bare Xvfb and on the X11 desktops users run, beside a plain window (about 20
# minutes for everything; the desktops of the matrix run under Wayland too, with --desktops):
#   scripts/bench.sh --freeze [--desktops none,openbox,...] [--pictures P3,P4,text,checkerboard]
#                             [--moves N] [--runs N]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PICWND_BENCH_BUILD_DIR:-$top/build-bench}

if [[ "${1:-}" == --freeze ]]; then
    shift
    bash "$top/scripts/deps.sh" build bench test desktops
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPICWND_BUILD_TESTS=ON >/dev/null
    cmake --build "$build" -j2 --target picwnd picwnd_freeze
    exec "$build/bench/picwnd_freeze" "$@"
fi
bash "$top/scripts/deps.sh" build bench
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPICWND_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target picwnd picwnd_bench picwnd_barewindow picwnd_floorwindow
exec "$build/bench/picwnd_bench" --picwnd "$build/app/picwnd" \
    --bare "$build/bench/picwnd_barewindow" --floor "$build/bench/picwnd_floorwindow" "$@"
