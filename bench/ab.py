#!/usr/bin/env python3
"""Side-by-side wall time of harness builds on the trivial suite, against the bare-thread program.

    bench/ab.py [--rounds N] [--tests N] [--threads N] NAME=BINARY [NAME=BINARY ...]

Each BINARY is the counted suite of bench/suites/gen_perf.py linked against one build of the
harness (bench/report.sh leaves the current one in build/bench-report/bin/counted_orbatest; link
the same source against another build's liborbatest.a to compare two commits). Every round runs
the bare-thread program (build/bench-report/bin/bare_threads), the same in its "named" mode
(each thread names itself and sets up an alternate signal stack: the floor of a harness that
names every test's thread and reports stack overflows), and then each binary once, the way
bench/perf.py runs them (its run_measured: standard output drained from a pipe, the summary
checked). Prints, per binary, the median wall time and its ratio to the bare program's median,
the ratio of the first quartiles and that of the minima.

Wall time on a shared machine drifts by tens of percent over minutes; interleaving spreads the
drift over every binary alike, and more rounds narrow the medians (21 to 45 gave steady ratios
here). Not a test: the figures depend on the machine and on its load.
"""
import argparse
import os
import statistics
import sys

from perf import BASE_ENV, run_measured

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BARE = os.path.join(ROOT, "build", "bench-report", "bin", "bare_threads")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--tests", type=int, default=10000)
    parser.add_argument("--threads", type=int, default=1, help="--test-threads of the harness")
    parser.add_argument("binaries", nargs="+", metavar="NAME=BINARY")
    args = parser.parse_args()
    if not os.access(BARE, os.X_OK):
        sys.exit(f"{BARE} is missing: run bench/report.sh once to build it")

    # (argv, environment, tests the summary must count), as bench/perf.py's kernel figures run them
    configs = {"bare": ([BARE, str(args.tests)], BASE_ENV, None),
               "bare named": ([BARE, str(args.tests), "named"], BASE_ENV, None)}
    for entry in args.binaries:
        name, sep, path = entry.partition("=")
        if not sep or not name or name in configs:
            sys.exit(f"expected a new NAME=BINARY, got {entry!r}")
        configs[name] = ([path, "--test-threads", str(args.threads)],
                         dict(BASE_ENV, BENCH_TEST_COUNT=str(args.tests)), args.tests)

    samples = {name: [] for name in configs}
    for _ in range(args.rounds):
        for name, (argv, env, expect) in configs.items():
            samples[name].append(run_measured(argv, env, expect)["wall"])

    def quartile(values):
        return statistics.quantiles(values, n=4)[0] if len(values) > 1 else values[0]

    bare = samples["bare"]
    print(f"{args.tests:,} trivial tests, --test-threads {args.threads}, {args.rounds} rounds")
    for name, values in samples.items():
        median = statistics.median(values)
        print(f"  {name:<12} median {median * 1e3:8.1f} ms  {median / statistics.median(bare):.3f}x"
              f"   first quartile {quartile(values) / quartile(bare):.3f}x"
              f"   minimum {min(values) / min(bare):.3f}x")


if __name__ == "__main__":
    main()
