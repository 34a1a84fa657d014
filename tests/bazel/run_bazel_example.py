#!/usr/bin/env python3
"""Runs examples/bazel with a real Bazel, offline: `bazel test` on a target split into three
shards whose tests all pass and on a target with a test that fails on purpose. Checks that across
the shards' test.xml files every test ran exactly once, that each test.xml is orbatest's JUnit
report and valid against the JUnit schema, that the failing target fails and its report names the
failing test, and that every shard touched its shard status file.

  run_bazel_example.py --source ORBATEST_ROOT --schema XSD [--keep]

Exits 77 (skipped) when Bazel (Debian: bazel-bootstrap) or the rules_java it needs (Debian:
bazel-rules-java) is not installed. Bazel's output tree lives in a temporary directory that is
removed afterwards; only one Bazel process runs (--batch), with two jobs.
"""
import argparse
import glob
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import steps  # noqa: E402

SKIP = 77
RULES_JAVA = "/usr/share/bazel/rules/java"
HERE = os.path.dirname(os.path.abspath(__file__))
TARGETS = {"shelf_test": ("shelf_test.cpp", True), "failing_test": ("failing_test.cpp", False)}
FAILING_TEST = "negative_stock_on_purpose"
SHARDS = 3


def remove_tree(path):
    # Bazel leaves read-only directories behind.
    def make_writable(func, p, _):
        os.chmod(os.path.dirname(p), stat.S_IRWXU)
        if os.path.isdir(p) and not os.path.islink(p):
            os.chmod(p, stat.S_IRWXU)
        func(p)
    shutil.rmtree(path, onerror=make_writable)


def registered_tests(source):
    """The names orbatest gives the tests of one example source file."""
    with open(source, encoding="utf-8") as f:
        text = f.read()
    namespace = re.search(r"^namespace (\w+) \{", text, re.M).group(1)
    return sorted(f"{namespace}::{name}" for name in re.findall(r"^ORBA_TEST\((\w+)\)", text, re.M))


def check_target(testlogs, example, target, passes, schema, xmllint, failures):
    expected = registered_tests(os.path.join(example, TARGETS[target][0]))
    ran = []
    failed = []
    for shard in range(1, SHARDS + 1):
        shard_dir = os.path.join(testlogs, target, f"shard_{shard}_of_{SHARDS}")
        label = f"{target} shard {shard}"
        report = os.path.join(shard_dir, "test.xml")
        if not os.path.exists(os.path.join(shard_dir, "test.shard")):
            failures.append(f"{label}: the shard status file was not created")
        if not os.path.exists(report):
            failures.append(f"{label}: no test.xml")
            continue
        check = subprocess.run([xmllint, "--noout", "--schema", schema, report],
                               capture_output=True, text=True)
        if check.returncode != 0:
            failures.append(f"{label}: test.xml is not valid: {check.stderr}")
        suite = ET.parse(report).getroot().find("testsuite")
        # orbatest names its suite after the executable; Bazel's own report would not.
        if suite is None or suite.get("name") != target or suite.get("hostname") is None:
            failures.append(f"{label}: test.xml is not orbatest's report (Bazel wrote its own?)")
            continue
        for case in suite.iter("testcase"):
            name = case.get("classname") + "::" + case.get("name")
            ran.append(name)
            if case.find("failure") is not None:
                failed.append(name)
    if sorted(ran) != expected:
        failures.append(f"{target}: the shards ran {sorted(ran)}, expected each of {expected} "
                        "exactly once")
    expected_failed = [] if passes else [f"{target}::{FAILING_TEST}"]
    if failed != expected_failed:
        failures.append(f"{target}: the reports name {failed} as failing, expected "
                        f"{expected_failed}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True, help="the orbatest source tree")
    ap.add_argument("--schema", required=True, help="the JUnit XML schema")
    ap.add_argument("--keep", action="store_true", help="keep Bazel's output tree")
    ns = ap.parse_args()
    source = os.path.abspath(ns.source)
    bazel = shutil.which("bazel")
    xmllint = shutil.which("xmllint")
    missing = [what for what, ok in [("bazel (Debian package bazel-bootstrap)", bazel),
                                     ("rules_java (Debian package bazel-rules-java)",
                                      os.path.isdir(RULES_JAVA)),
                                     ("xmllint (Debian package libxml2-utils)", xmllint)]
               if not ok]
    if missing:
        print("SKIP: not installed: " + ", ".join(missing))
        return SKIP

    tmp = tempfile.mkdtemp(prefix="orba-bazel-")
    try:
        example = os.path.join(tmp, "example")
        shutil.copytree(os.path.join(source, "examples", "bazel"), example)
        command = [
            bazel, f"--output_user_root={tmp}/root", "--batch", "--nohome_rc",
            "test",
            f"--override_repository=orbatest={source}",
            f"--override_repository=rules_java={RULES_JAVA}",
            f"--override_repository=rules_cc={HERE}/stubs/rules_cc",
            f"--override_repository=remote_coverage_tools={HERE}/stubs/remote_coverage_tools",
            "--jobs=2", "--symlink_prefix=/", "--repository_cache=", "--nocache_test_results",
            "--test_output=errors", "--color=no", "--curses=no", "--nosandbox_debug",
        ] + [f"//:{t}" for t in TARGETS]
        env = dict(os.environ, HOME=tmp)
        # 3: the build succeeded and some tests failed.
        status, out, err = steps.run("bazel test of examples/bazel", command, timeout=900,
                                     cwd=example, env=env, check=False)
        output = out + err
        print(output)
        failures = []
        if status != 3:
            failures.append(f"bazel test ended with status {status}, expected 3")
        for target, (_, passes) in TARGETS.items():
            verdict = "PASSED" if passes else "FAILED"
            if not re.search(rf"^//:{target}\s+{verdict}\b", output, re.M):
                failures.append(f"Bazel does not report //:{target} as {verdict}")
        testlogs = glob.glob(f"{tmp}/root/*/execroot/orbatest_bazel_example/bazel-out/*/testlogs")
        if len(testlogs) != 1:
            failures.append(f"cannot find Bazel's testlogs directory: {testlogs}")
        else:
            for target, (_, passes) in TARGETS.items():
                check_target(testlogs[0], example, target, passes, ns.schema, xmllint, failures)
        for f in failures:
            print("FAIL: " + f)
        return 1 if failures else 0
    finally:
        if ns.keep:
            print(f"kept {tmp}")
        else:
            remove_tree(tmp)


if __name__ == "__main__":
    sys.exit(steps.main(main))
