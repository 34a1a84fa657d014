#!/usr/bin/env python3
"""Crash reports of fixture_fail_signal_kinds for every signal whose default action ends the
process (besides those of fail_signals.py): each test prints, then raises its signal (sigalrm
sets an alarm and waits). Standard error names the signal (the thread that took it, or the run
stopped, for SIGHUP and SIGQUIT), lists the running test with its output and the test that had
failed; the process ends with the signal. A JSON run's event lines still parse and the report
says the document is incomplete.
"""
import argparse
import json
import os
import re
import signal
import subprocess
import sys

FAILED_FIRST = (
    "tests that had failed:\n    kinds::fails_first\n\n---- kinds::fails_first stdout ----\n"
    "output of the failed test\n\nthread 'kinds::fails_first' (TID) panicked at "
    "fail_signal_kinds.cpp:\nan ordinary failure\n"
    "note: run with `ORBA_BACKTRACE=1` environment variable to display a backtrace\n")

# test name, signal number, the signal as the report names it, who took it
KINDS = [
    ("sighup", signal.SIGHUP, "SIGHUP (hangup)", None),
    ("sigquit", signal.SIGQUIT, "SIGQUIT (quit)", None),
    ("sigalrm", signal.SIGALRM, "SIGALRM (alarm clock)", "main"),
    ("sigusr1", signal.SIGUSR1, "SIGUSR1 (user-defined signal 1)", "kinds::sigusr1"),
    ("sigusr2", signal.SIGUSR2, "SIGUSR2 (user-defined signal 2)", "kinds::sigusr2"),
    ("sigxcpu", signal.SIGXCPU, "SIGXCPU (CPU time limit exceeded)", "kinds::sigxcpu"),
    ("sigxfsz", signal.SIGXFSZ, "SIGXFSZ (file size limit exceeded)", "kinds::sigxfsz"),
    ("sigsys", signal.SIGSYS, "SIGSYS (bad system call)", "kinds::sigsys"),
    ("sigtrap", signal.SIGTRAP, "SIGTRAP (trace/breakpoint trap)", "kinds::sigtrap"),
    ("sigio", signal.SIGIO, "SIGIO (I/O possible)", "kinds::sigio"),
    ("sigvtalrm", signal.SIGVTALRM, "SIGVTALRM (virtual timer expired)", "kinds::sigvtalrm"),
    ("sigprof", signal.SIGPROF, "SIGPROF (profiling timer expired)", "kinds::sigprof"),
    ("sigstkflt", signal.SIGSTKFLT, "SIGSTKFLT (stack fault)", "kinds::sigstkflt"),
    ("sigpwr", signal.SIGPWR, "SIGPWR (power failure)", "kinds::sigpwr"),
    ("sigrtmin_plus_1", signal.SIGRTMIN + 1, "SIGRTMIN+1 (real-time signal)",
     "kinds::sigrtmin_plus_1"),
]


def expected_stderr(name, text, taker):
    if taker is None:
        head = f"\nerror: the run was stopped by signal {text}\n"
    else:
        head = f"\nthread '{taker}' (TID) received signal {text}\n"
    output = f"printed before {name}\n" + ("" if name == "sigalrm" else "and to stderr\n")
    return (head + f"tests running when the process ended:\n    kinds::{name}\n\n"
            f"---- kinds::{name} stdout ----\n{output}\n" + FAILED_FIRST)


def normalize(text):
    text = re.sub(r"' \(\d+\) (panicked|received)", r"' (TID) \1", text)
    return re.sub(r"panicked at \S*fail_signal_kinds\.cpp:\d+:\d+:",
                  "panicked at fail_signal_kinds.cpp:", text)


def run(exe, args):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           "ORBAC_BOOTSTRAP": "",
           # How a run in one process ends; a supervised run (the default) goes on, which
           # supervised_signal_kinds checks.
           "ORBA_TEST_SUPERVISE": "0"}
    proc = subprocess.run([exe] + args, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                          timeout=120)
    return proc.returncode, proc.stdout.decode(), normalize(proc.stderr.decode())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    exe = os.path.join(os.path.abspath(ap.parse_args().bin_dir), "fixture_fail_signal_kinds")
    failed = False
    for name, sig, text, taker in KINDS:
        args = ["--test-threads", "1", "--exact", "kinds::fails_first", f"kinds::{name}"]
        status, out, err = run(exe, args)
        expected_err = expected_stderr(name, text, taker)
        expected_out = (f"\nrunning 2 tests\ntest kinds::fails_first ... FAILED\n"
                        f"test kinds::{name} ... ")
        if status != -sig or err != expected_err or out != expected_out:
            failed = True
            print(f"{args}: status {status}\n--- stderr\n{err}--- expected\n{expected_err}"
                  f"--- stdout\n{out!r}\n--- expected\n{expected_out!r}")

    # A JSON run cut by a signal: the lines written parse; standard error says it is cut.
    args = ["--test-threads", "1", "--exact", "kinds::fails_first", "kinds::sigusr2",
            "-Z", "unstable-options", "--format", "json"]
    status, out, err = run(exe, args)
    note = "note: the run ended early: the report on standard output is incomplete\n"
    try:
        events = [json.loads(line) for line in out.splitlines()]
    except json.JSONDecodeError as e:
        events = []
        print(f"json: {e}: {out!r}")
    if status != -signal.SIGUSR2 or not err.endswith(note) or len(events) != 4:
        failed = True
        print(f"json: status {status}\n--- stderr\n{err}--- stdout\n{out}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
