#!/usr/bin/env python3
"""The report files a CI system reads, from one run of a suite with a pass, an assertion failure,
a crash, a skip, a flaky test and a typed test: XML_OUTPUT_FILE's JUnit report and every
ORBA_TEST_REPORT format. Each report is checked the way its reader takes it: the JUnit reports
against the Jenkins xUnit schema (extended by the testcase file and line attributes that GitLab
and the GitHub report actions read) and through junitparser, the reader of CI report actions; the
SonarQube report against a schema of its generic execution format; TAP, TeamCity and JSON by
parsing them. Every reader must find the failure's message, file and line, and a non-zero time
for every test that ran. The console output stays what it is without the variables; a report
that cannot be written is an error that loses nothing else. Exits 77 without xmllint or
junitparser."""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
JUNIT_SCHEMA = os.path.join(HERE, "..", "formats", "schema", "junit-ci.xsd")
SONAR_SCHEMA = os.path.join(HERE, "..", "formats", "schema", "sonarqube-generic-execution.xsd")
FIXTURE_SOURCE = "tests/fixtures/ci_report_suite.cpp"

# name -> (class, name in the report, failure message or None, failure line or None)
ASSERT_MESSAGE = 'assertion `left == right` failed: the <answer> & "more"'
EXPECTED = {
    "ci::passes": ("ci", "passes", None, None),
    "ci::assertion_fails": ("ci", "assertion_fails", ASSERT_MESSAGE, 47),
    # A crash has no failure report of its own: its position is the test's registration.
    "ci::crashes": ("ci", "crashes", "the test's process received signal SIGABRT", 51),
    "ci::flaky": ("ci", "flaky", None, None),
    "ci::typed::default_is_zero::int": ("ci::typed::default_is_zero", "int", None, None),
    "ci::typed::default_is_zero::std::pair<int,int>":
        ("ci::typed::default_is_zero", "std::pair<int,int>", None, None),
}
SKIPPED = {"ci::skipped": "no GPU on this machine"}
NORMALIZE = [(rb"finished in [0-9.]+s", b"finished in X"), (rb"\(\d+\) panicked", b"(N) panicked"),
             (rb"\(\d+\) received", b"(N) received")]


def junitparser_module():
    try:
        import junitparser
    except ImportError:
        # Debian's python3-junitparser, when the tests run under another interpreter.
        sys.path.append("/usr/lib/python3/dist-packages")
        try:
            import junitparser
        except ImportError:
            return None
    return junitparser


def run(exe, tmp, name, extra_env, args=()):
    home = os.path.join(tmp, "home-" + name)
    os.makedirs(home)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", "HOME": home,
           "ORBA_TEST_RETRIES": "1"}
    env.update(extra_env)
    proc = subprocess.run([exe, "--test-threads", "1"] + list(args), stdin=subprocess.DEVNULL,
                          capture_output=True, env=env, cwd=tmp, timeout=120)
    out = proc.stdout
    for pattern, repl in NORMALIZE:
        out = re.sub(pattern, repl, out)
    # The failures section and the summary are compared line by line.
    return proc.returncode, sorted(out.splitlines()), proc.stderr


def validate(xmllint, schema, report, failures, label):
    check = subprocess.run([xmllint, "--noout", "--schema", schema, report], capture_output=True)
    if check.returncode != 0:
        failures.append(f"{label}: not valid against {os.path.basename(schema)}: "
                        f"{check.stderr.decode(errors='replace')}")


def check_junit(junitparser, path, failures, label):
    suites = junitparser.JUnitXml.fromfile(path)
    suite_list = list(suites) if isinstance(suites, junitparser.JUnitXml) else [suites]
    if len(suite_list) != 1 or suite_list[0].name != "fixture_ci_report_suite":
        failures.append(f"{label}: the suite is not named after the executable: "
                        f"{[s.name for s in suite_list]}")
        return
    suite = suite_list[0]
    for attr in ("timestamp", "hostname"):
        if not suite._elem.get(attr):
            failures.append(f"{label}: the suite has no {attr}")
    seen = {}
    for case in suite:
        seen[(case.classname, case.name)] = case
    for full, (cls, name, message, line) in EXPECTED.items():
        case = seen.get((cls, name))
        if case is None:
            failures.append(f"{label}: no test case {cls!r} {name!r}; found {sorted(seen)}")
            continue
        if not case.time or case.time <= 0:
            failures.append(f"{label}: {full} has time {case.time!r}")
        file_attr = case._elem.get("file") or ""
        if not file_attr.endswith(FIXTURE_SOURCE) or not case._elem.get("line"):
            failures.append(f"{label}: {full} has file {file_attr!r} line "
                            f"{case._elem.get('line')!r}")
        results = [r for r in case.result if isinstance(r, junitparser.Failure)]
        if message is None:
            if results:
                failures.append(f"{label}: {full} has a failure")
            continue
        if len(results) != 1 or not (results[0].message or "").startswith(message):
            failures.append(f"{label}: {full}: failure message "
                            f"{[r.message for r in results]!r}, expected {message!r}")
            continue
        if message not in (results[0].text or ""):
            failures.append(f"{label}: {full}: the failure text lacks the message: "
                            f"{results[0].text!r}")
        if case._elem.get("line") != str(line):
            failures.append(f"{label}: {full} is at line {case._elem.get('line')}, not {line}")
        reruns = case._elem.findall("rerunFailure")
        if len(reruns) != 1 or reruns[0].find("stackTrace") is None or \
                message not in (reruns[0].get("message") or ""):
            failures.append(f"{label}: {full}: the retried run is not a rerunFailure with a "
                            f"stackTrace")
    for full, reason in SKIPPED.items():
        cls, name = full.rsplit("::", 1)
        case = seen.get((cls, name))
        if case is None or not case.is_skipped or case.result[0].message != reason:
            failures.append(f"{label}: {full} is not skipped with its reason")
    flaky = seen.get(("ci", "flaky"))
    if flaky is not None:
        elems = flaky._elem.findall("flakyFailure")
        if len(elems) != 1 or "run 1" not in (elems[0].findtext("stackTrace") or "") or \
                elems[0].get("message") != "assertion failed: run >= 2":
            failures.append(f"{label}: the flaky test's first run is not a flakyFailure with "
                            f"its message and stackTrace")


def check_tap(path, failures):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    if lines[:2] != ["TAP version 13", f"1..{len(EXPECTED) + len(SKIPPED)}"]:
        failures.append(f"tap: header {lines[:2]!r}")
    results = {}
    block = None
    for line in lines[2:]:
        m = re.match(r"^(ok|not ok) (\d+) - (.*?)(?: # SKIP (.*))?$", line)
        if m:
            block = {"ok": m.group(1) == "ok", "skip": m.group(4), "yaml": []}
            results[m.group(3)] = block
        elif block is not None and line.startswith("  "):
            block["yaml"].append(line)
    for full, (_, _, message, line) in EXPECTED.items():
        r = results.get(full)
        if r is None or r["ok"] != (message is None):
            failures.append(f"tap: {full}: {r!r}")
            continue
        yaml_text = "\n".join(r["yaml"])
        ms = re.search(r"^  duration_ms: ([0-9.]+)$", yaml_text, re.M)
        if not ms or float(ms.group(1)) <= 0:
            failures.append(f"tap: {full} has no positive duration_ms")
        if message is not None:
            msg = re.search(r'^  message: (".*")$', yaml_text, re.M)
            if not msg or not json.loads(msg.group(1)).startswith(message) or \
                    f"    line: {line}" not in r["yaml"] or \
                    not re.search(r'^    file: ".*' + re.escape(FIXTURE_SOURCE) + '"$', yaml_text,
                                  re.M):
                failures.append(f"tap: {full}: message, file or line missing in {yaml_text!r}")
    for full, reason in SKIPPED.items():
        if results.get(full, {}).get("skip") != reason:
            failures.append(f"tap: {full} is not a SKIP with its reason")


def teamcity_unescape(text):
    return re.sub(r"\|(0x[0-9a-fA-F]{4}|.)", lambda m: {"n": "\n", "r": "\r"}.get(
        m.group(1), chr(int(m.group(1)[2:], 16)) if m.group(1).startswith("0x")
        else m.group(1)), text)


def check_teamcity(path, failures):
    messages = []
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            m = re.match(r"^##teamcity\[(\w+)((?: \w+='(?:[^'|]|\|.)*')*)\]$", line)
            if not m:
                failures.append(f"teamcity: not a service message: {line!r}")
                continue
            attrs = {k: teamcity_unescape(v) for k, v in
                     re.findall(r"(\w+)='((?:[^'|]|\|.)*)'", m.group(2))}
            messages.append((m.group(1), attrs))
    for full, (_, _, message, line) in EXPECTED.items():
        finished = [a for k, a in messages if k == "testFinished" and a.get("name") == full]
        if len(finished) != 1 or int(finished[0].get("duration", "0")) <= 0:
            failures.append(f"teamcity: {full} has no positive duration: {finished}")
        started = [a for k, a in messages if k == "testStarted" and a.get("name") == full]
        if not started or not started[0].get("locationHint", "").startswith("file://"):
            failures.append(f"teamcity: {full} has no location")
        failed = [a for k, a in messages if k == "testFailed" and a.get("name") == full]
        if (message is None) != (not failed) or \
                (failed and not failed[0]["message"].startswith(message)):
            failures.append(f"teamcity: {full}: failure {failed!r}")
    for full, reason in SKIPPED.items():
        if ("testIgnored", {"name": full, "message": reason}) not in messages:
            failures.append(f"teamcity: {full} is not ignored with its reason")


def check_sonarqube(xmllint, path, failures):
    validate(xmllint, SONAR_SCHEMA, path, failures, "sonarqube")
    import xml.etree.ElementTree as ET
    root = ET.parse(path).getroot()
    cases = {c.get("name"): (f.get("path"), c) for f in root for c in f}
    for full, (_, _, message, _) in EXPECTED.items():
        file_path, case = cases.get(full, (None, None))
        if case is None or not file_path.endswith(FIXTURE_SOURCE) or \
                int(case.get("duration")) <= 0:
            failures.append(f"sonarqube: {full}: {file_path!r}")
            continue
        failure = case.find("failure")
        if (message is None) != (failure is None) or \
                (failure is not None and not failure.get("message").startswith(message)):
            failures.append(f"sonarqube: {full}: failure {failure!r}")


def check_json(path, failures):
    with open(path, encoding="utf-8") as f:
        events = [json.loads(line) for line in f.read().splitlines()]
    done = {e["name"]: e["event"] for e in events if e.get("type") == "test" and
            e.get("event") != "started"}
    want = {full: ("ok" if message is None else "failed")
            for full, (_, _, message, _) in EXPECTED.items()}
    want.update({full: "ignored" for full in SKIPPED})
    if done != want or events[-1].get("type") != "suite" or events[-1].get("event") != "failed":
        failures.append(f"json: events {done!r}, last {events[-1]!r}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    exe = os.path.join(os.path.abspath(ap.parse_args().bin_dir), "fixture_ci_report_suite")
    xmllint = shutil.which("xmllint")
    junitparser = junitparser_module()
    if xmllint is None or junitparser is None:
        print("SKIP: needs xmllint (libxml2-utils) and junitparser (python3-junitparser)")
        return SKIP
    failures = []
    with tempfile.TemporaryDirectory(prefix="orba-ci-reports-") as tmp:
        schema = JUNIT_SCHEMA
        files = {fmt: os.path.join(tmp, "report." + fmt)
                 for fmt in ("junit", "json", "tap", "teamcity", "sonarqube")}
        runner_file = os.path.join(tmp, "runner.xml")
        plain = run(exe, tmp, "plain", {})
        teed = run(exe, tmp, "teed", {
            "XML_OUTPUT_FILE": runner_file,
            "ORBA_TEST_REPORT": ",".join(f"{fmt}:{path}" for fmt, path in files.items())})
        if plain != teed or teed[0] != 101:
            failures.append(f"the console run changed: {plain!r} became {teed!r}")
        for label, path in (("XML_OUTPUT_FILE", runner_file), ("junit", files["junit"])):
            if not os.path.exists(path):
                failures.append(f"{label}: no report written")
                continue
            validate(xmllint, schema, path, failures, label)
            check_junit(junitparser, path, failures, label)
        check_tap(files["tap"], failures)
        check_teamcity(files["teamcity"], failures)
        check_sonarqube(xmllint, files["sonarqube"], failures)
        check_json(files["json"], failures)

        # A report that cannot be written: a clear error, a failed run, and nothing else lost.
        tap = os.path.join(tmp, "written.tap")
        missing = os.path.join(tmp, "missing", "report.xml")
        status, out, err = run(exe, tmp, "unwritable", {
            "ORBA_TEST_REPORT": f"junit:{missing},tap:{tap}"}, ["ci::passes"])
        plain_pass = run(exe, tmp, "plain-pass", {}, ["ci::passes"])
        expected_err = (f"error: could not write the junit report (ORBA_TEST_REPORT) to "
                        f"`{missing}`: NotFound (os error 2): No such file or directory\n").encode()
        if status != 101 or err != expected_err or out != plain_pass[1] or \
                not os.path.exists(tap):
            failures.append(f"an unwritable report: status {status}, stderr {err!r}, the other "
                            f"report {'written' if os.path.exists(tap) else 'lost'}")
    for f in failures:
        print(f)
    if failures:
        return 1
    print("reports checked: junit (twice), json, tap, teamcity, sonarqube")
    return 0


if __name__ == "__main__":
    sys.exit(main())
