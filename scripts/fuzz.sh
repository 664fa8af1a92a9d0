#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes with libFuzzer for a minute each (or the seconds given), under AddressSanitizer and
# UndefinedBehaviorSanitizer: the placement reader (fuzz_placement) and the picture path from the
# decoded picture to the window's pixels and cut-out at a device pixel ratio (fuzz_picture). A
# build of its own with clang in build-fuzz/ that holds only the fuzz targets (tests/fuzz), run
# one after the other. Any crash, hang, out-of-bounds access, undefined behaviour or disagreement
# with a target's model fails; the input is left in build-fuzz/tests/fuzz/fuzz-artifacts/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PICWND_FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${1:-60}

bash "$top/scripts/deps.sh" build harden
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DPICWND_FUZZ=ON \
    -DPICWND_SANITIZE=ON -DPICWND_BUILD_TESTS=OFF -DPICWND_WERROR=ON \
    -DPICWND_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build "$build" --target fuzz_placement fuzz_picture
ctest --test-dir "$build" --output-on-failure
