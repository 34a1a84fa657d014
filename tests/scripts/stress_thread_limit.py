#!/usr/bin/env python3
"""Tests started when the process may not create another thread (EAGAIN from pthread_create) run
on the scheduler's thread instead and still report exactly one result each.

The limit is RLIMIT_NPROC, which counts the threads of the real user. Root is exempt, so as root
the fixture runs as the unprivileged user 65534 (setpriv) under prlimit; as another user prlimit
alone does. Exits with 77 (skipped) when the limit cannot be put in effect, which a shell
probe tells before the harness runs; any other failure of a run under the limit fails the script.
"""
import argparse
import os
import re
import resource
import shutil
import subprocess
import sys

SKIPPED = 77
NOBODY = 65534

TID = re.compile(rb"' \(\d+\) panicked at [^\n]*stress_suite\.cpp:\d+:\d+:")
TIME = re.compile(rb"finished in \d+\.\d\ds")

NO_WORKER = (b"warning: no test process could be started (a process limit?); the remaining tests "
             b"run in this process\n")

# Everything runs on the main thread: the report of the failing test names it.
EXPECTED_SERIAL = b"""
running 8 tests
test limit::exhausts_threads ... ok
test limit::hold_0 ... ok
test limit::hold_1 ... ok
test limit::hold_2 ... ok
test limit::hold_3 ... ok
test limit::hold_4 ... ok
test limit::hold_5 ... ok
test limit::z_fails_after_the_limit ... FAILED

failures:

---- limit::z_fails_after_the_limit stdout ----
on the main thread

thread 'main' (TID) panicked at stress_suite.cpp:L:C:
failing under the thread limit
note: run with `ORBA_BACKTRACE=1` environment variable to display a backtrace


failures:
    limit::z_fails_after_the_limit

test result: FAILED. 7 passed; 1 failed; 0 ignored; 0 measured; 25 filtered out; finished in X.XXs

"""

# Prints "started" when the shell may start another process.
FORK_PROBE = "/bin/true & wait $! && echo started"


def tasks_of(uid):
    """The number of threads of all processes whose real user is `uid`."""
    count = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/status", encoding="utf-8") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            if int(fields["Uid"].split()[0]) == uid:
                count += int(fields["Threads"])
        except (OSError, KeyError, ValueError):
            continue
    return count


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    exe = os.path.join(os.path.abspath(ap.parse_args().bin_dir), "fixture_stress_suite")

    if not shutil.which("prlimit"):
        print("skipped: prlimit (util-linux) is not installed")
        return SKIPPED
    as_root = os.geteuid() == 0
    if as_root and not shutil.which("setpriv"):
        print("skipped: running as root and setpriv (util-linux) is not installed")
        return SKIPPED
    uid = NOBODY if as_root else os.getuid()

    def run(nproc, program):
        command = ["prlimit", f"--nproc={nproc}"]
        if as_root:
            command += ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
        # LeakSanitizer needs a thread of its own at exit; none is left to it here.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
               "ASAN_OPTIONS": "detect_leaks=0"}
        return subprocess.run(command + program, stdin=subprocess.DEVNULL,
                              capture_output=True, env=env, cwd="/", timeout=300)

    # Is the limit in effect? Asked of the shell, not of the harness: a harness that crashes
    # when it is refused a thread is what this script is for, so that must fail, not skip. The
    # shell must start a process under the hard limit (the wrapper works) and not under 1.
    def forks(nproc):
        return run(nproc, ["/bin/sh", "-c", FORK_PROBE]).stdout == b"started\n"

    hard = resource.getrlimit(resource.RLIMIT_NPROC)[1]
    if not forks("unlimited" if hard == resource.RLIM_INFINITY else hard) or forks(1):
        print("skipped: RLIMIT_NPROC cannot be put in effect with prlimit"
              f"{' and setpriv' if as_root else ''}")
        return SKIPPED

    # The test thread itself must be refused, and the test run on the main thread.
    probe = run(1, [exe, "--test-threads", "1", "--show-output", "--exact", "limit::hold_0"])
    if probe.returncode != 0 or b"hold_0: ran on the main thread" not in probe.stdout:
        print(f"one test under the limit: status {probe.returncode}\n"
              f"{probe.stdout.decode(errors='replace')}{probe.stderr.decode(errors='replace')}")
        return 1

    failures = []

    # No thread can be created at all: every test, in serial and in parallel mode, runs on the
    # main thread, one result each.
    serial = run(1, [exe, "--test-threads", "1", "limit::"])
    out = TIME.sub(b"finished in X.XXs", TID.sub(b"' (TID) panicked at stress_suite.cpp:L:C:",
                                                 serial.stdout))
    # No worker process can be forked either: the run says so once, and runs the tests itself.
    if serial.returncode != 101 or out != EXPECTED_SERIAL or serial.stderr != NO_WORKER:
        failures.append(f"serial run under the limit: status {serial.returncode}\n"
                        f"stdout {out!r}\nstderr {serial.stderr!r}")

    parallel = run(1, [exe, "--test-threads", "4", "--show-output", "limit::hold"])
    lines = parallel.stdout.decode(errors="replace")
    for i in range(6):
        if lines.count(f"test limit::hold_{i} ... ok\n") != 1 or \
                lines.count(f"hold_{i}: ran on the main thread\n") != 1:
            failures.append(f"parallel run: limit::hold_{i} not reported once on the main thread")
    if parallel.returncode != 0 or "test result: ok. 6 passed; 0 failed" not in lines:
        failures.append(f"parallel run: status {parallel.returncode}\n{lines}")

    # Two threads to spare: the first tests take them and wait; the scheduler is refused the
    # next thread, runs that test on its own thread, which releases the waiting ones.
    spare = tasks_of(uid) + 1 + 2
    mixed = run(spare, [exe, "--test-threads", "6", "--show-output", "limit::hold"])
    text = mixed.stdout.decode(errors="replace")
    results = re.findall(r"^test limit::(hold_\d) \.\.\. (\w+)$", text, re.M)
    if sorted(results) != [(f"hold_{i}", "ok") for i in range(6)]:
        failures.append(f"run with {spare} threads allowed: results {results}\n{text}")
    if "ran on the main thread" not in text:
        failures.append(f"run with {spare} threads allowed: no test ran on the main thread\n{text}")
    if mixed.returncode != 0:
        failures.append(f"run with {spare} threads allowed: status {mixed.returncode}\n{text}"
                        f"{mixed.stderr.decode(errors='replace')}")

    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
