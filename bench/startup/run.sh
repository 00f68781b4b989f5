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
# Both programs run from fresh copies: how a program file came into the page
# cache (written by the link or cp, read by the suite) changes how many
# pages one fault maps, so the figures would shift with what ran before.
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
cp "$build/converter/KURSHIN" "$build/bench/startup/startup_floor" "$fresh/"
"$build/bench/startup/startup_bench" "$fresh/KURSHIN" "${1:-400}" "$fresh/startup_floor"
