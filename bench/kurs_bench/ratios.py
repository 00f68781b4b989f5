#!/usr/bin/env python3
"""Runs kurs_bench with repetitions and prints each conversion against its
standard-library counterpart as ratios of the same repetition: the median
and the range. The repetitions of all the benchmarks are interleaved in a
random order, so that a machine that speeds up or slows down over the run
weighs on both sides of a ratio alike.

    bench/kurs_bench/ratios.py build/bench/kurs_bench/kurs_bench [REPETITIONS] [CPU]
"""
import json
import statistics
import subprocess
import sys

PAIRS = [
    ("BM_format_single", "BM_to_chars"),
    ("BM_scan_number_item", "BM_from_chars"),
    ("BM_scan_number_item_amounts", "BM_from_chars_amounts"),
    ("BM_format_single", "BM_snprintf"),
    ("BM_scan_number_item", "BM_strtof"),
]

program = sys.argv[1]
repetitions = sys.argv[2] if len(sys.argv) > 2 else "15"
cpu = sys.argv[3] if len(sys.argv) > 3 else "3"
names = "|".join(f"^{name}$" for pair in PAIRS for name in pair)
out = subprocess.run(
    ["taskset", "-c", cpu, program, f"--benchmark_filter={names}",
     f"--benchmark_repetitions={repetitions}", "--benchmark_enable_random_interleaving=true",
     "--benchmark_min_time=0.1", "--benchmark_format=json"],
    check=True, capture_output=True, text=True).stdout
times = {}
for run in json.loads(out)["benchmarks"]:
    if run.get("run_type") == "iteration":
        times.setdefault(run["run_name"], []).append(run["real_time"])
for ours, theirs in PAIRS:
    ratios = [a / b for a, b in zip(times[ours], times[theirs])]
    print(f"{ours} / {theirs}: median {statistics.median(ratios):.3f}, "
          f"min {min(ratios):.3f}, max {max(ratios):.3f} "
          f"({statistics.median(times[ours]):.2f} ns / {statistics.median(times[theirs]):.2f} ns)")
