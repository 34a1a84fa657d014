#!/usr/bin/env python3
"""scripts/orbatest-problem-matcher.json, applied the way GitHub Actions applies a problem
matcher (each pattern list matched against consecutive lines of the log), to the pretty output of
real runs: every failure report becomes one annotation with the test as its code, the file and
line of the failure and its message, and nothing else in the log does."""
import argparse
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MATCHER = os.path.join(HERE, "..", "..", "scripts", "orbatest-problem-matcher.json")


def annotations(matchers, lines):
    found = []
    for matcher in matchers:
        patterns = [(re.compile(p["regexp"]), p) for p in matcher["pattern"]]
        for i in range(len(lines) - len(patterns) + 1):
            fields = {}
            for offset, (regex, pattern) in enumerate(patterns):
                m = regex.search(lines[i + offset])
                if not m:
                    break
                for key in ("file", "line", "column", "code", "message"):
                    if key in pattern:
                        fields[key] = m.group(pattern[key])
            else:
                found.append((matcher["owner"], fields))
    return found


def run(exe, args, home):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", "HOME": home}
    proc = subprocess.run([exe, "--test-threads", "1", "--color", "never"] + args,
                          capture_output=True, env=env, stdin=subprocess.DEVNULL, timeout=120)
    return proc.stdout.decode("utf-8", "replace").splitlines()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    bin_dir = os.path.abspath(ap.parse_args().bin_dir)
    with open(MATCHER, encoding="utf-8") as f:
        matchers = json.load(f)["problemMatcher"]
    import tempfile
    failures = []
    with tempfile.TemporaryDirectory(prefix="orba-matcher-") as home:
        lines = run(os.path.join(bin_dir, "fixture_ci_report_suite"), ["ci::"], home)
        lines += run(os.path.join(bin_dir, "fixture_retry_suite"), ["retry::check_fails"], home)
    got = annotations(matchers, lines)
    want = [
        ("orbatest-failure", "ci::assertion_fails", "tests/fixtures/ci_report_suite.cpp", "47",
         'assertion `left == right` failed: the <answer> & "more"'),
        # Without retries, the flaky test fails its only run.
        ("orbatest-failure", "ci::flaky", "tests/fixtures/ci_report_suite.cpp", "67",
         "assertion failed: run >= 2"),
        ("orbatest-check", "retry::check_fails", "tests/fixtures/retry_suite.cpp", None,
         "assertion failed: false"),
    ]
    if len(got) != len(want):
        failures.append(f"{len(got)} annotations, not {len(want)}: {got}")
    for (owner, code, file_end, line, message), (got_owner, fields) in zip(want, got):
        if got_owner != owner or fields.get("code") != code or \
                not fields.get("file", "").endswith(file_end) or \
                (line is not None and fields.get("line") != line) or \
                not fields.get("line", "").isdigit() or fields.get("message") != message:
            failures.append(f"expected {owner} {code} {file_end}:{line} {message!r}, "
                            f"got {got_owner} {fields}")
    for f in failures:
        print(f)
    if failures:
        print("\n".join(lines))
        return 1
    print(f"{len(got)} annotations checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
