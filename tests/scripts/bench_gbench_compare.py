#!/usr/bin/env python3
"""ORBA_BENCH_JSON writes Google Benchmark's JSON output format: the file of a run is read by
Google Benchmark's own compare.py (Debian's libbenchmark-tools, run by the system's Python, which
has its scipy) without errors, both against another run and against itself, and the figures it
shows are the run's. Exit 77 when compare.py or its Python modules are missing."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

COMPARE = "/usr/share/benchmark/compare.py"
PYTHON = "/usr/bin/python3"
ENV = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
       "ORBA_BENCH_TIME": "0.1"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    exe = os.path.abspath(os.path.join(ap.parse_args().bin_dir, "fixture_bench_baseline_suite"))
    if not os.path.exists(COMPARE) or not os.path.exists(PYTHON):
        print(f"{COMPARE} is missing (Debian package libbenchmark-tools)")
        sys.exit(77)
    probe = subprocess.run([PYTHON, "-c", "import scipy.stats, numpy"], capture_output=True)
    if probe.returncode != 0:
        print("compare.py needs scipy and numpy (Debian packages python3-scipy, python3-numpy)")
        sys.exit(77)
    failures = []
    work = tempfile.mkdtemp(prefix="orbatest-gbench-")
    try:
        files = []
        for label, extra in (("before", {}), ("after", {"BENCH_FIXTURE_SLOWER": "1"})):
            path = os.path.join(work, label + ".json")
            proc = subprocess.run([exe, "--bench"], cwd=work, capture_output=True, timeout=60,
                                  env={**ENV, **extra, "ORBA_BENCH_JSON": path})
            if proc.returncode != 0 or not os.path.exists(path):
                sys.exit(f"{label}: status {proc.returncode}\n{proc.stderr.decode()}")
            files.append(path)
        with open(files[0]) as f:
            data = json.load(f)
        for key in ("date", "host_name", "executable", "num_cpus", "library_build_type"):
            if key not in data["context"]:
                failures.append(f"context lacks {key}: {data['context']}")
        names = {b["name"] for b in data["benchmarks"]}
        expected = {f"work::{n}{s}" for n in ("steady", "tunable")
                    for s in ("", "_mean", "_median", "_stddev", "_cv")}
        if names != expected:
            failures.append(f"benchmark entries {sorted(names)}")
        for b in data["benchmarks"]:
            if b["time_unit"] != "ns" or b["iterations"] < 1 or not b["real_time"] > 0 or \
                    b["cpu_time"] != b["real_time"]:
                failures.append(f"entry {b}")
                break
        median = next(b for b in data["benchmarks"] if b["name"] == "work::tunable_median")
        if not 19000 < median["real_time"] < 23000:
            failures.append(f"the median of a 20 us benchmark is {median['real_time']} ns")
        with open(files[1]) as f:
            slower = next(b for b in json.load(f)["benchmarks"]
                          if b["name"] == "work::tunable_median")
        # The change compare.py must report is the one between the two files' medians: 0.3 on a
        # quiet machine, less where a busy one preempted the first run's iterations.
        measured = slower["real_time"] / median["real_time"] - 1
        if not measured > 0.1:
            failures.append(f"26 us against 20 us measured as a change of {measured:.3f}")

        for pair in (files, [files[0], files[0]]):
            proc = subprocess.run([PYTHON, COMPARE, "--no-color", "benchmarks"] + pair,
                                  capture_output=True, timeout=120, cwd=work)
            out = proc.stdout.decode()
            if proc.returncode != 0 or proc.stderr:
                failures.append(f"compare.py {pair}: status {proc.returncode}\n"
                                f"{proc.stderr.decode()}")
                continue
            rows = {line.split()[0]: line.split()[1] for line in out.splitlines()
                    if line.startswith("work::") and len(line.split()) > 2}
            change = float(rows.get("work::tunable_median", "nan"))
            want = measured if pair[0] != pair[1] else 0.0
            if not abs(change - want) < 0.001 or "work::tunable_pvalue" not in out:
                failures.append(f"compare.py {pair}: tunable median change {change}, "
                                f"wanted {want}\n{out[-2000:]}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print(f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
