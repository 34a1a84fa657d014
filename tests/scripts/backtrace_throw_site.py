#!/usr/bin/env python3
"""With ORBA_BACKTRACE=1, an exception that fails a test is reported with the stack of its throw
(fixture_backtrace_throws): thrown by a helper, by the standard library, as a plain value,
rethrown, or in a thread the test started. An assertion inside a handler shows its own stack.
"""
import argparse
import os
import re
import subprocess
import sys

FRAME = re.compile(r"^  (\d+): (.*)$")

# test, heading, frames that must come first (in order), a frame that must follow somewhere
CASES = [
    ("throws_in_a_helper", "stack backtrace of the throw:", ["throws::parse_digit(char)"], None),
    ("rethrown", "stack backtrace of the throw:",
     ["throws::parse_digit(char)", "orba_test_rethrown()"], None),
    ("throws_a_plain_value", "stack backtrace of the throw:", ["throws::throw_plain()"], None),
    ("throws_in_the_library", "stack backtrace of the throw:", [],
     "throws::element_of(std::vector<int, std::allocator<int> > const&, unsigned long)"),
    ("throws_in_a_thread", "stack backtrace of the throw:", ["throws::parse_digit(char)"], None),
    ("asserts_in_a_handler", "stack backtrace:", ["orba_test_asserts_in_a_handler()"], None),
]


def frames_after(lines, heading):
    if heading not in lines:
        return None
    frames = []
    for line in lines[lines.index(heading) + 1:]:
        m = FRAME.match(line)
        if m:
            frames.append(m.group(2))
        elif not line.startswith("             at "):
            break
    return frames


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    exe = os.path.join(os.path.abspath(ap.parse_args().bin_dir), "fixture_backtrace_throws")
    failures = []
    for test, heading, first, later in CASES:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
               "ORBA_BACKTRACE": "1"}
        proc = subprocess.run([exe, "--test-threads", "1", "--exact", test], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        out = proc.stdout.decode("utf-8", "replace")
        frames = frames_after(out.split("\n"), heading)
        problem = None
        if proc.returncode != 101 or proc.stderr:
            problem = f"status {proc.returncode}, stderr {proc.stderr!r}"
        elif frames is None:
            problem = f"no {heading!r}"
        elif frames[:len(first)] != first:
            problem = f"frames {frames}, expected {first} first"
        elif later is not None and later not in frames:
            problem = f"frames {frames}, expected {later!r} among them"
        elif any("__cxa_throw" in f or f.startswith("orbatest::") for f in frames[:3]):
            problem = f"machinery frames shown: {frames}"
        if problem:
            failures.append(f"{test}: {problem}\n{out}")
        else:
            print(f"{test}: {frames}")

    # Without the variable the report is as it always was.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
    proc = subprocess.run([exe, "--test-threads", "1", "--exact", "throws_in_a_helper"], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    out = proc.stdout.decode("utf-8", "replace")
    if "stack backtrace" in out or "note: run with `ORBA_BACKTRACE=1`" not in out:
        failures.append(f"without ORBA_BACKTRACE: {out}")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
