#!/usr/bin/env python3
"""The everyday switches that need no unstable options: ORBA_TEST_ORDER, ORBA_TEST_FAIL_FAST and
ORBA_TEST_REPORT_TIME print exactly what their unstable command-line twins print;
ORBA_TEST_MAX_FAILURES stops after n failures and says how many tests did not run; a filter with a
wildcard that no name contains is a glob; filters that select nothing are warned about; a bad
value of any of orbatest's own variables is an error naming the variable and the value (status
101, never a failure report of the harness); and a failure report of the harness names its
source relative to orbatest's root."""
import argparse
import os
import re
import subprocess
import sys
import tempfile

NORMALIZE = [(rb"finished in [0-9.]+s", b"finished in X"), (rb"<[0-9]+\.[0-9]{3}s>", b"<T>"),
             (rb"\(\d+\) panicked", b"(N) panicked"), (rb"\(\d+\) received", b"(N) received")]
UNSTABLE = ["-Z", "unstable-options"]

# (variable, value): each must be refused before any test runs.
BAD_VALUES = [
    ("ORBA_TEST_TIMEOUT", "abc"), ("ORBA_TEST_TIMEOUT", "-1"), ("ORBA_TEST_TIMEOUT", "0"),
    ("ORBA_TEST_TAGS", "slow,,db"), ("ORBA_TEST_REPEAT", "twice"), ("ORBA_TEST_REPEAT", "0"),
    ("ORBA_TEST_RETRIES", "-1"), ("ORBA_TEST_ORDER", "sideways"),
    ("ORBA_TEST_ORDER", "random:abc"), ("ORBA_TEST_MAX_FAILURES", "0"),
    ("ORBA_TEST_MAX_FAILURES", "many"), ("ORBA_TEST_REPORT", "xml:out.xml"),
    ("ORBA_TEST_REPORT", "junit:"), ("ORBA_TEST_REPORT", "junit:a.xml,tap:a.xml"),
]


def run(exe, args, extra_env, tmp, threads=("--test-threads", "1")):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", "HOME": tmp}
    env.update(extra_env)
    proc = subprocess.run([exe, *threads] + args, stdin=subprocess.DEVNULL,
                          capture_output=True, env=env, cwd=tmp, timeout=120)
    out = proc.stdout
    for pattern, repl in NORMALIZE:
        out = re.sub(pattern, repl, out)
    return proc.returncode, out, proc.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    bin_dir = os.path.abspath(ap.parse_args().bin_dir)
    basic = os.path.join(bin_dir, "fixture_run_basic")
    select = os.path.join(bin_dir, "fixture_select_suite")
    failures = []
    with tempfile.TemporaryDirectory(prefix="orba-switches-") as tmp:
        nightly = {"ORBAC_BOOTSTRAP": "1"}
        # (label, variable's environment, the unstable twin's arguments)
        twins = [
            ("ORBA_TEST_ORDER=random:42", {"ORBA_TEST_ORDER": "random:42"},
             UNSTABLE + ["--shuffle-seed", "42"]),
            ("ORBA_TEST_FAIL_FAST", {"ORBA_TEST_FAIL_FAST": "1"}, UNSTABLE + ["--fail-fast"]),
            ("ORBA_TEST_REPORT_TIME", {"ORBA_TEST_REPORT_TIME": "1"},
             UNSTABLE + ["--report-time"]),
        ]
        for label, env, twin in twins:
            got = run(basic, [], env, tmp)
            want = run(basic, twin, nightly, tmp)
            if got != want:
                failures.append(f"{label}: {got!r}\n  the unstable twin gives {want!r}")
        got = run(basic, [], {"ORBA_TEST_ORDER": "random:42"}, tmp)
        if b"(shuffle seed: 42)" not in got[1]:
            failures.append(f"ORBA_TEST_ORDER: no seed line: {got[1]!r}")
        got = run(basic, [], {"ORBA_TEST_ORDER": "random"}, tmp)
        if not re.search(rb"running \d+ tests \(shuffle seed: \d+\)", got[1]):
            failures.append(f"ORBA_TEST_ORDER=random: no seed line: {got[1]!r}")
        for off in ({"ORBA_TEST_FAIL_FAST": "0"}, {"ORBA_TEST_ORDER": "declared"},
                    {"ORBA_TEST_MAX_FAILURES": ""}):
            if run(basic, [], off, tmp) != run(basic, [], {}, tmp):
                failures.append(f"{off} changed the run")

        # Four tests of fixture_run_basic fail; the limit of 2 leaves the last two out.
        status, out, err = run(basic, [], {"ORBA_TEST_MAX_FAILURES": "2"}, tmp)
        failed = re.findall(rb"^test (\S+) \.\.\. FAILED$", out, re.M)
        m = re.match(rb"^note: stopped after 2 failures \(ORBA_TEST_MAX_FAILURES=2\); (\d+) tests? "
                     rb"not run\n$", err)
        if status != 101 or len(failed) != 2 or not m or b"2 failed" not in out:
            failures.append(f"ORBA_TEST_MAX_FAILURES=2: status {status}, failed {failed}, "
                            f"stderr {err!r}")
        if run(basic, [], {"ORBA_TEST_MAX_FAILURES": "5"}, tmp) != run(basic, [], {}, tmp):
            failures.append("ORBA_TEST_MAX_FAILURES=5 (more than fail) changed the run")

        # Globs: "alpha::*" is no substring of any name; "?" stands for one character. A listing
        # shows the ignored alpha::later too.
        for pattern, names in (("alpha::*", [b"alpha::later", b"alpha::one", b"alpha::three",
                                             b"alpha::two"]),
                               ("*::t??", [b"alpha::two"]), ("a*e", [b"alpha::one",
                                                                       b"alpha::three"])):
            status, out, err = run(select, ["--list", pattern], {}, tmp)
            listed = sorted(re.findall(rb"^(\S+): test$", out, re.M))
            if listed != names:
                failures.append(f"glob {pattern!r} lists {listed}, not {names}")
        status, out, err = run(select, ["no_such_test", "nor*this"], {}, tmp)
        if status != 0 or err != b"warning: no test matches the filters `no_such_test`, " \
                                 b"`nor*this`\n" or b"running 0 tests" not in out:
            failures.append(f"nothing selected: status {status}, stderr {err!r}")
        if run(select, ["alpha"], {}, tmp)[2] != b"":
            failures.append("a filter that selects tests was warned about")

        plain = run(basic, [], {}, tmp)
        for var, value in BAD_VALUES:
            status, out, err = run(basic, [], {var: value}, tmp)
            text = err.decode(errors="replace")
            if status != 101 or out != b"" or not text.startswith("error: ") or \
                    var not in text or f"`{value}`" not in text or "panicked" in text or \
                    text.count("\n") != 1:
                failures.append(f"{var}={value!r}: status {status}, stdout {out!r}, "
                                f"stderr {text!r}")
        if plain[0] != 101:
            failures.append("fixture_run_basic no longer fails")

        # A failure report of the harness itself: its source relative to orbatest's root.
        status, out, err = run(basic, [], {"ORBA_TEST_THREADS": "abc"}, tmp, threads=())
        if status != 101 or not re.search(rb"^thread 'main' \(\d+\) panicked at "
                                          rb"src/[a-z_/]+\.cpp:\d+:\d+:$", err, re.M):
            failures.append(f"the harness's failure report: {err!r}")
    for f in failures:
        print(f)
    if failures:
        return 1
    print("switches, globs, warnings and errors checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
