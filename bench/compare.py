#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compares two builds of the program with each other on the wrk loads of
bench.py (a, d, e), in alternating slices as bench.py takes a load of the
program and nginx, so that a change's cost is measured without nginx's own
drift in between. Usage:
  bench/compare.py --before OLD_PROGRAM --after NEW_PROGRAM [--runs N] [--seconds S]
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402

LOADS = [(f"a. 1 KiB, {c} client{'s' if c > 1 else ''}: requests/s", bench.Load("/f1k.bin", c))
         for c in (1, 50, 200)]
LOADS += [
    ("d. 5000-entry listing, 10 clients: pages/s", bench.Load("/dir5000/", 10)),
    ("e. Range 1000-1999 of 100 KiB, 50 clients", bench.Load("/f100k.bin", 50,
                                                            headers=("Range: bytes=1000-1999",))),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--before", required=True)
    ap.add_argument("--after", required=True)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--seconds", type=int, default=20)
    args = ap.parse_args()
    ratios = {label: [] for label, _ in LOADS}
    for run in range(args.runs):
        root = tempfile.mkdtemp(prefix="wb-compare-")
        servers = []
        try:
            www = bench.make_fixture(root)
            servers = [bench.start_program(args.before, root, www, name="before"),
                       bench.start_program(args.after, root, www, name="after")]
            order = servers if run % 2 == 0 else servers[::-1]
            print(f"run {run + 1}: {' and '.join(s.name for s in order)} ...", file=sys.stderr)
            for label, load in LOADS:
                result = load.run_of(order, args.seconds)
                ratios[label].append(result["after"]["rps"] / result["before"]["rps"])
        finally:
            for s in servers:
                s.stop()
            shutil.rmtree(root, ignore_errors=True)
    print(f"\n{args.runs} run(s); after / before, requests per second (median of the runs)\n")
    print(f"{'measure':<44} | {'ratio':<6} | ratio per run")
    print("-" * 45 + "+" + "-" * 8 + "+" + "-" * 20)
    for label, values in ratios.items():
        per_run = " ".join(f"{v:.3f}" for v in values)
        print(f"{label:<44} | {statistics.median(values):.3f}  | {per_run}")


if __name__ == "__main__":
    main()
