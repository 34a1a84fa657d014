#!/usr/bin/env python3
"""Crash reports of fixture_fail_exits for the signals a sanitizer runtime would take over
(segmentation fault, stack overflow in the test's thread and in a thread it started, an
arithmetic fault), serially, without capture and next to other running tests: standard error
names the crashing thread (or says that it overflowed its stack), lists the tests that were
running and shows what each had printed, then the tests that had failed; the process ends with
the original signal. Skipped (77) in sanitizer builds, whose runtimes report these faults
themselves.
"""
import argparse
import os
import re
import signal
import subprocess
import sys

FAILED_FIRST = (
    "tests that had failed:\n    aa::fails_first\n\n---- aa::fails_first stdout ----\n"
    "output of the failed test\n\nthread 'aa::fails_first' (TID) panicked at fail_exits.cpp:\n"
    "an ordinary failure\n"
    "note: run with `ORBA_BACKTRACE=1` environment variable to display a backtrace\n")


def running(name, output):
    text = f"tests running when the process ended:\n    {name}\n"
    if output:
        text += f"\n---- {name} stdout ----\n{output}"
    return text


SERIAL = [
    (["--test-threads", "1", "aa::", "signals::segfault"], signal.SIGSEGV,
     "\nthread 'signals::segfault' (TID) received signal SIGSEGV (segmentation fault)\n"
     + running("signals::segfault", "printed before the crash\n") + "\n" + FAILED_FIRST),
    (["--test-threads", "1", "--exact", "signals::stack_overflow"], signal.SIGSEGV,
     "\nthread 'signals::stack_overflow' has overflowed its stack\n"
     "fatal runtime error: stack overflow\n"
     + running("signals::stack_overflow", "printed before recursing\n")),
    (["--test-threads", "1", "--exact", "signals::stack_overflow_in_a_thread"], signal.SIGSEGV,
     "\nthread '<unnamed>' has overflowed its stack\nfatal runtime error: stack overflow\n"
     + running("signals::stack_overflow_in_a_thread", "")),
    (["--test-threads", "1", "--exact", "signals::divide_by_zero"], signal.SIGFPE,
     "\nthread 'signals::divide_by_zero' (TID) received signal SIGFPE (arithmetic error)\n"
     + running("signals::divide_by_zero", "")),
    (["--nocapture", "--exact", "signals::segfault"], signal.SIGSEGV,
     "\nthread 'signals::segfault' (TID) received signal SIGSEGV (segmentation fault)\n"
     + running("signals::segfault", "")),
]


def normalize(text):
    text = re.sub(r"' \(\d+\) (panicked|received)", r"' (TID) \1", text)
    return re.sub(r"panicked at \S*fail_exits\.cpp:\d+:\d+:", "panicked at fail_exits.cpp:", text)


def run(exe, args):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           # How a run ends when its tests run in the reporting process itself; a supervised run
           # (the default) keeps going, which the golden cases and stress_supervised check.
           "ORBA_TEST_SUPERVISE": "0"}
    proc = subprocess.run([exe] + args, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                          timeout=120)
    return proc.returncode, proc.stdout.decode(), normalize(proc.stderr.decode())


def check_parallel(exe):
    """A crash while other tests run: each running test is listed with its own output."""
    status, out, err = run(exe, ["--test-threads", "4", "slow::", "signals::segfault"])
    problems = []
    if status != -signal.SIGSEGV:
        problems.append(f"status {status}")
    header = "\nthread 'signals::segfault' (TID) received signal SIGSEGV (segmentation fault)\n"
    m = re.fullmatch(r"tests running when the process ended:\n((?:    \S+\n)+)(.*)",
                     err[len(header):], re.S) if err.startswith(header) else None
    if not m:
        return problems + [f"stderr {err!r}"]
    listed = m.group(1).split()
    if "signals::segfault" not in listed or not set(listed) <= {
            "signals::segfault", "slow::one", "slow::two", "slow::three"}:
        problems.append(f"listed {listed}")
    # A test listed just before its body printed has no output section.
    blocks = dict(re.findall(r"\n---- (\S+) stdout ----\n([^\n]*\n)", m.group(2)))
    if "".join(f"\n---- {n} stdout ----\n{t}" for n, t in blocks.items()) != m.group(2):
        problems.append(f"outputs {m.group(2)!r}")
    for name, text in blocks.items():
        own = ("printed before the crash\n" if name == "signals::segfault" else
               f"slow test {['one', 'two', 'three'].index(name[6:]) + 1} is running\n")
        # The crash may catch another test in the middle of printing its line (in pieces): what
        # was appended so far is shown, and a buffer being appended to is left out by design.
        cut_short = name != "signals::segfault" and (
            text == "[being written, not shown]\n" or own.startswith(text[:-1]))
        if name not in listed or (text != own and not cut_short):
            problems.append(f"output of {name}: {text!r}")
    if "signals::segfault" not in blocks:
        problems.append("the crashing test's output is missing")
    lines = out.split("\n")
    if lines[:2] != ["", "running 4 tests"]:
        problems.append(f"stdout {out!r}")
    for line in lines[2:-1]:
        if not re.fullmatch(r"test slow::\w+ \.\.\. ok", line):
            problems.append(f"unexpected line {line!r}")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    exe = os.path.join(os.path.abspath(ap.parse_args().bin_dir), "fixture_fail_exits")
    with open(exe, "rb") as f:
        image = f.read()
    if b"libasan.so" in image or b"libtsan.so" in image:
        print("sanitizer build: its runtime reports these signals")
        return 77
    failed = False
    for args, sig, expected_err in SERIAL:
        status, out, err = run(exe, args)
        if status != -sig or err != expected_err:
            failed = True
            print(f"{args}: status {status}\n--- stderr\n{err}--- expected\n{expected_err}"
                  f"--- stdout\n{out}")
    problems = check_parallel(exe)
    if problems:
        failed = True
        print("parallel:\n  " + "\n  ".join(problems))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
