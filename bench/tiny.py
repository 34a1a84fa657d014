#!/usr/bin/env python3
"""The tiny suite of bench/report.sh: 600 tests of about 30 us of CPU each
(bench/suites/gen_tiny.py) run by orbatest (default, serial, each supervised and in one process),
doctest, GoogleTest and the bare thread-per-test programs, interleaved; prints wall, user and
system time per run (medians) and the ratios against the targets.

  tiny.py BIN_DIR [OUT.json]

BIN_DIR holds tiny_orbatest, tiny_doctest, tiny_gtest and tiny_bare. Environment:
  BENCH_TINY_RUNS   rounds (default 21): every program runs once per round, in turn
  BENCH_TINY_TESTS  the suite's size the programs were generated with (default 600)
  BENCH_TINY_QUIET  seconds each run may wait for the machine to be idle (no other runnable
                    process in /proc/stat) before it starts (default 10; 0: no wait). A
                    30 ms run that shares its two processors with a compiler measures the
                    compiler: on a virtual machine a wake-up that crosses to a busy processor
                    can cost a hundred times a test
"""
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from perf import BASE_ENV, run_measured  # noqa: E402

RUNS = int(os.environ.get("BENCH_TINY_RUNS", "21"))
TESTS = int(os.environ.get("BENCH_TINY_TESTS", "600"))
QUIET = float(os.environ.get("BENCH_TINY_QUIET", "10"))
waited = {"runs": 0, "gave_up": 0}


def runnable():
    """Processes runnable right now, this one included."""
    with open("/proc/stat", encoding="utf-8") as f:
        for line in f:
            if line.startswith("procs_running "):
                return int(line.split()[1])
    return 1


def wait_until_idle():
    give_up = time.monotonic() + QUIET
    first = True
    while QUIET > 0:
        # Three looks in a row, so that a compiler between two of its files is not taken for idle.
        if all(runnable() <= 1 for _ in range(3)):
            return
        if first:
            waited["runs"] += 1
            first = False
        if time.monotonic() >= give_up:
            waited["gave_up"] += 1
            return
        time.sleep(0.05)


def interleaved(configs, runs):
    """Runs every configuration once per round, `runs` rounds, each run after waiting for an idle
    machine; medians per configuration."""
    samples = {name: [] for name in configs}
    for _ in range(runs):
        for name, (argv, env, expect) in configs.items():
            wait_until_idle()
            samples[name].append(run_measured(argv, env, expect))
    return {name: {key: statistics.median(s[key] for s in runs_) for key in runs_[0]}
            for name, runs_ in samples.items()}


def configs(bin_dir):
    orba = os.path.join(bin_dir, "tiny_orbatest")
    bare = os.path.join(bin_dir, "tiny_bare")
    inproc = dict(BASE_ENV, ORBA_TEST_SUPERVISE="0")
    return {
        "orbatest default": ([orba], BASE_ENV, TESTS),
        "orbatest --test-threads 1": ([orba, "--test-threads", "1"], BASE_ENV, TESTS),
        "orbatest default, in process": ([orba], inproc, TESTS),
        "orbatest serial, in process": ([orba, "--test-threads", "1"], inproc, TESTS),
        "doctest": ([os.path.join(bin_dir, "tiny_doctest")], BASE_ENV, None),
        "GoogleTest": ([os.path.join(bin_dir, "tiny_gtest")], BASE_ENV, None),
        "bare, 1 at once": ([bare, str(TESTS), "1"], BASE_ENV, None),
        "bare, 2 at once": ([bare, str(TESTS), "2"], BASE_ENV, None),
        "named bare, 1 at once": ([bare, str(TESTS), "1", "named"], BASE_ENV, None),
        "named bare, 2 at once": ([bare, str(TESTS), "2", "named"], BASE_ENV, None),
        "named bare, 2, successors": ([bare, str(TESTS), "2", "successors"], BASE_ENV, None),
        "bare, no test": ([bare, "0", "1"], BASE_ENV, None),
    }


def verdict(ratio, target):
    return f"{ratio:5.2f} (target <= {target}: {'met' if ratio <= target else 'MISSED'})"


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    medians = interleaved(configs(sys.argv[1]), RUNS)
    print(f"  {waited['runs']} runs waited for other processes to finish, {waited['gave_up']} "
          f"gave up waiting after {QUIET:g} s; load average after: "
          f"{' '.join(open('/proc/loadavg', encoding='utf-8').read().split()[:3])}")
    print(f"  {'':<31}{'wall':>10}{'user':>10}{'system':>10}{'system/test':>14}")
    for name, m in medians.items():
        print(f"  {name:<31}{m['wall'] * 1e3:8.1f}ms{m['user'] * 1e3:8.1f}ms{m['sys'] * 1e3:8.1f}ms"
              f"{m['sys'] * 1e6 / TESTS:11.1f} us", flush=True)
    d, s = medians["orbatest default"], medians["orbatest --test-threads 1"]
    di, si = medians["orbatest default, in process"], medians["orbatest serial, in process"]
    doc = medians["doctest"]
    print(f"  default / serial, wall:              {verdict(d['wall'] / s['wall'], 0.75)}")
    print(f"  default / doctest, wall:             {verdict(d['wall'] / doc['wall'], 1.2)}")
    print(f"  default / serial, system per test:   {verdict(d['sys'] / s['sys'], 1.5)}")
    print(f"  in process: default / serial, wall:  {verdict(di['wall'] / si['wall'], 0.75)}")
    print(f"  in process: default / doctest, wall: {verdict(di['wall'] / doc['wall'], 1.2)}")
    print(f"  in process: default / serial, system:{verdict(di['sys'] / si['sys'], 1.5)}")
    if len(sys.argv) == 3:
        with open(sys.argv[2], "w", encoding="utf-8") as f:
            json.dump({"tiny": {"tests": TESTS, "runs": RUNS, "medians": medians}}, f, indent=1,
                      sort_keys=True)


if __name__ == "__main__":
    main()
