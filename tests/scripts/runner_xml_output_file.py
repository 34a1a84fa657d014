#!/usr/bin/env python3
"""XML_OUTPUT_FILE: with every console format the run prints exactly what it prints without the
variable, and the file holds a JUnit report of the same run, valid against the JUnit schema (with
the testcase file and line that CI readers take), naming the test cases that `--format junit`
names, plus ignored and skipped tests as test cases with a <skipped> element and their reason;
every failure has its message and tags are a group attribute. A sharded run's report holds its
shard only. Without xmllint every check but the schema one still runs: a failure fails, and only a
run that passes all the others exits 77 (skipped) for the missing schema step."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SKIP = 77
SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "formats", "schema",
                      "junit-ci.xsd")
UNSTABLE = ["-Z", "unstable-options"]
FORMATS = {"pretty": [], "terse": ["--quiet"], "json": UNSTABLE + ["--format", "json"],
           "junit": UNSTABLE + ["--format", "junit"]}
TIMES = [(rb"finished in [0-9]+\.[0-9]{2}s", b"finished in X"),
         (rb'"exec_time": [0-9.]+', b'"exec_time": X'), (rb'time="[0-9.]+"', b'time="X"'),
         (rb"' \([0-9]+\) panicked", b"' (N) panicked")]


# Test cases of `report::` in the file, as (classname, name) -> what they must carry.
REPORT_CASES = {
    ("report", "not_ready"): '<skipped message="waiting for the &lt;new&gt; parser"/>',
    ("report", "needs_server"): '<skipped message="no &quot;server&quot; &amp; no network"/>',
    ("report", "panics"): '<failure message="boom" type="assert">',
    ("report", "slow_query"): ' group="slow,db" ',
}


def cases(data):
    """(classname, name) of every test case, and of those that are skipped."""
    root = ET.fromstring(data)
    every = [(c.get("classname"), c.get("name")) for c in root.iter("testcase")]
    skipped = {(c.get("classname"), c.get("name")) for c in root.iter("testcase")
               if c.find("skipped") is not None}
    return every, skipped


def normalized(data):
    for pattern, replacement in TIMES:
        data = re.sub(pattern, replacement, data)
    return data


def run(exe, args, tmp, extra_env):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           "ORBAC_BOOTSTRAP": ""}
    env.update(extra_env)
    proc = subprocess.run([exe, "--test-threads", "1"] + args, stdin=subprocess.DEVNULL,
                          capture_output=True, env=env, cwd=tmp, timeout=120)
    return proc.returncode, normalized(proc.stdout), proc.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    exe = os.path.join(os.path.abspath(ap.parse_args().bin_dir), "fixture_runner_suite")
    xmllint = shutil.which("xmllint")
    failures = []
    with tempfile.TemporaryDirectory(prefix="orba-xml-output-") as tmp:
        # (label, arguments, extra environment, expected status)
        runs = [(f"{name}, failing run", args + ["many::"], {}, 101)
                for name, args in FORMATS.items()]
        runs.append(("pretty, passing run", ["many::t0"], {}, 0))
        runs.append(("pretty, ignored, skipped and failing", ["report::"], {}, 101))
        runs.append(("pretty, shard 1 of 3", ["many::"],
                     {"TEST_TOTAL_SHARDS": "3", "TEST_SHARD_INDEX": "0"}, 101))
        for label, args, extra_env, status in runs:
            report = os.path.join(tmp, "report.xml")
            if os.path.exists(report):
                os.remove(report)
            plain = run(exe, args, tmp, extra_env)
            teed = run(exe, args, tmp, dict(extra_env, XML_OUTPUT_FILE=report))
            if plain != teed or teed[0] != status:
                failures.append(f"{label}: the console run changed or failed: {plain!r} "
                                f"became {teed!r}")
            if not os.path.exists(report):
                failures.append(f"{label}: no report written")
                continue
            with open(report, "rb") as f:
                written = normalized(f.read())
            junit_args = [a for a in args if a != "--quiet"]
            junit_args = [a for a in junit_args if a not in FORMATS["json"]] + FORMATS["junit"]
            expected = run(exe, junit_args, tmp, extra_env)[1]
            in_file, skipped = cases(written)
            in_console, _ = cases(expected)
            if sorted(c for c in in_file if c not in skipped) != sorted(in_console) or \
                    len(set(in_file)) != len(in_file):
                failures.append(f"{label}: the file names {in_file!r}\n  the junit format "
                                f"names {in_console!r}")
            if xmllint is not None:
                check = subprocess.run([xmllint, "--noout", "--schema", SCHEMA, report],
                                       capture_output=True)
                if check.returncode != 0:
                    failures.append(f"{label}: the report is not valid: {check.stderr!r}")
            if "many::" in args and b'classname="many" name="fails"' not in written:
                failures.append(f"{label}: the report does not name the failing test")
            if "report::" in args:
                text = written.decode()
                for case, carries in REPORT_CASES.items():
                    m = re.search(r'<testcase classname="%s" name="%s"[^\n]*\n?(?:[^\n]*\n)?'
                                  % case, text)
                    if not m or carries not in m.group(0):
                        failures.append(f"{label}: the report lacks {carries!r} for {case}: "
                                        f"{text}")
    for f in failures:
        print(f)
    if failures:
        return 1
    print("console formats and reports checked")
    if xmllint is None:
        print("SKIP: the schema step: xmllint is not installed (Debian package libxml2-utils)")
        return SKIP
    return 0


if __name__ == "__main__":
    sys.exit(main())
