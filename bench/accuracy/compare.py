#!/usr/bin/env python3
"""Runs both benchmark programs in interleaved rounds and prints the comparison.

Every round runs each workload once through orbatest (one process per workload) and then the
Google Benchmark program twice: with its defaults, which report a mean over one long run in
wall-clock time ("real") and in CPU time of the process ("cpu"), and with 40 short repetitions, of
which it reports the median. orbatest reports the median of short wall-clock batches, which leaves
out batches during which the process was descheduled. On an idle machine all three reference
figures agree; on a busy one the default real figure counts the time the process waited for a
processor, and so does each of the 20 ms repetitions. The verdict therefore compares with the
default cpu figure, round by round (a busy machine changes speed between rounds); the other
ratios are printed beside it.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys

WORKLOADS = ["empty", "sum", "sort"]
RATIO_LIMIT = 0.10
SPREAD_LIMIT = 0.05
WALL_LIMIT = 3.0
# ACCURACY_CPU=<n> pins the runs to processor n (default 0); ACCURACY_CPU=none leaves them free.
CPU = os.environ.get("ACCURACY_CPU", "0")
PIN = [] if CPU == "none" or not shutil.which("taskset") else ["taskset", "-c", CPU]


def pinned(command):
    """Runs every program on one processor: the processors of a shared virtual machine can differ
    in speed (a busy hyperthread sibling), which would otherwise show as run-to-run spread."""
    return PIN + command


def run_ours(exe, workload):
    out = subprocess.run(pinned([exe, workload]), check=True, capture_output=True, text=True).stdout
    median, wall, samples = out.split()
    return float(median), float(wall), int(samples)


def run_gbench(exe, *flags):
    out = subprocess.run(pinned([exe, "--benchmark_format=json", *flags]), check=True,
                         capture_output=True, text=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        figures[b.get("run_name", b["name"])] = (b["real_time"] * scale, b["cpu_time"] * scale)
    return figures


def run_gbench_robust(exe):
    """The median of 40 short repetitions: filters disturbances the way our median does."""
    return run_gbench(exe, "--benchmark_repetitions=40", "--benchmark_min_time=0.02",
                      "--benchmark_report_aggregates_only=true")


def main():
    ours_exe, gb_exe, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    ours = {w: [] for w in WORKLOADS}
    gb = {w: [] for w in WORKLOADS}
    gb_med = {w: [] for w in WORKLOADS}
    for r in range(rounds):
        for w in WORKLOADS:
            ours[w].append(run_ours(ours_exe, w))
        figures = run_gbench(gb_exe)
        robust = run_gbench_robust(gb_exe)
        for w in WORKLOADS:
            gb[w].append(figures[w])
            gb_med[w].append(robust[w][0])
        print(f"round {r + 1}: " + "  ".join(
            f"{w} ours {ours[w][-1][0]:.3f} gb-med {gb_med[w][-1]:.3f} "
            f"gb-cpu {gb[w][-1][1]:.3f} gb-real {gb[w][-1][0]:.3f}"
            for w in WORKLOADS), flush=True)

    print()
    print("Medians over the rounds. Ratios: ours / Google Benchmark's default figure in real and in")
    print("cpu time, ours / its median of 40 short repetitions (real time), and paired: the median")
    print("over the rounds of ours / its cpu figure of the same round, which cancels slow drifts of")
    print("the machine. spread: (max - min) / median of the per-round figures, ours and Google")
    print("Benchmark's cpu figure (the machine's own noise).")
    print()
    print(f"{'workload':<8} {'ours ns':>10} {'gb real':>10} {'gb cpu':>10} {'gb median':>10} "
          f"{'/real':>6} {'/cpu':>6} {'/median':>7} {'paired':>6} {'spread':>7} {'gb spread':>9} "
          f"{'wall max':>8} {'samples':>9}  verdict")
    all_ok = True
    for w in WORKLOADS:
        medians = [m for m, _, _ in ours[w]]
        walls = [t for _, t, _ in ours[w]]
        samples = [s for _, _, s in ours[w]]
        gb_cpus = [c for _, c in gb[w]]
        ours_mid = statistics.median(medians)
        gb_real = statistics.median(r for r, _ in gb[w])
        gb_cpu = statistics.median(gb_cpus)
        gb_robust = statistics.median(gb_med[w])
        spread = (max(medians) - min(medians)) / ours_mid
        gb_spread = (max(gb_cpus) - min(gb_cpus)) / gb_cpu
        ratios = [ours_mid / gb_real, ours_mid / gb_cpu, ours_mid / gb_robust]
        paired = statistics.median(m / c for m, c in zip(medians, gb_cpus))
        ok = (abs(paired - 1) <= RATIO_LIMIT and spread <= SPREAD_LIMIT
              and max(walls) <= WALL_LIMIT)
        all_ok = all_ok and ok
        print(f"{w:<8} {ours_mid:>10.3f} {gb_real:>10.3f} {gb_cpu:>10.3f} {gb_robust:>10.3f} "
              f"{ratios[0]:>6.3f} {ratios[1]:>6.3f} {ratios[2]:>7.3f} {paired:>6.3f} {spread:>7.1%} "
              f"{gb_spread:>9.1%} {max(walls):>7.2f}s {min(samples):>4}-{max(samples):<4} "
              f"{'ok' if ok else 'OUT OF TARGET'}")
    print()
    print(f"targets: paired ratio within ±{RATIO_LIMIT:.0%}, our spread over {rounds} runs at most "
          f"{SPREAD_LIMIT:.0%}, wall time per benchmark at most {WALL_LIMIT:.0f} s")
    with open("/proc/loadavg") as f:
        print("load average:", " ".join(f.read().split()[:3]), f"on {os.cpu_count()} processors;",
              f"runs pinned to processor {CPU}" if PIN else "runs not pinned")
    return 0 if all_ok else 1


if __name__ == "__main__":
    sys.exit(main())
