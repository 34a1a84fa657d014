#!/usr/bin/env python3
"""ORBA_BACKTRACE=1 reports name their frames from the executable's symbol tables (the fixture is
linked without -rdynamic), with source lines where the build has debug information, and are cut
at the test body: no frame of the harness above or below it. A stripped copy of the executable
still reports its failure normally, and failures on several threads at once each get theirs.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

FRAME = re.compile(r"^  (\d+): (.*)$")
AT = re.compile(r"^             at (.*):(\d+)$")


def run(exe):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           "ORBA_BACKTRACE": "1"}
    return subprocess.run([exe, "--test-threads", "1", "asserts_in_a_helper"], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)


def frames_of(stdout):
    """The (function, [(file, line)]) entries of the report's backtrace."""
    lines = stdout.decode("utf-8", "replace").split("\n")
    start = lines.index("stack backtrace:")
    frames = []
    for line in lines[start + 1:]:
        m = FRAME.match(line)
        if m:
            if int(m.group(1)) != len(frames):
                raise AssertionError(f"frame numbers out of order at {line!r}")
            frames.append((m.group(2), []))
            continue
        m = AT.match(line)
        if m and frames:
            frames[-1][1].append((m.group(1), int(m.group(2))))
            continue
        break
    return frames


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ns = ap.parse_args()
    exe = os.path.join(os.path.abspath(ns.bin_dir), "fixture_backtrace_suite")
    failures = []

    proc = run(exe)
    if proc.returncode != 101 or proc.stderr:
        failures.append(f"status {proc.returncode}, stderr {proc.stderr!r}")
    frames = frames_of(proc.stdout)
    names = [name for name, _ in frames]
    if not names or names[0] != "backtrace_suite::check_total(int)":
        failures.append(f"the first frame is not the failing helper: {names}")
    for name in names:
        if "orbatest::" in name or "__orba_begin_short_backtrace" in name or name == "main" \
                or "+0x" in name:
            failures.append(f"frame {name!r} should not be shown")
    # Optimised builds may inline the assertion's helpers into the function, and then the line
    # is the inlined code's.
    at = frames[0][1] if frames else []
    if at:
        file, line = at[0]
        in_helper = file.endswith("tests/fixtures/backtrace_suite.cpp") and line == 9
        inlined = "/include/orbatest/" in file
        if not (in_helper or inlined):
            failures.append(f"the helper's source line is {at[0]}, expected backtrace_suite.cpp:9")
    print(f"{len(frames)} frames: {names}; source lines: {bool(at)}")

    # Several failures at once, each report with its own backtrace.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           "ORBA_BACKTRACE": "1"}
    proc = subprocess.run([exe, "--test-threads", "4", "parallel_"], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    out = proc.stdout.decode("utf-8", "replace")
    reports = out.count("stack backtrace:\n  0: backtrace_suite::check_total(int)\n")
    if proc.returncode != 101 or proc.stderr or reports != 4:
        failures.append(f"parallel: status {proc.returncode}, {reports} backtraces, "
                        f"stderr {proc.stderr!r}")

    strip = shutil.which("strip")
    if strip:
        with tempfile.TemporaryDirectory(prefix="orba-backtrace-") as tmp:
            stripped = os.path.join(tmp, "stripped")
            subprocess.run([strip, "-o", stripped, exe], check=True)
            proc = run(stripped)
            out = proc.stdout.decode("utf-8", "replace")
            if proc.returncode != 101 or proc.stderr or "stack backtrace:\n" not in out or \
                    "test result: FAILED. 0 passed; 1 failed;" not in out:
                failures.append(f"stripped: status {proc.returncode}, stdout {out!r}, "
                                f"stderr {proc.stderr!r}")
    else:
        print("note: strip not found; the stripped executable is not checked")

    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.stdout.write(proc.stdout.decode("utf-8", "replace"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
