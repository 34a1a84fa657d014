#!/usr/bin/env python3
"""Runs the mixed suite fixture_fail_threads (passing and failing tests, failures in threads the
tests start, failed non-fatal checks, a test thread that calls pthread_exit or is cancelled,
forked children that return into the harness, output printed from threads) 200 times with
`--test-threads 8` and 200 times with the default concurrency (20 and 20 in sanitizer builds),
and checks every run: each test is
reported exactly once with its own status, each failure block shows the note that says why,
the summary counts agree, standard error holds at most the failing child's report and the
status is 101. A lost, doubled or
wrong result, a hang (time limit) or a crash fails the script.
"""
import argparse
import concurrent.futures
import os
import re
import sys

RUNS = 200
# A sanitized process costs a large part of a second just to start: fewer runs keep the pass short
# (ORBA_STRESS_RUNS sets the number for a longer hunt).
SANITIZED_RUNS = 20
RESULT = re.compile(r"^test (\S+)(?: - should panic)? \.\.\. (ok|FAILED)$", re.M)
BLOCK = re.compile(r"^---- (\S+) stdout ----\n(.*?)(?=^---- |^failures:\n)", re.M | re.S)
ENDED = "note: the test's thread ended before the test finished (pthread_exit or cancellation)"
EXPECTED = {
    "checks::none_fail": ("ok", None),
    "checks::one_fails": ("FAILED", "note: 1 check failed"),
    "checks::two_fail_one_in_a_thread": ("FAILED", "note: 2 checks failed"),
    "child::assertion_fails": ("FAILED", "note: a thread started by the test failed"),
    "child::exception_escapes": ("FAILED", "note: a thread started by the test failed"),
    "child::failure_expected_in_body": ("ok", None),
    "child::nested_thread_panics": ("FAILED", "note: a thread started by the test failed"),
    "child::passes_and_prints": ("ok", None),
    "child::two_threads_fail": ("FAILED", "note: 2 threads started by the test failed"),
    "ends::cancelled": ("FAILED", ENDED),
    "ends::fork_child_fails": ("ok", None),
    "ends::fork_child_returns": ("ok", None),
    "ends::pthread_exit_in_body": ("FAILED", ENDED),
}
# The forked child that fails writes its report straight to standard error.
CHILD_REPORT = re.compile(
    r"(\nthread 'ends::fork_child_fails' \(\d+\) panicked at \S*fail_threads\.cpp:\d+:\d+:\n"
    r"failing in the child\n"
    r"(note: run with `ORBA_BACKTRACE=1` environment variable to display a backtrace\n)?)?")
ALL_TESTS = 13


def summary_pattern():
    passed = sum(1 for status, _ in EXPECTED.values() if status == "ok")
    return re.compile(rf"\ntest result: FAILED\. {passed} passed; {len(EXPECTED) - passed} failed; "
                      rf"0 ignored; 0 measured; {ALL_TESTS - len(EXPECTED)} filtered out; "
                      r"finished in \d+\.\d\ds\n\n\Z")


def check_run(exe, args):
    import subprocess
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
    for name in ("TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    try:
        proc = subprocess.run([exe] + args, stdin=subprocess.DEVNULL, capture_output=True,
                              env=env, timeout=120)
    except subprocess.TimeoutExpired:
        return ["the run did not end within 120 s"], ""
    out, err = proc.stdout.decode(errors="replace"), proc.stderr.decode(errors="replace")
    problems = []
    if proc.returncode != 101 or not CHILD_REPORT.fullmatch(err):
        problems.append(f"status {proc.returncode}, stderr {err!r}")
    results = RESULT.findall(out)
    names = [name for name, _ in results]
    if sorted(names) != sorted(EXPECTED):
        problems.append(f"reported tests {sorted(names)}")
    for name, status in results:
        if name in EXPECTED and EXPECTED[name][0] != status:
            problems.append(f"{name}: {status}")
    blocks = dict(BLOCK.findall(out))
    for name, (status, note) in EXPECTED.items():
        if note is None:
            continue
        if not blocks.get(name, "").rstrip("\n").endswith(note):
            problems.append(f"{name}: failure block {blocks.get(name)!r}")
    if not summary_pattern().search(out):
        problems.append("summary missing or wrong")
    return problems, out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    exe = os.path.join(os.path.abspath(ap.parse_args().bin_dir), "fixture_fail_threads")
    with open(exe, "rb") as f:
        image = f.read()
    sanitized = b"libasan.so" in image or b"libtsan.so" in image
    runs = int(os.environ.get("ORBA_STRESS_RUNS", SANITIZED_RUNS if sanitized else RUNS))
    # Two things this compiler's AddressSanitizer runtime cannot do, left to the other builds: a
    # cancelled thread unwinds past stack poison it cannot clear (it then reports a false
    # overflow), and its allocator is not fork-safe (a forked child can block on an allocator
    # lock that another thread held at the fork).
    skip = []
    if b"libasan.so" in image:
        skip = ["--skip", "ends::cancelled", "--skip", "ends::fork_"]
        for name in [n for n in EXPECTED if n == "ends::cancelled" or n.startswith("ends::fork_")]:
            del EXPECTED[name]
    jobs = [["--test-threads", "8"] + skip] * runs + [skip] * runs
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for args, (problems, out) in zip(jobs, pool.map(lambda a: check_run(exe, a), jobs)):
            if problems:
                print(f"run with {args}:\n  " + "\n  ".join(problems))
                print(out)
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
