#!/usr/bin/env python3
"""Runs the suites that bench/report.sh built, orbatest and GoogleTest alternately, each run with
its standard output on a pipe that this script drains, and prints the median wall time, the
median maximum resident set size and the ratios against the targets.

Usage: measure.py BIN_DIR [RUNS [JSON]]   (JSON: where to write suite B's figure for the table)
BIN_DIR holds <suite>_orbatest, <suite>_gtest (suite: trivial, sleep, print, empty) and
print_once.
"""
import json
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

SUITES = [
    # name, label, tests, extra environment
    ("trivial", "A  10,000 trivial tests", 10000, {}),
    ("sleep", "B  200 tests sleeping 10 ms, ORBA_TEST_THREADS=16", 200, {"ORBA_TEST_THREADS": "16"}),
    ("print", "C  1,000 tests printing 100 lines each", 1000, {}),
    ("empty", "D  empty registry", 0, {}),
]
SUMMARY = re.compile(rb"test result: ok\. (\d+) passed; 0 failed")


def run_once(exe, env):
    """Wall seconds and maximum RSS (KiB) of one run whose standard output goes to a pipe.

    The RSS comes from /usr/bin/time: a child forked from this Python process would report
    Python's own resident size as its maximum (the high-water mark survives exec)."""
    with tempfile.NamedTemporaryFile(prefix="orba-bench-rss-") as rss_file:
        start = time.monotonic()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file.name, exe],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=env)
        tail = b""
        while True:
            chunk = proc.stdout.read(1 << 16)
            if not chunk:
                break
            tail = (tail + chunk)[-4096:]
        status = proc.wait()
        wall = time.monotonic() - start
        proc.stdout.close()
        if status != 0:
            sys.exit(f"{exe}: exit status {status}")
        maxrss = int(open(rss_file.name, encoding="utf-8").read().split()[-1])
    return wall, maxrss, tail


def measure(exe, env, runs, tests=None):
    walls, rss = [], []
    for _ in range(runs):
        wall, maxrss, tail = run_once(exe, env)
        if tests is not None and "orbatest" in os.path.basename(exe):
            m = SUMMARY.search(tail)
            if not m or int(m.group(1)) != tests:
                sys.exit(f"{exe}: unexpected summary in {tail[-300:]!r}")
        walls.append(wall)
        rss.append(maxrss)
    return statistics.median(walls), min(walls), statistics.median(rss)


def ms(seconds):
    return f"{seconds * 1000:9.1f} ms"


def main():
    bin_dir = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    base_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
    results = {}
    print(f"{'suite':<52} {'framework':<9} {'median wall':>12} {'min wall':>12} "
          f"{'max RSS':>10}")
    for name, label, tests, extra in SUITES:
        env = dict(base_env, **extra)
        per = {"orbatest": ([], [], []), "gtest": ([], [], [])}
        # Alternate the two frameworks run by run, so a change in the machine's load hits both.
        for _ in range(runs):
            for fw in ("orbatest", "gtest"):
                wall, low, rss = measure(os.path.join(bin_dir, f"{name}_{fw}"), env, 1, tests)
                per[fw][0].append(wall)
                per[fw][1].append(low)
                per[fw][2].append(rss)
        for fw in ("orbatest", "gtest"):
            walls, lows, rsss = per[fw]
            results[(name, fw)] = (statistics.median(walls), min(lows), statistics.median(rsss))
            wall, low, rss = results[(name, fw)]
            print(f"{label if fw == 'orbatest' else '':<52} {fw:<9} {ms(wall):>12} {ms(low):>12} "
                  f"{rss / 1024:7.1f} MiB")
        o, g = results[(name, "orbatest")], results[(name, "gtest")]
        print(f"{'':<52} {'ratio':<9} {o[0] / g[0]:10.2f} x {o[1] / g[1]:10.2f} x "
              f"{o[2] / g[2]:8.2f} x")
    print_once, print_low, _ = measure(os.path.join(bin_dir, "print_once"), base_env, runs)
    print(f"{'   the 100,000 lines of C printed once by a plain program':<52} {'':<9} "
          f"{ms(print_once):>12} {ms(print_low):>12}")

    floor, floor_low, _ = measure(os.path.join(bin_dir, "threads"), base_env, runs)
    print(f"{'   10,000 threads started and joined one by one':<52} {'':<9} "
          f"{ms(floor):>12} {ms(floor_low):>12}")

    print("\ntargets (medians):")
    a_o, a_g = results[("trivial", "orbatest")][0], results[("trivial", "gtest")][0]
    verdict = lambda ok: "met" if ok else "MISSED"
    print(f"  A  orbatest / GoogleTest = {a_o / a_g:.2f} (target <= 1.50): {verdict(a_o / a_g <= 1.5)}")
    ideal = math.ceil(200 / 16) * 0.010
    b_o, b_g = results[("sleep", "orbatest")][0], results[("sleep", "gtest")][0]
    print(f"  B  ideal ceil(200/16) x 10 ms = {ideal * 1000:.0f} ms; orbatest {b_o * 1000:.1f} ms = "
          f"{b_o / ideal:.2f} x ideal (target <= 1.25): {verdict(b_o / ideal <= 1.25)}; "
          f"GoogleTest (serial) {b_g * 1000:.1f} ms")
    if len(sys.argv) > 3:
        with open(sys.argv[3], "w", encoding="utf-8") as f:
            json.dump({"sleep": {"orbatest": b_o, "gtest": b_g, "ideal": ideal}}, f)
    d_o = results[("empty", "orbatest")][0]
    per_test = max(a_o - d_o, 0.0) / 10000
    c_o = results[("print", "orbatest")][0]
    ceiling = d_o + 1000 * 2 * per_test + print_once
    print(f"  C  per-test cost from A (A - D) / 10,000 = {per_test * 1e6:.1f} us; ceiling = D + "
          f"1,000 x 2 x per-test + printing once = {ceiling * 1000:.1f} ms; orbatest "
          f"{c_o * 1000:.1f} ms = {c_o / ceiling:.2f} x ceiling: {verdict(c_o <= ceiling)}")
    for fw in ("orbatest", "gtest"):
        growth = (results[("trivial", fw)][2] - results[("empty", fw)][2]) / 10000
        label = f"  RSS growth per test ({fw}, (A - D) / 10,000)"
        suffix = f" (target < 2 KiB): {verdict(growth < 2)}" if fw == "orbatest" else ""
        print(f"{label} = {growth * 1024:.0f} bytes{suffix}")


if __name__ == "__main__":
    main()
