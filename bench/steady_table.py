#!/usr/bin/env python3
"""Reads KvBench's JSON output of the Steady benchmarks (repeated) on standard input and prints
the table of medians: ours, OpenCV's kept destination and the copy bound in real time, the two
ratios, and ours / OpenCV in the calling thread's processor time (which a busy machine disturbs
less at one thread; meaningless at more); then the same pair while about 500 MB of other images
are held (HeldQel, HeldCv), when that run included them."""
import json
import statistics
import sys
from collections import defaultdict

ORDER = ["ByteAdd", "ShortSub", "RealMul", "ByteMax", "ByteLess", "BoolAnd", "ByteLut",
         "ByteMinMax", "Mixed"]
real, cpu = defaultdict(list), defaultdict(list)
for run in json.load(sys.stdin)["benchmarks"]:
    if run.get("run_type") != "iteration":
        continue
    kind, case, threads = run["run_name"].split("/")[:3]
    real[(kind, case, int(threads))].append(run["real_time"])
    cpu[(kind, case, int(threads))].append(run["cpu_time"])

rows = sorted({(case, threads) for _, case, threads in real},
              key=lambda r: (-r[1], ORDER.index(r[0]) if r[0] in ORDER else len(ORDER), r[0]))


def med(table, kind, case, threads):
    values = table.get((kind, case, threads))
    return statistics.median(values) if values else None


def fmt(v):
    return "-" if v is None else f"{v:.3f}"


def ratio(a, b):
    return "-" if a is None or b is None else f"{a / b:.2f}"


held = any(kind.startswith("Held") for kind, _, _ in real)
print("| case | threads | ours ms | baseline build ms | OpenCV ms | copy ms | ours/OpenCV | "
      "ours/copy | cpu ours/OpenCV |" +
      (" held: ours ms | held: OpenCV ms | held: ours/OpenCV | held: cpu ours/OpenCV |"
       if held else ""))
print("|---|---|---|---|---|---|---|---|---|" + ("---|---|---|---|" if held else ""))
for case, threads in rows:
    ours, base, cv, copy = (med(real, k, case, threads)
                            for k in ("SteadyQel", "SteadyQelBaseline", "SteadyCv", "SteadyCopy"))
    cpu_ratio = ratio(med(cpu, "SteadyQel", case, threads), med(cpu, "SteadyCv", case, threads))
    line = (f"| {case} | {threads} | {fmt(ours)} | {fmt(base)} | {fmt(cv)} | {fmt(copy)} | "
            f"{ratio(ours, cv)} | {ratio(ours, copy)} | {cpu_ratio} |")
    if held:
        h_ours, h_cv = (med(real, k, case, threads) for k in ("HeldQel", "HeldCv"))
        h_cpu = ratio(med(cpu, "HeldQel", case, threads), med(cpu, "HeldCv", case, threads))
        line += f" {fmt(h_ours)} | {fmt(h_cv)} | {ratio(h_ours, h_cv)} | {h_cpu} |"
    print(line)
