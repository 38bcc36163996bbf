#!/usr/bin/env python3
"""Ratios of a vx_bench run: ours against each peer of the same group.

    build/bin/vx_core_bench --benchmark_repetitions=5 --benchmark_format=json | bench/compare.py

Benchmarks are named GROUP/Ours and GROUP/<Peer>. For every peer the ratio is the peer's time over
ours (above 1: ours is faster). With repetitions the medians are compared. LoadUsers groups compare
the load with the bare deciphering of the same file (below 1.2: within the goal).
"""
import json
import sys
from collections import defaultdict


def main():
    run = json.load(sys.stdin)
    times = defaultdict(dict)
    unit = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
    has_medians = any(b.get("aggregate_name") == "median" for b in run["benchmarks"])
    for b in run["benchmarks"]:
        if has_medians and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        # File-system benchmarks count wall time ("/real_time"); their iteration count is no name.
        parts = [p for p in name.split("/") if not p.startswith("iterations:")]
        wall = parts[-1] == "real_time"
        if wall:
            parts.pop()
        group, who = "/".join(parts[:-1]), parts[-1]
        seconds = b["real_time"] if wall else b["cpu_time"]
        times[group][who] = (seconds * unit[b.get("time_unit", "ns")], b.get("bytes_per_second", 0.0))
    width = max(len(g) for g in times) + 2
    for group in sorted(times):
        entries = times[group]
        if "Ours" not in entries:
            continue
        ours, ours_rate = entries["Ours"]
        if len(entries) == 1:
            print(f"{group:<{width}} {'ours alone':<22} {ours / 1e6:6.2f} ms per call ({ours_rate / 1e6:.1f} MB/s)")
        for who, (t, rate) in sorted(entries.items()):
            if who == "Ours":
                continue
            if who == "DecipherOnly":
                label, ratio = "load / decipher only", ours / t
            else:
                label, ratio = who + " / ours", t / ours
            print(f"{group:<{width}} {label:<22} {ratio:6.2f}   ours {ours_rate / 1e6:8.1f} MB/s, {who} {rate / 1e6:8.1f} MB/s")

if __name__ == "__main__":
    main()
