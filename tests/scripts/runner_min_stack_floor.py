#!/usr/bin/env python3
"""ORBA_MIN_STACK below what a test thread needs is raised to the floor: fixture suites with
failing assertions, panics and backtraces report the same with ORBA_MIN_STACK=1, 4096 and 65536
as with the default stack (standard output, standard error and status compared, thread ids,
addresses and times normalised).
"""
import argparse
import os
import re
import subprocess
import sys

RUNS = [
    ("fixture_printing_suite", ["--test-threads", "1"], {}),
    ("fixture_assert_suite", ["--test-threads", "1"], {}),
    ("fixture_backtrace_suite", ["--test-threads", "1"], {"ORBA_BACKTRACE": "1"}),
    ("fixture_capture_edges", ["--test-threads", "2", "--skip", "forked_child_stdout"], {}),
]
RULES = [
    (r"finished in [0-9]+\.[0-9]{2}s", "finished in X.XXs"),
    (r"\(\d+\) (panicked|received)", r"(TID) \1"),
    (r"0x[0-9a-f]+", "0xADDR"),
]


def run(exe, args, env_extra, stack):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
    env.update(env_extra)
    if stack is not None:
        env["ORBA_MIN_STACK"] = stack
    proc = subprocess.run([exe] + args, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                          timeout=120)
    out, err = proc.stdout.decode(errors="replace"), proc.stderr.decode(errors="replace")
    for pattern, repl in RULES:
        out, err = re.sub(pattern, repl, out), re.sub(pattern, repl, err)
    # Parallel runs finish in any order: compare the lines as sets.
    if "--test-threads" in args and args[args.index("--test-threads") + 1] != "1":
        out = "\n".join(sorted(out.split("\n")))
    return proc.returncode, out, err


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    bin_dir = os.path.abspath(ap.parse_args().bin_dir)
    failed = False
    for name, args, env in RUNS:
        exe = os.path.join(bin_dir, name)
        expected = run(exe, args, env, None)
        if expected[0] != 101:
            failed = True
            print(f"{name}: status {expected[0]} with the default stack")
        for stack in ["1", "4096", "65536"]:
            actual = run(exe, args, env, stack)
            if actual != expected:
                failed = True
                print(f"{name} with ORBA_MIN_STACK={stack}: status {actual[0]}\n--- stdout\n"
                      f"{actual[1]}\n--- stderr\n{actual[2]}\n--- expected stderr\n{expected[2]}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
