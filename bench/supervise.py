#!/usr/bin/env python3
"""Supervised runs (the default) against runs in one process (ORBA_TEST_SUPERVISE=0), side by
side: the trivial suite (10,000 empty tests) serial and at the default concurrency, start-up with
an empty registry (against GoogleTest's), and the realistic suite. Each pair of figures comes from
interleaved runs, standard output on a pipe; prints the median wall time of each and the ratio
against the target.

Usage: supervise.py BIN_DIR [runs]   (BIN_DIR as bench/report.sh builds it)
"""
import os
import statistics
import subprocess
import sys
import time


def run_once(cmd, env):
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    proc.stdout.read()
    proc.wait()
    return time.perf_counter() - start


def compare(label, cmd_a, cmd_b, env_a, env_b, runs, target):
    a, b = [], []
    for _ in range(runs):
        a.append(run_once(cmd_a, env_a))
        b.append(run_once(cmd_b, env_b))
    ma, mb = statistics.median(a), statistics.median(b)
    ratio = ma / mb
    verdict = "met" if ratio <= target else "missed"
    print(f"| {label} | {ma * 1000:.1f} ms | {mb * 1000:.1f} ms | {ratio:.3f}x | "
          f"<= {target}x {verdict} |")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bin_dir = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
    supervised = dict(base)
    in_process = dict(base, ORBA_TEST_SUPERVISE="0")
    exe = lambda name: os.path.join(bin_dir, name)
    print("| figure | supervised | reference | ratio | target |")
    print("|---|---|---|---|---|")
    compare("trivial, 10,000 tests, serial", [exe("trivial_orbatest"), "--test-threads", "1"],
            [exe("trivial_orbatest"), "--test-threads", "1"], supervised, in_process, runs, 1.05)
    compare("trivial, 10,000 tests, default", [exe("trivial_orbatest")],
            [exe("trivial_orbatest")], supervised, in_process, runs, 1.05)
    compare("empty registry against in-process", [exe("empty_orbatest")],
            [exe("empty_orbatest")], supervised, in_process, runs * 3, 1.2)
    compare("empty registry against GoogleTest", [exe("empty_orbatest")],
            [exe("empty_gtest")], supervised, base, runs * 3, 1.2)
    compare("realistic suite, default", [exe("realistic_orbatest")],
            [exe("realistic_orbatest")], supervised, in_process, runs, 1.02)


if __name__ == "__main__":
    main()
