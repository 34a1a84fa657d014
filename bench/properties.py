#!/usr/bin/env python3
"""Figures of the property-test benchmark (run by bench/properties.sh): cases per second of the
cheap property over std::vector<int>, orbatest against RapidCheck (100,000 cases, median of the
runs, start-up included), and the time and the result of shrinking the two standard problems on
seeds 1 to 10 for each. The time of a failing run is given less the median time of a run of the
same executable that passes one case (its start-up), so that it shows the search and shrinking
rather than how long each program takes to start.

Usage: properties.py BIN_DIR [runs]
"""
import collections
import os
import re
import statistics
import subprocess
import sys
import time

CASES = 100000


def timed(cmd, env):
    full = dict(os.environ, CI="true", **env)
    start = time.perf_counter()
    proc = subprocess.run(cmd, env=full, capture_output=True, text=True)
    return time.perf_counter() - start, proc.stdout + proc.stderr


def orbatest_result(out):
    draws = re.findall(r"^  draw \d+: (.*)$", out, re.M)
    return " ".join(draws) if draws else "(none)"


def rapidcheck_result(out):
    m = re.search(r"Falsifiable after .*?\n\n(.*?)\n\n[^\n]*\.cpp:\d+:", out, re.S)
    if not m:
        return "(none)"
    values = [line for line in m.group(1).splitlines() if line and not line.endswith(":")]
    return " ".join(values)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bin_dir = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    orba = os.path.join(bin_dir, "orbatest_props")
    rc = os.path.join(bin_dir, "rapidcheck_props")

    print(f"| cheap property, {CASES} cases | median wall time | cases per second |")
    print("|---|---|---|")
    rows = [
        ("orbatest, gen::any<std::vector<int>>() (5 elements on average)",
         [orba, "--exact", "bench::reverse_twice_any"],
         {"ORBA_PROPERTY_CASES": str(CASES), "ORBA_PROPERTY_SEED": "1"}),
        ("orbatest, length drawn from 0..100 (50 elements on average)",
         [orba, "--exact", "bench::reverse_twice_sized"],
         {"ORBA_PROPERTY_CASES": str(CASES), "ORBA_PROPERTY_SEED": "1"}),
        ("RapidCheck, std::vector<int> argument (sizes 0..100)",
         [rc, "reverse_twice"], {"RC_PARAMS": f"max_success={CASES} seed=1"}),
    ]
    for label, cmd, env in rows:
        times = [timed(cmd, env)[0] for _ in range(runs)]
        median = statistics.median(times)
        print(f"| {label} | {median * 1000:.0f} ms | {CASES / median:,.0f} |")

    startup = {
        "orbatest": statistics.median(
            timed([orba, "--exact", "bench::reverse_twice_any"], {"ORBA_PROPERTY_CASES": "1"})[0]
            for _ in range(runs)),
        "RapidCheck": statistics.median(
            timed([rc, "reverse_twice"], {"RC_PARAMS": "max_success=1"})[0] for _ in range(runs)),
    }
    print()
    print("Start-up (a run of one passing case): " +
          ", ".join(f"{k} {v * 1000:.1f} ms" for k, v in startup.items()))
    for problem in ["shrink_max_below_900", "shrink_total_length"]:
        print()
        print(f"| {problem}, seeds 1-10 | median time less start-up | results (count) |")
        print("|---|---|---|")
        for label, run in [
            ("orbatest", lambda s: timed([orba, "--exact", "bench::" + problem],
                                         {"ORBA_PROPERTY_SEED": str(s)})),
            ("RapidCheck", lambda s: timed([rc, problem], {"RC_PARAMS": f"seed={s}"})),
        ]:
            times, results = [], collections.Counter()
            for seed in range(1, 11):
                elapsed, out = run(seed)
                times.append(elapsed)
                results[orbatest_result(out) if label == "orbatest" else rapidcheck_result(out)] += 1
            shown = "; ".join(f"`{r}` ({n})" for r, n in results.most_common())
            spent = max(0.0, statistics.median(times) - startup[label])
            print(f"| {label} | {spent * 1000:.1f} ms | {shown} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
