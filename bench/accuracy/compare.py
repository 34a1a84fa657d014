#!/usr/bin/env python3
"""Runs both benchmark programs in interleaved rounds and prints the comparison.

Every round runs each workload once through orbatest (one process per workload) and then the
Google Benchmark program once. Google Benchmark reports a mean over its whole run in wall-clock
time ("real") and in CPU time of the process ("cpu"); orbatest reports the median of short
wall-clock batches, which leaves out batches during which the process was descheduled. On an idle
machine real and cpu agree; on a busy one only cpu is comparable, so the verdict uses cpu and the
real ratio is shown beside it.
"""
import json
import statistics
import subprocess
import sys

WORKLOADS = ["empty", "sum", "sort"]
RATIO_LIMIT = 0.10
SPREAD_LIMIT = 0.05
WALL_LIMIT = 3.0


def run_ours(exe, workload):
    out = subprocess.run([exe, workload], check=True, capture_output=True, text=True).stdout
    median, wall, samples = out.split()
    return float(median), float(wall), int(samples)


def run_gbench(exe):
    out = subprocess.run([exe, "--benchmark_format=json"], check=True, capture_output=True,
                         text=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        figures[b["name"]] = (b["real_time"] * scale, b["cpu_time"] * scale)
    return figures


def main():
    ours_exe, gb_exe, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    ours = {w: [] for w in WORKLOADS}
    gb = {w: [] for w in WORKLOADS}
    for r in range(rounds):
        for w in WORKLOADS:
            ours[w].append(run_ours(ours_exe, w))
        figures = run_gbench(gb_exe)
        for w in WORKLOADS:
            gb[w].append(figures[w])
        print(f"round {r + 1}: " + "  ".join(
            f"{w} ours {ours[w][-1][0]:.3f} gb-cpu {gb[w][-1][1]:.3f} gb-real {gb[w][-1][0]:.3f}"
            for w in WORKLOADS), flush=True)

    print()
    print(f"{'workload':<8} {'ours ns':>11} {'gb cpu ns':>11} {'gb real ns':>11} "
          f"{'ours/cpu':>9} {'ours/real':>9} {'spread':>7} {'gb spread':>9} {'max wall':>8} "
          f"{'samples':>9}  verdict")
    all_ok = True
    for w in WORKLOADS:
        medians = [m for m, _, _ in ours[w]]
        walls = [t for _, t, _ in ours[w]]
        samples = [s for _, _, s in ours[w]]
        ours_mid = statistics.median(medians)
        gb_real = statistics.median(r for r, _ in gb[w])
        gb_cpu = statistics.median(c for _, c in gb[w])
        spread = (max(medians) - min(medians)) / ours_mid
        gb_cpus = [c for _, c in gb[w]]
        gb_spread = (max(gb_cpus) - min(gb_cpus)) / gb_cpu
        ratio_cpu = ours_mid / gb_cpu
        ratio_real = ours_mid / gb_real
        ok = abs(ratio_cpu - 1) <= RATIO_LIMIT and spread <= SPREAD_LIMIT and max(walls) <= WALL_LIMIT
        all_ok = all_ok and ok
        print(f"{w:<8} {ours_mid:>11.3f} {gb_cpu:>11.3f} {gb_real:>11.3f} {ratio_cpu:>9.3f} "
              f"{ratio_real:>9.3f} {spread * 100:>6.2f}% {gb_spread * 100:>8.2f}% {max(walls):>7.2f}s "
              f"{min(samples):>4}-{max(samples):<4} {'ok' if ok else 'OUT OF TARGET'}")
    print()
    print("gb spread: the same spread of Google Benchmark's cpu figure, the noise of the machine")
    print(f"targets: ours/gb within ±{RATIO_LIMIT:.0%}, spread of our median over {rounds} runs "
          f"at most {SPREAD_LIMIT:.0%}, wall time per benchmark at most {WALL_LIMIT:.0f} s")
    with open("/proc/loadavg") as f:
        print("load average:", " ".join(f.read().split()[:3]))
    return 0 if all_ok else 1


if __name__ == "__main__":
    sys.exit(main())
