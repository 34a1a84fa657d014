#!/usr/bin/env python3
"""Runs a test executable in a machine-readable format and checks its standard output with real
consumers: every JSON event line must parse as a JSON object, and a JUnit report must be one line
that validates against the given XML schema with xmllint.

  check_format.py --mode json|junit [--schema XSD] [--status N] [--env K=V ...] -- EXE ARGS...

Without xmllint every other check still runs (exit status, JSON lines, a one-line report) and a
failure among them fails (the report must also parse as XML); only when they all pass does the missing schema step make the check
exit 77 (the CTest skip code).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree

SKIP = 77


def fail(message, stdout):
    sys.stdout.write(f"FAIL: {message}\n--- standard output was:\n")
    sys.stdout.write(stdout.decode("utf-8", "replace"))
    return 1


def check_json(stdout):
    if not stdout.endswith(b"\n"):
        return fail("output does not end with a line feed", stdout)
    lines = stdout.split(b"\n")[:-1]
    if not lines:
        return fail("no event lines", stdout)
    for number, line in enumerate(lines, 1):
        try:
            event = json.loads(line.decode("utf-8"))
        except (UnicodeDecodeError, json.JSONDecodeError) as e:
            return fail(f"line {number} is not JSON: {e}: {line!r}", stdout)
        if not isinstance(event, dict) or next(iter(event), None) != "type":
            return fail(f"line {number} is not an object starting with \"type\": {line!r}", stdout)
    if json.loads(lines[-1])["type"] != "suite":
        return fail("the last line is not a suite event", stdout)
    print(f"{len(lines)} JSON lines parsed")
    return 0


def check_junit(stdout, schema):
    if stdout.count(b"\n") != 1 or not stdout.endswith(b"\n"):
        return fail("the report is not exactly one line", stdout)
    try:
        root = xml.etree.ElementTree.fromstring(stdout)
    except xml.etree.ElementTree.ParseError as e:
        return fail(f"the report is not well-formed XML: {e}", stdout)
    if root.tag != "testsuites":
        return fail(f"the report's root element is <{root.tag}>, not <testsuites>", stdout)
    if schema is None or not os.path.isfile(schema):
        return fail(f"JUnit schema not found at {schema}", stdout)
    xmllint = shutil.which("xmllint")
    if xmllint is None:
        # Everything else was checked; only the schema step needs the tool.
        print("the report is one line; SKIP the schema step: xmllint is not installed "
              "(Debian package libxml2-utils)")
        return SKIP
    with tempfile.NamedTemporaryFile(suffix=".xml") as report:
        report.write(stdout)
        report.flush()
        proc = subprocess.run([xmllint, "--noout", "--schema", schema, report.name],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if proc.returncode != 0:
        return fail("xmllint rejected the report:\n" + proc.stdout.decode("utf-8", "replace"),
                    stdout)
    print("JUnit report validates")
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", choices=["json", "junit"], required=True)
    ap.add_argument("--schema")
    ap.add_argument("--status", type=int, default=0)
    ap.add_argument("--env", action="append", default=[])
    ap.add_argument("command", nargs=argparse.REMAINDER)
    ns = ap.parse_args()
    command = ns.command[1:] if ns.command[:1] == ["--"] else ns.command

    with tempfile.TemporaryDirectory(prefix="orba-formats-") as tmp:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": tmp, "LANG": "C.UTF-8",
               "ORBAC_BOOTSTRAP": ""}
        for item in ns.env:
            key, _, value = item.partition("=")
            env[key] = value
        proc = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env, cwd=tmp, timeout=300)
    if proc.returncode != ns.status:
        sys.stdout.write(proc.stderr.decode("utf-8", "replace"))
        return fail(f"exit status {proc.returncode}, expected {ns.status}", proc.stdout)
    if ns.mode == "json":
        return check_json(proc.stdout)
    return check_junit(proc.stdout, ns.schema)


if __name__ == "__main__":
    sys.exit(main())
