#!/usr/bin/env python3
"""Lists the skipped tests of one CTest pass, from the JUnit file that `ctest --output-junit`
wrote: the tests CTest reports as not run (a script's exit status 77) and, inside the unit-test
executables, every test that skipped itself (ORBA_SKIP: "test NAME ... ignored, REASON").

  skipped_tests.py PASS JUNIT_FILE

Prints one line per skip, "PASS TEST: REASON", and marks those on the list of platform reasons
below with "(allowed: WHY)". Exits 1 when a skip is not on the list, else 0; scripts/test.sh
makes that a failure only in CI.

The list is short on purpose: a missing tool is never on it (scripts/test.sh installs every tool
the tests need), only what no package can change on the machine or what a kind of build cannot
check at all.
"""
import re
import sys
import xml.etree.ElementTree

# (pass, test name, pattern the reason must match, why the skip is acceptable)
ALLOWED = [
    (r"asan", r"golden\.fail_threads_serial", r"skipped under AddressSanitizer",
     "AddressSanitizer cannot follow a cancelled thread's unwinding; release and tsan run it"),
    (r"asan", r"golden\.supervise_.*", r"skipped under AddressSanitizer",
     "AddressSanitizer reports crashes itself; the release pass pins the supervised reports"),
    (r"tsan", r"golden\.supervise_.*", r"skipped under ThreadSanitizer",
     "ThreadSanitizer reports crashes itself; the release pass pins the supervised reports"),
    (r"asan|tsan", r"script\.fail_signals", r"sanitizer build",
     "a sanitizer's runtime reports the fatal signals itself; the release pass checks them"),
    (r".*", r"script\.terminal_color_auto|unit\.terminfo_tty_test::.*", r"pseudo-terminal",
     "the machine gives no pseudo-terminals (/dev/pts)"),
    (r".*", r"script\.stress_thread_limit", r"RLIMIT_NPROC cannot be put in effect",
     "the machine does not let prlimit (and setpriv as root) limit the user's threads"),
    (r".*", r"script\.readme_pin", r"shallow clone|not a git checkout",
     "the checkout has no history to look the README's pinned commit up in"),
]

IGNORED = re.compile(r"^test (\S+) \.\.\. ignored(?:, (.*))?$", re.M)


def reason_of(output):
    """The line of a script's output that tells why it skipped: the last one that says so,
    else the last line."""
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    for line in reversed(lines):
        if "skip" in line.lower():
            return line
    return lines[-1] if lines else "(no output)"


def skips(junit_file):
    root = xml.etree.ElementTree.parse(junit_file).getroot()
    for case in root.iter("testcase"):
        name = case.get("name", "")
        output = case.findtext("system-out") or ""
        if case.get("status") == "notrun" and case.find("skipped") is not None:
            yield name, reason_of(output)
        elif name.startswith("unit."):
            for inner, reason in IGNORED.findall(output):
                yield f"{name}::{inner}", reason or "(no reason)"


def allowed(pass_name, test, reason):
    for pass_pattern, test_pattern, reason_pattern, why in ALLOWED:
        if re.fullmatch(pass_pattern, pass_name) and re.fullmatch(test_pattern, test) and \
                re.search(reason_pattern, reason):
            return why
    return None


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    pass_name, junit_file = sys.argv[1:]
    status = 0
    for test, reason in skips(junit_file):
        why = allowed(pass_name, test, reason)
        print(f"{pass_name} {test}: {reason}" + (f" (allowed: {why})" if why else ""))
        if why is None:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
