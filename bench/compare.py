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
    has_medians = any(b.get("aggregate_name") == "median" for b in run["benchmarks"])
    for b in run["benchmarks"]:
        if has_medians and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        group, _, who = name.rpartition("/")
        times[group][who] = b["cpu_time"]
    width = max(len(g) for g in times) + 2
    for group, entries in times.items():
        ours = entries.get("Ours")
        if ours is None:
            continue
        for who, t in entries.items():
            if who == "Ours":
                continue
            if who == "DecipherOnly":
                print(f"{group:<{width}} load / decipher only   {ours / t:6.2f}")
            else:
                print(f"{group:<{width}} {who + ' / ours':<22} {t / ours:6.2f}")


if __name__ == "__main__":
    main()
