"""Checks orbatest_discover_tests() with test names that hold characters special to CMake, CTest
and regular expressions (tests/fixtures/eco_names.cpp), and the properties it gives each test: the
source line for IDEs, tags as labels, a skip reported as skipped (project/ide_suite.cpp)."""

import glob
import json
import os
import re
import sys
import xml.etree.ElementTree as ET

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "package"))
import nested  # noqa: E402
from nested import expect  # noqa: E402

NAMES = [
    "-leading-dash", "eco::back\\slash", "eco::bench", "eco::br[ack]et", "eco::close]=]bracket",
    "eco::dollar${HOME}", "eco::fails", "eco::ignored", "eco::ignored;odd[", "eco::plain",
    "eco::quote\"d", "eco::regex.*+?(x)|^", "eco::semi;colon", "eco::unbalanced[open",
    "eco::with space",
]
IGNORED = {"eco::ignored", "eco::ignored;odd["}
PREFIX = "pre;[$x]:"
# ide_suite's tests: line of the declaration, labels.
IDE_TESTS = {"ide:ide::plain": (8, []), "ide:ide::tagged": (10, ["slow", "db"]),
             "ide:ide::skips": (12, [])}


# The third discovery of ide_suite: TEST_FILTER "ide::*a*" (a glob), TEST_LIST, XML_OUTPUT_DIR.
XML_TESTS = ["xml:ide::plain", "xml:ide::tagged"]


def check_test_list_and_reports(args, ctest, env):
    """TEST_FILTER keeps the tests the glob selects; the TEST_LIST variable names exactly them (a
    script labels them through it); XML_OUTPUT_DIR gives each test its own report."""
    _, out, _ = nested.run(ctest + ["-N", "-R", "^xml:"], env=env)
    expect(f"Total Tests: {len(XML_TESTS)}" in out and all(f": {t}\n" in out for t in XML_TESTS),
           "TEST_FILTER", out)
    _, out, _ = nested.run(ctest + ["-N", "-L", "^listed$"], env=env)
    expect(f"Total Tests: {len(XML_TESTS)}" in out and all(f": {t}\n" in out for t in XML_TESTS),
           "the TEST_LIST variable does not name the tests", out)
    status, out, err = nested.run(ctest + ["-j2", "-R", "^xml:"], env=env, check=False)
    expect(status == 0, "the filtered tests failed", out, err)
    for test in XML_TESTS:
        path = os.path.join(args.build, "reports", test + ".xml")
        expect(os.path.exists(path), f"no report {path}", sorted(os.listdir(args.build)))
        cases = [(c.get("classname"), c.get("name")) for c in ET.parse(path).getroot().iter("testcase")]
        expect(cases == [tuple(test[len("xml:"):].rsplit("::", 1))],
               f"{path} holds {cases}, not its test alone")


def cmake_regex_escape(text):
    return "".join("\\" + c if c in "^$.|?*+()[]\\" else c for c in text)


def junit_cases(path):
    """name -> status of every testcase in a CTest JUnit report."""
    return {case.get("name"): case.get("status") for case in ET.parse(path).getroot().iter("testcase")}


def check(args):
    nested.configure_and_build(args, [f"-DECO_NAMES_SOURCE={args.fixture}"])
    env = nested.env_without("ORBA_TEST_NOCAPTURE", "ORBA_TEST_THREADS")
    ctest = [args.ctest, "--test-dir", args.build]
    # CMAKE_ORBATEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST: the build lists nothing for the third
    # discovery, ctest does.
    expect(not glob.glob(os.path.join(args.build, "ide_suite_orbatest2_tests*.cmake")),
           "the project-wide PRE_TEST mode listed the tests at build time")
    check_test_list_and_reports(args, ctest, env)

    _, out, _ = nested.run(ctest + ["-N"], env=env)
    for name in NAMES:
        disabled = " (Disabled)" if name in IGNORED else ""
        expect(f": {name}{disabled}\n" in out, f"ctest -N does not list {name!r}", out)
        expect(f": {PREFIX}{name}\n" in out, f"ctest -N does not list {PREFIX + name!r}", out)
    expect(f"Total Tests: {2 * len(NAMES) + len(IDE_TESTS) + len(XML_TESTS)}" in out,
           "unexpected number of tests", out)

    # -R with the escaped name selects exactly that test (the prefixed twin has a different start).
    for name in NAMES:
        _, out, _ = nested.run(ctest + ["-N", "-R", "^" + cmake_regex_escape(name) + "$"], env=env)
        expect("Total Tests: 1" in out and f": {name}" in out, f"-R does not select {name!r}", out)

    _, out, _ = nested.run(ctest + ["-N", "-L", "^ignored$"], env=env)
    expect("Total Tests: 4" in out, "label ignored", out)
    _, out, _ = nested.run(ctest + ["-N", "-L", "^benchmark$"], env=env)
    expect("Total Tests: 2" in out, "label benchmark", out)
    _, out, _ = nested.run(ctest + ["-N", "-L", "^first$"], env=env)
    expect(f"Total Tests: {len(NAMES)}" in out, "user labels", out)

    check_ide_suite(args, ctest, env)

    junit = os.path.join(args.build, "report.xml")
    status, out, err = nested.run(ctest + ["-j2", "--output-junit", junit], env=env, check=False)
    expect(status != 0, "ctest passed although eco::fails fails", out)
    cases = junit_cases(junit)
    for name in NAMES:
        plain, prefixed = cases.get(name), cases.get(PREFIX + name)
        if name in IGNORED:
            expect(plain == "disabled", f"{name!r} should be disabled, is {plain}", out)
            want = "fail" if name == "eco::ignored;odd[" else "run"
            expect(prefixed == want, f"{PREFIX + name!r} should be {want}, is {prefixed}", out)
        else:
            want = "fail" if name == "eco::fails" else "run"
            expect(plain == want and prefixed == want,
                   f"{name!r} should be {want}, is {plain} / {prefixed}", out, err)
    with open(junit, encoding="utf-8") as f:
        report = f.read()
    expect("output of a failing test" in report, "captured output missing from the report", report)


def generated_property(build, test, prop):
    """A property of `test` as written in the generated CTest files: CTest 3.25 leaves properties
    of its own out of --show-only=json-v1, later versions list them there."""
    for path in glob.glob(os.path.join(build, "*_orbatest*_tests.cmake")):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        m = re.search(r"set_tests_properties\(\[(=*)\[" + re.escape(test) + r"\]\1\] PROPERTIES "
                      r"[^\n]*? " + prop + r" \[(=*)\[(.*?)\]\2\]", text)
        if m:
            return m.group(3)
    return ""


def check_ide_suite(args, ctest, env):
    """DEF_SOURCE_LINE, tags as LABELS and SKIP_REGULAR_EXPRESSION, through ctest's JSON listing
    and a real run."""
    _, out, _ = nested.run(ctest + ["--show-only=json-v1"], env=env)
    tests = {t["name"]: {p["name"]: p["value"] for p in t.get("properties", [])}
             for t in json.loads(out)["tests"]}
    source = os.path.join(os.path.realpath(args.source), "ide_suite.cpp")
    for name, (line, labels) in IDE_TESTS.items():
        props = tests.get(name)
        expect(props is not None, f"{name} is not registered", out)
        where = props.get("DEF_SOURCE_LINE") or generated_property(args.build, name,
                                                                   "DEF_SOURCE_LINE")
        expect(os.path.realpath(where.rsplit(":", 1)[0]) == source and
               where.endswith(f":{line}"), f"{name}: DEF_SOURCE_LINE is {where!r}", props)
        expect(sorted(props.get("LABELS", [])) == sorted(labels), f"{name}: labels {props.get('LABELS')}", props)
        expect("SKIP_REGULAR_EXPRESSION" in props, f"{name}: no SKIP_REGULAR_EXPRESSION", props)
    eco = tests["eco::plain"].get("DEF_SOURCE_LINE") or generated_property(
        args.build, "eco::plain", "DEF_SOURCE_LINE")
    expect(re.fullmatch(r".*/eco_names\.cpp:[0-9]+", eco) is not None,
           f"eco::plain has the source line {eco!r}")

    _, out, _ = nested.run(ctest + ["-N", "-L", "^slow$"], env=env)
    # The tagged test is registered twice: by the second and the third discovery of ide_suite.
    expect("Total Tests: 2" in out and ": ide:ide::tagged\n" in out and
           ": xml:ide::tagged\n" in out, "ctest -L slow", out)
    status, out, err = nested.run(ctest + ["-R", "^ide:"], env=env, check=False)
    expect(status == 0, "the ide suite failed under ctest", out, err)
    expect("ide:ide::skips (Skipped)" in out,
           "the skipping test is not reported as skipped", out)


if __name__ == "__main__":
    p = nested.parser(__doc__)
    p.add_argument("--fixture", required=True)
    sys.exit(nested.main(check, p.parse_args()))
