#!/usr/bin/env python3
"""TEST_PREMATURE_EXIT_FILE: the harness creates the file as it starts and removes it whenever it
ends the process itself (a passing or failing run, a listing, an option error); a test that ends
the process from inside (exit(3), a segmentation fault, abort()) leaves it behind with a non-zero
status, and no XML_OUTPUT_FILE report is written for such a run."""
import argparse
import os
import subprocess
import sys
import tempfile


# (label, arguments, expected status or None for any non-zero one, whether the file remains)
CASES = [
    ("passing run", ["--exact", "many::t00"], 0, False),
    ("failing run", ["many::"], 101, False),
    ("listing", ["--list"], 0, False),
    ("option error", ["--no-such-option"], 101, False),
    ("exit(3) in a test", ["--exact", "ends_process::calls_exit_3"], None, True),
    ("segmentation fault in a test", ["--exact", "ends_process::segfaults"], None, True),
    ("abort() in a test", ["--exact", "ends_process::aborts"], None, True),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    exe = os.path.join(os.path.abspath(ap.parse_args().bin_dir), "fixture_runner_suite")
    failures = []
    for label, args, status, remains in CASES:
        with tempfile.TemporaryDirectory(prefix="orba-premature-") as tmp:
            marker = os.path.join(tmp, "test.exited_prematurely")
            report = os.path.join(tmp, "test.xml")
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           # How a run ends when its tests run in the reporting process itself; a supervised run
           # (the default) keeps going, which the golden cases and stress_supervised check.
           "ORBA_TEST_SUPERVISE": "0",
                   "TEST_PREMATURE_EXIT_FILE": marker, "XML_OUTPUT_FILE": report}
            proc = subprocess.run([exe, "--test-threads", "2"] + args, stdin=subprocess.DEVNULL,
                                  capture_output=True, env=env, cwd=tmp, timeout=120)
            problems = []
            if status is None and proc.returncode == 0:
                problems.append("status 0")
            if status is not None and proc.returncode != status:
                problems.append(f"status {proc.returncode}, expected {status}")
            if os.path.exists(marker) != remains:
                problems.append("the file " + ("was removed" if remains else "remains"))
            if remains and os.path.exists(report):
                problems.append("a report was written for an unfinished run")
            for p in problems:
                failures.append(f"{label}: {p}\n  stdout {proc.stdout!r}\n  stderr {proc.stderr!r}")
    for f in failures:
        print(f)
    print(f"{len(CASES)} cases checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
