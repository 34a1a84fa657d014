#!/usr/bin/env python3
"""ORBA_BREAK_ON_FAILURE under a debugger: gdb stops with SIGTRAP on the test's own thread, and the
failing test's function is on the stack, so that the debugger shows where the test failed.
Skipped (77) without gdb."""
import argparse
import os
import shutil
import subprocess
import sys

SKIP = 77


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    exe = os.path.join(os.path.abspath(ap.parse_args().bin_dir), "fixture_retry_suite")
    gdb = shutil.which("gdb")
    if gdb is None:
        print("SKIP: gdb is not installed (Debian package gdb)")
        return SKIP
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           "ORBA_BREAK_ON_FAILURE": "1"}
    failures = []
    for test, frame in (("retry::always_fails", "orba_test_always_fails"),
                        ("retry::check_fails", "orba_test_check_fails")):
        proc = subprocess.run([gdb, "-nx", "-batch", "-ex", "run", "-ex", "bt", "--args", exe,
                               "--test-threads", "1", "--exact", test],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env,
                              timeout=300)
        out = proc.stdout + proc.stderr
        if "received signal SIGTRAP" not in out:
            failures.append(f"{test}: gdb did not stop on SIGTRAP:\n{out}")
        elif frame not in out:
            failures.append(f"{test}: {frame} is not on the stack:\n{out}")
    for f in failures:
        print(f)
    print("checked under gdb")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
