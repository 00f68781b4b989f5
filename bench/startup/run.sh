#!/bin/bash
# Builds the programs and the runner (Release), then measures in one run:
# a complete redirected KURSHIN run against /bin/true started the same way
# (alternating, median of RUNS each), peak RSS of both; the same run against
# the floor (a program that only reads and writes the same 92 bytes), in ABBA
# order, to a file, a pipe and /dev/null; label fields up to
# the text storage and of 1 GiB, and 1 GiB after the rate field.
# Usage: bench/startup/run.sh [RUNS]   (default 400)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target kurshin startup_bench startup_floor >/dev/null
exec "$build/bench/startup/startup_bench" "$build/converter/KURSHIN" "${1:-400}"
