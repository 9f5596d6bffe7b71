#!/usr/bin/env python3
"""Reads KvBench's JSON output (the Steady benchmarks, repeated) on standard input and prints the
table of medians: ours, OpenCV's kept destination, the copy bound, and the two ratios."""
import json
import statistics
import sys
from collections import defaultdict

times = defaultdict(list)
for run in json.load(sys.stdin)["benchmarks"]:
    if run.get("run_type") != "iteration":
        continue
    kind, case, threads = run["run_name"].split("/")[:3]
    times[(kind, case, int(threads))].append(run["real_time"])

cases = []
for kind, case, threads in times:
    if (case, threads) not in cases:
        cases.append((case, threads))

print("| case | threads | ours ms | OpenCV ms | copy ms | ours/OpenCV | ours/copy | reps |")
print("|---|---|---|---|---|---|---|---|")
for case, threads in cases:
    med = {k: statistics.median(times[(k, case, threads)])
           for k in ("SteadyQel", "SteadyCv", "SteadyCopy") if (k, case, threads) in times}
    ours, cv, copy = (med.get(k) for k in ("SteadyQel", "SteadyCv", "SteadyCopy"))
    fmt = lambda v: "-" if v is None else f"{v:.3f}"
    ratio = lambda a, b: "-" if a is None or b is None else f"{a / b:.2f}"
    print(f"| {case} | {threads} | {fmt(ours)} | {fmt(cv)} | {fmt(copy)} | {ratio(ours, cv)} | "
          f"{ratio(ours, copy)} | {len(times[('SteadyQel', case, threads)])} |")
