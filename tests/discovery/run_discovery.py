"""Checks orbatest_discover_tests() with test names that hold characters special to CMake, CTest
and regular expressions (tests/fixtures/eco_names.cpp)."""

import os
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


def cmake_regex_escape(text):
    return "".join("\\" + c if c in "^$.|?*+()[]\\" else c for c in text)


def junit_cases(path):
    """name -> status of every testcase in a CTest JUnit report."""
    return {case.get("name"): case.get("status") for case in ET.parse(path).getroot().iter("testcase")}


def check(args):
    nested.configure_and_build(args, [f"-DECO_NAMES_SOURCE={args.fixture}"])
    env = nested.env_without("ORBA_TEST_NOCAPTURE", "ORBA_TEST_THREADS")
    ctest = [args.ctest, "--test-dir", args.build]

    _, out, _ = nested.run(ctest + ["-N"], env=env)
    for name in NAMES:
        disabled = " (Disabled)" if name in IGNORED else ""
        expect(f": {name}{disabled}\n" in out, f"ctest -N does not list {name!r}", out)
        expect(f": {PREFIX}{name}\n" in out, f"ctest -N does not list {PREFIX + name!r}", out)
    expect(f"Total Tests: {2 * len(NAMES)}" in out, "unexpected number of tests", out)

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


if __name__ == "__main__":
    p = nested.parser(__doc__)
    p.add_argument("--fixture", required=True)
    sys.exit(nested.main(check, p.parse_args()))
