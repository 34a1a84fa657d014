#!/usr/bin/env python3
"""Misbehaving tests next to others in a parallel run, where the order of the report lines is not
fixed (the golden cases stress_* cover the serial runs byte for byte):

- threads left running by tests keep printing: nothing of theirs reaches the report, each failing
  test shows exactly its own output, the summary is whole, the process exits with 101;
- a failure that cannot unwind while other tests run: standard output holds whole report lines
  (the last one may be cut where the abort stopped the formatter), then the aborting test's
  captured output in one piece; standard error holds the report, then the tests still running
  with their output; the process aborts.
"""
import argparse
import os
import re
import signal
import subprocess
import sys

RUNS = 5
HEADER = re.compile(r"^\nrunning (\d+) tests\n")
RESULT = re.compile(r"^test (\S+) \.\.\. (ok|FAILED)$", re.M)
BLOCK = re.compile(r"^---- (\S+) stdout ----\n(.*?)(?=^---- |^failures:\n)", re.M | re.S)
TID = re.compile(r"' \(\d+\) panicked at \S*stress_suite\.cpp:\d+:\d+:")

GHOST_FAILURES = {
    "ghost::b_prints_then_fails":
        "own line 1\nown line 2\nown line 3\n\n"
        "thread 'ghost::b_prints_then_fails' (TID) panicked at stress_suite.cpp:\n"
        "assertion `left == right` failed\n  left: 2\n right: 3\n"
        "note: run with `ORBA_BACKTRACE=1` environment variable to display a backtrace\n\n",
    "ghost::e_returns_failure": "before returning a failure\nError: returned failure\n\n",
}
RESCUED = "captured before the throw\ncaptured on stderr before the throw\n"
ABORT_REPORT = (
    "\nthread 'nounwind::throws_through_noexcept' (TID) panicked at <unknown location>:\n"
    "uncaught exception of type `std::runtime_error`: thrown through a noexcept function\n"
    "note: run with `ORBA_BACKTRACE=1` environment variable to display a backtrace\n"
    "fatal runtime error: a failure could not unwind (it left a noexcept function or called "
    "std::terminate), aborting\n")

STILL_RUNNING = re.compile(r"(tests running when the process ended:\n(    filler::t\d\d\n)+"
                           r"(\n---- filler::t\d\d stdout ----\n(filler output line \d+\n)*)*)?")


def run(exe, args):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           # How a run ends when its tests run in the reporting process itself; a supervised run
           # (the default) keeps going, which the golden cases and stress_supervised check.
           "ORBA_TEST_SUPERVISE": "0"}
    proc = subprocess.run([exe] + args, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                          timeout=300)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


def check_ghosts(exe):
    status, out, err = run(exe, ["--test-threads", "4", "ghost::"])
    problems = []
    if status != 101 or err:
        problems.append(f"status {status}, stderr {err!r}")
    if "ghost " in out.replace("ghost::", ""):
        problems.append("output of a left-running thread reached the report")
    results = sorted(RESULT.findall(out))
    expected = sorted([("ghost::a_leaves_printing_threads", "ok"),
                       ("ghost::b_prints_then_fails", "FAILED"),
                       ("ghost::c_passes_while_ghosts_print", "ok"),
                       ("ghost::d_leaves_more_printing_threads", "ok"),
                       ("ghost::e_returns_failure", "FAILED")])
    if results != expected:
        problems.append(f"results {results}")
    blocks = {name: TID.sub("' (TID) panicked at stress_suite.cpp:", text).rstrip("\n")
              for name, text in BLOCK.findall(out)}
    if blocks != {name: text.rstrip("\n") for name, text in GHOST_FAILURES.items()}:
        problems.append(f"failure blocks {blocks!r}")
    if not re.search(r"\ntest result: FAILED\. 3 passed; 2 failed; 0 ignored; 0 measured; "
                     r"\d+ filtered out; finished in \d+\.\d\ds\n\n\Z", out):
        problems.append("summary missing or not last")
    return problems, out


def check_abort(exe):
    status, out, err = run(exe, ["--test-threads", "4", "filler::", "nounwind::throws_through"])
    problems = []
    if status != -signal.SIGABRT:
        problems.append(f"status {status}")
    err = re.sub(r"' \(\d+\) panicked", "' (TID) panicked", err)
    # After the report: the tests still running at the abort, with what they had printed.
    if not err.startswith(ABORT_REPORT) or not STILL_RUNNING.fullmatch(err[len(ABORT_REPORT):]):
        problems.append(f"stderr {err!r}")
    m = HEADER.match(out)
    if not m or m.group(1) != "17":
        problems.append("no header")
        return problems, out
    if not out.endswith(RESCUED):
        problems.append("the captured output is not at the end in one piece")
        return problems, out
    body = out[m.end():len(out) - len(RESCUED)]
    lines = body.split("\n")
    last = lines.pop()  # text after the last line break: a report line the abort cut short
    for line in lines:
        if not re.fullmatch(r"test filler::t\d\d \.\.\. ok", line):
            problems.append(f"unexpected line {line!r}")
    if last and not any(f"test filler::t{n:02d} ... ok".startswith(last) for n in range(16)):
        problems.append(f"unexpected cut line {last!r}")
    return problems, out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    exe = os.path.join(os.path.abspath(ap.parse_args().bin_dir), "fixture_stress_suite")
    failed = False
    for check in (check_ghosts, check_abort):
        for i in range(RUNS):
            problems, out = check(exe)
            if problems:
                failed = True
                print(f"{check.__name__}, run {i + 1}:\n  " + "\n  ".join(problems))
                print(out)
                break
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
