#!/usr/bin/env python3
"""Stacks in supervised reports: a test past its time limit shows the stack of its thread where
the limit caught it, always; a test that ends its worker (abort(), a crash in a thread it started)
shows the stack of the thread that ended it with ORBA_BACKTRACE=1, and none without. Each stack
must reach the test's own function, and start below the harness's signal handling.
"""
import argparse
import os
import re
import subprocess
import sys

ARGS = ["--test-threads", "2", "ends::aborts", "ends::segfaults_in_a_thread", "hangs::forever"]
# The failure section of each test, and a frame its stack must show.
FRAMES = {
    "ends::aborts": "ends::orba_test_aborts()",
    "ends::segfaults_in_a_thread": "ends::orba_test_segfaults_in_a_thread()::{lambda()#1}",  # maybe inlined
    "hangs::forever": "hangs::orba_test_forever()",
}


def sections(stdout):
    found = {}
    for m in re.finditer(r"^---- (\S+) stdout ----\n(.*?)(?=^---- |^\nfailures:)", stdout,
                         re.S | re.M):
        found[m.group(1)] = m.group(2)
    return found


def stack_of(section):
    m = re.search(r"^stack backtrace:\n((?:  .*\n)+)", section, re.M)
    return m.group(1) if m else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    exe = os.path.join(args.bin_dir, "fixture_supervise_suite")
    image = open(exe, "rb").read()
    # A sanitizer runtime owns the crash signals and reports crashes itself.
    sanitized = b"libasan.so" in image or b"libtsan.so" in image
    problems = []
    for backtrace in ("1", None):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
        if backtrace:
            env["ORBA_BACKTRACE"] = backtrace
        proc = subprocess.run([exe] + ARGS, stdin=subprocess.DEVNULL, capture_output=True,
                              env=env, timeout=120)
        out = proc.stdout.decode()
        label = f"ORBA_BACKTRACE={backtrace}" if backtrace else "without ORBA_BACKTRACE"
        if proc.returncode != 101:
            problems.append(f"{label}: status {proc.returncode}")
        found = sections(out)
        for name, frame in FRAMES.items():
            crash = name != "hangs::forever"
            if crash and sanitized:
                continue
            if name not in found:
                problems.append(f"{label}: no failure section for {name}")
                continue
            stack = stack_of(found[name])
            if crash and not backtrace:
                if stack is not None:
                    problems.append(f"{label}: {name} shows a stack")
                continue
            if stack is None:
                problems.append(f"{label}: {name} shows no stack")
                continue
            lines = stack.splitlines()
            if not any(frame in line for line in lines):
                problems.append(f"{label}: the stack of {name} misses {frame}:\n{stack}")
            top = lines[0].split(": ", 1)[-1]
            if top.startswith("orbatest::") or "restore_rt" in top:
                problems.append(f"{label}: the stack of {name} starts in the harness:\n{stack}")
        if problems:
            print(out)
            break
    for p in problems:
        print(p)
    print("stacks shown where expected" if not problems else f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
