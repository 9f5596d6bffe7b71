#!/usr/bin/env python3
"""Prints ours / peer for KvBench's pairs: "Qel<name>" beside "Cv<name>" (or "Ref<name>", a plain
reference, timed at one thread only), registered by bench/peer_pair.h with the arguments
<arg>/<threads>. One row per pair and argument, the medians of the repetitions at 1 and at 8
threads side by side, the ratio ours / peer (below 1: ours faster), and at one thread the same
ratio in the calling thread's processor time, which a busy machine disturbs less.

Either runs KvBench itself over a filter, the 1-thread cases pinned to one core and the 8-thread
cases to eight (each case's ours and peer run one after the other in the same run):
    bench/pair_table.py 'PixelValueCnt|IntegralDouble'
    bench/pair_table.py --repetitions 5 --one-cpu 3 --many-cpus 0-7 '^(Qel|Cv)Canny/1/'
or reads KvBench's JSON output (with repetitions, aggregates or not) from a file or '-':
    build/bin/KvBench --benchmark_filter=Integral --benchmark_format=json | bench/pair_table.py -j -
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
from collections import defaultdict

PREFIXES = ("Qel", "Cv", "Ref")


def parse_name(run_name):
    """(kind, pair, arg, threads) of a pair's run name "<kind><pair>/<arg>/<threads>[/...]", or
    None for a benchmark of another shape."""
    parts = run_name.split("/")
    kind = next((p for p in PREFIXES if parts[0].startswith(p)), None)
    if kind is None or len(parts) < 3 or not (parts[1].isdigit() and parts[2].isdigit()):
        return None
    return kind, parts[0][len(kind):], int(parts[1]), int(parts[2])


def collect(documents, field="real_time"):
    """Times in ms per (kind, pair, arg, threads): every repetition, or the median aggregates
    where only those were reported; field "cpu_time" for the calling thread's processor time."""
    times, medians = defaultdict(list), defaultdict(list)
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    for doc in documents:
        for run in doc.get("benchmarks", []):
            key = parse_name(run.get("run_name", run["name"]))
            if key is None or field not in run:
                continue
            ms = run[field] * scale[run.get("time_unit", "ns")]
            if run.get("run_type") == "aggregate":
                if run.get("aggregate_name") == "median":
                    medians[key].append(ms)
            else:
                times[key].append(ms)
    for key, values in medians.items():
        times.setdefault(key, values)
    return {key: statistics.median(values) for key, values in times.items()}


def run_bench(args, threads, cpus):
    # Google Benchmark matches the filter against the whole name, <name>/<arg>/<threads>/real_time;
    # the second branch serves a filter that ends in the slash before the thread count.
    pattern = f"({args.filter}).*/{threads}/real_time$|({args.filter}){threads}/real_time$"
    command = [args.bench, f"--benchmark_filter={pattern}", "--benchmark_format=json",
               f"--benchmark_repetitions={args.repetitions}"]
    if cpus:
        command = ["taskset", "-c", cpus] + command
    out = subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=sys.stderr, text=True)
    return json.loads(out.stdout)


def fmt(v):
    return "-" if v is None else f"{v:.2f}" if v >= 10 else f"{v:.3f}"


def ratio(a, b):
    return "-" if a is None or b is None else f"{a / b:.2f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("filter", nargs="?", default=".",
                        help="benchmark filter (a regular expression over the names)")
    parser.add_argument("-j", "--json", action="append",
                        help="read KvBench JSON output from this file ('-': standard input) "
                             "instead of running it; may be given more than once")
    parser.add_argument("--bench", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "build", "bin", "KvBench"))
    parser.add_argument("-r", "--repetitions", type=int, default=3)
    parser.add_argument("--one-cpu", default="2", help="taskset cores of the 1-thread run")
    parser.add_argument("--many-cpus", default="0-7", help="taskset cores of the 8-thread run")
    args = parser.parse_args()

    if args.json:
        documents = [json.load(sys.stdin if f == "-" else open(f)) for f in args.json]
    else:
        load_before = os.getloadavg()
        documents = [run_bench(args, 1, args.one_cpu), run_bench(args, 8, args.many_cpus)]
        load_after = os.getloadavg()
    times, cpu = collect(documents), collect(documents, "cpu_time")
    if args.filter != "." and args.json:
        keep = re.compile(args.filter)
        times = {k: v for k, v in times.items() if keep.search(f"{k[0]}{k[1]}/{k[2]}/{k[3]}")}

    rows = sorted({(pair, arg) for _, pair, arg, _ in times})
    thread_counts = sorted({threads for _, _, _, threads in times}) or [1, 8]
    head = "| pair | arg |"
    rule = "|---|---|"
    for t in thread_counts:
        head += f" ours ms ({t}) | peer ms ({t}) | ours/peer ({t}) |"
        rule += "---|---|---|"
    # The calling thread's processor time: a busy machine disturbs it less than the real time,
    # but it means something at one thread only.
    head += " cpu ours/peer (1) |"
    rule += "---|"
    print(head)
    print(rule)
    for pair, arg in rows:
        line = f"| {pair} | {arg} |"
        for t in thread_counts:
            ours = times.get(("Qel", pair, arg, t))
            # A plain reference runs at one thread only: it stands beside ours at both.
            peer = times.get(("Cv", pair, arg, t), times.get(("Ref", pair, arg, t),
                                                             times.get(("Ref", pair, arg, 1))))
            line += f" {fmt(ours)} | {fmt(peer)} | {ratio(ours, peer)} |"
        ours = cpu.get(("Qel", pair, arg, 1))
        line += f" {ratio(ours, cpu.get(('Cv', pair, arg, 1), cpu.get(('Ref', pair, arg, 1))))} |"
        print(line)
    if not args.json:
        print(f"\nload average (1, 5, 15 min) before {load_before[0]:.2f} {load_before[1]:.2f} "
              f"{load_before[2]:.2f}, after {load_after[0]:.2f} {load_after[1]:.2f} "
              f"{load_after[2]:.2f}; {args.repetitions} repetitions, medians; 1 thread on cores "
              f"{args.one_cpu}, 8 threads on cores {args.many_cpus}")


if __name__ == "__main__":
    main()
