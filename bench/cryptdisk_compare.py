#!/usr/bin/env python3
"""Ratios of a vx_cryptdisk_bench run, by wall-clock time (medians when repeated).

    build/bin/vx_cryptdisk_bench --benchmark_repetitions=3 --benchmark_format=json | bench/cryptdisk_compare.py

For each workload every target is set against each unencrypted path, the same ext4 through fuse2fs
(target / PlainFuse) and through the kernel on a loop device (target / PlainKernel) -- the goal for
Quillon is at most 1.25 -- and against the encrypting peers, gocryptfs (Gocryptfs / target) and the
kernel's own file encryption (Fscrypt / target); above 1 is faster than the peer.
KeyDerivation lines carry the parameters a new disk gets here (Argon2id passes and memory, or
PBKDF2 iterations).
"""
import json
import sys
from collections import defaultdict

UNENCRYPTED = ("PlainFuse", "PlainKernel")
PEERS = (("Gocryptfs", "gocryptfs"), ("Fscrypt", "fscrypt"))


def main():
    run = json.load(sys.stdin)
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}
    medians = any(b.get("aggregate_name") == "median" for b in run["benchmarks"])
    times = defaultdict(dict)
    parameters = {}
    for b in run["benchmarks"]:
        if b.get("error_occurred"):
            continue
        if medians and b.get("aggregate_name") != "median":
            continue
        group, _, target = b.get("run_name", b["name"]).partition("/")
        target = target.split("/")[0]
        times[group][target] = b["real_time"] * unit[b.get("time_unit", "ns")]
        if "cost" in b:
            parameters[(group, target)] = f"   cost {b['cost']:.0f}, memory {b.get('memoryKiB', 0):.0f} KiB"
    for group in sorted(times):
        entries = times[group]
        for target, ms in sorted(entries.items()):
            line = f"{group:<20} {target:<11} {ms:9.1f} ms"
            for plain, label in (("PlainFuse", "plain FUSE"), ("PlainKernel", "plain kernel")):
                if plain in entries and target not in UNENCRYPTED:
                    line += f"   / {label} {ms / entries[plain]:5.2f}"
            for peer, label in PEERS:
                if peer in entries and target not in UNENCRYPTED + tuple(name for name, _ in PEERS):
                    line += f"   {label} / this {entries[peer] / ms:5.2f}"
            line += parameters.get((group, target), "")
            print(line)


if __name__ == "__main__":
    main()
