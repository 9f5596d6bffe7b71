#!/usr/bin/env python3
"""Runs the SmallImages benchmarks of one or more KvBench programs (say an older build beside
this one), alternately for a number of rounds so that a busy machine disturbs all of them alike,
and prints the medians in microseconds per call: for each operation and side the times at 1, N
and 4N threads of each program, and for each program N / 1 and 4N / N.
    bench/small_images_table.py --rounds 3 /path/to/old/KvBench build/bin/KvBench
    bench/small_images_table.py --filter 'Canny|Median' --sides 32,128 build/bin/KvBench
--filter is a regular expression matched against the whole operation name (Add, Canny, ...);
--sides keeps only the sides listed. A program that lacks an operation leaves its cells at "-".
"""
import argparse
import json
import statistics
import subprocess
from collections import defaultdict


def run(program, pattern, repetitions, min_time):
    out = subprocess.run(
        [program, f"--benchmark_filter={pattern}", "--benchmark_format=json",
         f"--benchmark_repetitions={repetitions}", f"--benchmark_min_time={min_time}"],
        check=True, capture_output=True, text=True).stdout
    for bench in json.loads(out)["benchmarks"]:
        if bench.get("run_type") != "iteration":
            continue
        # BM_SmallImages<Kind>/side:<s>/threads:<t>/real_time
        name, side, threads = bench["run_name"].split("/")[:3]
        yield (name.removeprefix("BM_SmallImages"), int(side.split(":")[1]),
               int(threads.split(":")[1])), bench["real_time"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--repetitions", type=int, default=3)
    # Long enough for several iterations of the slowest call (a distance map at side 2048 on one
    # thread, tens of milliseconds); the whole table takes about two minutes a program at
    # --rounds 1 and three repetitions.
    parser.add_argument("--min-time", default="0.1")
    parser.add_argument("--filter", default=".*",
                        help="regular expression for the operations, e.g. 'Canny|Median'")
    parser.add_argument("--sides", default="",
                        help="comma-separated sides to run (all when empty), e.g. 32,128")
    args = parser.parse_args()
    sides = "|".join(s.strip() for s in args.sides.split(",") if s.strip()) or "[0-9]+"
    pattern = f"^BM_SmallImages({args.filter})/side:({sides})/"
    times = [defaultdict(list) for _ in args.programs]
    for _ in range(args.rounds):
        for program, table in zip(args.programs, times):
            for key, value in run(program, pattern, args.repetitions, args.min_time):
                table[key].append(value)
    keys = set().union(*times)
    counts = sorted({k[2] for k in keys})
    rows = sorted({(k[0], k[1]) for k in keys})
    head = ["operation", "side"]
    for i, _ in enumerate(args.programs):
        head += [f"p{i} {t} thr" for t in counts] + [f"p{i} N/1", f"p{i} 4N/N"]
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for kind, side in rows:
        cells = [kind, str(side)]
        for table in times:
            if any((kind, side, t) not in table for t in counts):
                cells += ["-"] * (len(counts) + 2)
                continue
            med = [statistics.median(table[(kind, side, t)]) for t in counts]
            cells += [f"{m:.1f}" for m in med]
            cells += [f"{med[1] / med[0]:.2f}", f"{med[2] / med[1]:.2f}"]
        print("| " + " | ".join(cells) + " |")
    for i, program in enumerate(args.programs):
        print(f"p{i}: {program}")


if __name__ == "__main__":
    main()
