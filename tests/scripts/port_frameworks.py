#!/usr/bin/env python3
"""scripts/orbatest-port on the small GoogleTest, Catch2 and doctest suites of tests/port: each
converts with no note into the expected source (tests/port/expected), compiles against the built
library with a strict warning set, and its tests pass; the tests the samples disable fail on
purpose on lines marked "planted: <left> | <right>", and each converted failure report names
that original file and line and shows both values. Constructs without a counterpart are noted,
and nothing the converter reports missing exists among orbatest's macros."""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from importlib.machinery import SourceFileLoader

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CONVERTER = os.path.join(ROOT, "scripts", "orbatest-port")
STRICT = ["-Wall", "-Wextra", "-Weffc++", "-Wconversion", "-Werror"]

# sample -> the summary line of its run
CASES = {
    "gtest": "test result: ok. 15 passed; 0 failed; 3 ignored;",
    "catch2": "test result: ok. 12 passed; 0 failed; 2 ignored;",
    "doctest": "test result: ok. 7 passed; 0 failed; 2 ignored;",
}

# Sources the converter cannot fully convert: (framework, source, the note on standard error).
NOTED = [
    ("doctest", 'TEST_CASE("timed" * doctest::timeout(0.5)) {\n    CHECK(1 == 1);\n}\n',
     "1: not converted: decorator doctest::timeout(0.5) dropped"),
    ("catch2", 'TEMPLATE_PRODUCT_TEST_CASE("p", "", std::vector, (int, float)) {}\n',
     "1: not converted: TEMPLATE_PRODUCT_TEST_CASE has no orbatest counterpart"),
    ("gtest", 'TEST(A, B) {\n  EXPECT_EXIT(f(), Custom(), "x");\n}\n',
     "2: not converted: this exit predicate has no orbatest counterpart "
     "(orbatest::exited_with or orbatest::killed_by)"),
    ("gtest", 'TEST(A, B) {\n  EXPECT_DEATH(f(), "a+b");\n}\n',
     "2: not converted: this death-test text is a regular expression: orbatest checks the "
     "longest plain part of it as a text"),
    ("gtest", 'TEST(A, B) {\n\n  EXPECT_PRED_FORMAT2(f, a, b);\n}\n',
     "3: not converted: EXPECT_PRED_FORMAT2 has no orbatest counterpart"),
    ("gtest", 'TEST(A, B) {\n  EXPECT_THAT(p, Pointee(3));\n}\n',
     "2: not converted: this matcher has no orbatest counterpart"),
    ("gtest", 'void f() {\n  ::testing::internal::Helper h;\n}\n',
     "2: not converted: testing::internal is the old framework's and was left as written"),
]

# One statement in a test, and what it must become (no note).
CONVERSIONS = [
    ("doctest", "CHECK_UNARY(std::is_same<int, long>::value);",
     "ORBA_CHECK((std::is_same<int, long>::value));"),
    ("catch2", "CHECK(r.as<bool>() == false);", "ORBA_CHECK_EQ(r.as<bool>(), false);"),
    ("catch2", "CHECK(f<int, long>(a) >= g<3>(b));", "ORBA_CHECK_GE((f<int, long>(a)), g<3>(b));"),
    ("catch2", "CHECK(a < b && c > d);", "ORBA_CHECK(a < b && c > d);"),
    ("catch2", "CHECK(a // why\n == \\\n b);", "ORBA_CHECK_EQ(a /* why */, b);"),
    ("catch2", "CHECK(a < b);", "ORBA_CHECK_LT(a, b);"),
    ("catch2", "CHECK(a == b == c);", "ORBA_CHECK(a == b == c);"),
    ("catch2", "CHECK((a & mask) == b);", "ORBA_CHECK_EQ((a & mask), b);"),
    ("catch2", "CHECK(&x == p);", "ORBA_CHECK_EQ(&x, p);"),
    ("catch2", 'CHECK(s == "a,b");', 'ORBA_CHECK_EQ(s, "a,b");'),
    ("catch2", "CHECK(m[{1, 2}] == 'x');", "ORBA_CHECK_EQ((m[{1, 2}]), 'x');"),
    ("catch2", "CHECK(x == Approx(1.0).epsilon(0.1));",
     "ORBA_CHECK_EQ(x, orbatest_port::Approx(1.0).epsilon(0.1));"),
    ("doctest", "CHECK_EQ(x, doctest::Approx(y));", "ORBA_CHECK_EQ(x, orbatest_port::DoctestApprox(y));"),
    ("gtest", 'EXPECT_EQ(std::map<int, int>{{1, 2}}.size(), 1u) << "n=" << n;',
     'ORBA_CHECK_EQ((std::map<int, int>{{1, 2}}.size()), 1u, "n=", n);'),
    ("gtest", 'EXPECT_DEATH(f(), "^bad input: .*$");', 'ORBA_CHECK_DEATH(f(), "bad input: ");'),
    ("gtest", r'ASSERT_DEATH(f(), "a\\.b");', 'ORBA_ASSERT_DEATH(f(), "a.b");'),
    ("gtest", "EXPECT_EXIT(f(), ::testing::KilledBySignal(SIGSEGV), \"\");",
     'ORBA_CHECK_EXIT(f(), orbatest::killed_by(SIGSEGV), "");'),
    ("catch2", 'SECTION(name + "x") {}', 'ORBA_SECTION(std::string(name + "x")) {}'),
    ("catch2", 'WHEN(name) {}', 'ORBA_SECTION(std::string("when: ") + std::string(name)) {}'),
    ("doctest", 'MESSAGE("n=" << n);',
     'orbatest_port::message(std::source_location::current(), "n=", n);'),
]

REPORT = re.compile(r"^thread '[^']*'(?: \(\d+\))? (?:check failed|panicked) at (\S+):(\d+):\d+:$")


def cache_value(bin_dir, key):
    try:
        with open(os.path.join(bin_dir, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                m = re.match(re.escape(key) + r"(?::[A-Z]+)?=(.*)$", line.rstrip("\n"))
                if m:
                    return m.group(1)
    except OSError:
        pass
    return ""


def planted(source):
    """{line: (left, right)} of the lines marked in the sample."""
    marks = {}
    with open(os.path.join(ROOT, source), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            m = re.search(r"// planted: (.*?) \|\s*(.*)$", line)
            if m:
                marks[number] = (m.group(1).strip(), m.group(2).strip())
    return marks


def reports(stdout):
    """{(file, line): the report's text} of the failure reports of a run."""
    found, current = {}, None
    for line in stdout.splitlines():
        m = REPORT.match(line)
        if m:
            current = (m.group(1), int(m.group(2)))
            found[current] = ""
        elif current and line.strip() and not line.startswith(("----", "note:")):
            found[current] += line + "\n"
        else:
            current = None
    return found


# Every macro of the frameworks' assertion families, each used once by a source of its framework:
# what the converter reports missing among them must be in its table.
FAMILIES = {
    "gtest": ["TEST(A, B) {"] + [
        f"  {kind}_{what}(a, b, c);" for kind in ("EXPECT", "ASSERT")
        for what in ("TRUE", "FALSE", "EQ", "NE", "LT", "LE", "GT", "GE", "NEAR", "FLOAT_EQ",
                     "DOUBLE_EQ", "STREQ", "STRNE", "STRCASEEQ", "STRCASENE", "THROW",
                     "ANY_THROW", "NO_THROW", "THAT", "PRED1", "PRED_FORMAT1", "DEATH",
                     "DEATH_IF_SUPPORTED", "DEBUG_DEATH", "EXIT", "HRESULT_SUCCEEDED",
                     "HRESULT_FAILED", "NONFATAL_FAILURE", "FATAL_FAILURE")] + ["}"],
    "catch2": ['TEST_CASE("t") {'] + [
        f"  {kind}{what}(a, b, c);" for kind in ("REQUIRE", "CHECK")
        for what in ("", "_FALSE", "_THROWS", "_THROWS_AS", "_THROWS_WITH", "_THROWS_MATCHES",
                     "_NOTHROW", "_THAT", "_NOFAIL")] + [
        "  WARN(a);", "  UNSCOPED_INFO(a);", "  CHECKED_IF(a) {}", "  CHECKED_ELSE(a) {}",
        "  STATIC_REQUIRE(a);", '  DYNAMIC_SECTION("a" << b) {}', "}",
        'TEMPLATE_PRODUCT_TEST_CASE("p", "", std::vector, (int)) {}',
        'TEMPLATE_LIST_TEST_CASE("l", "", List) {}', 'TEST_CASE("s", "[!shouldfail][!mayfail]") {}'],
    "doctest": ['TEST_CASE("t") {'] + [
        f"  {kind}{what}(a, b, c);" for kind in ("REQUIRE", "CHECK", "WARN")
        for what in ("", "_FALSE", "_EQ", "_NE", "_LT", "_LE", "_GT", "_GE", "_UNARY",
                     "_UNARY_FALSE", "_MESSAGE", "_FALSE_MESSAGE", "_THROWS", "_THROWS_AS",
                     "_THROWS_WITH", "_THROWS_WITH_AS", "_NOTHROW")] + [
        '  MESSAGE("a");', "}"],
}


def check_table(failures, tmp):
    """What the converter reports missing is in its table, and no macro of orbatest is a
    counterpart of anything in the table."""
    port = SourceFileLoader("orbatest_port", CONVERTER).load_module()
    defined = set()
    include = os.path.join(ROOT, "include", "orbatest")
    for folder, _, names in os.walk(include):
        for name in names:
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                defined |= set(re.findall(r"^#define (ORBA_\w+)", f.read(), re.M))
    for construct, names in port.NO_COUNTERPART.items():
        stem = re.sub(r"^(EXPECT|ASSERT|REQUIRE|CHECK)_", "", construct.strip("[]!"))
        stem = re.sub(r"[^A-Z0-9_]", "", stem.upper())
        guesses = set(names) | {f"ORBA_{stem}", f"ORBA_CHECK_{stem}", f"ORBA_ASSERT_{stem}"}
        present = sorted(guesses & defined)
        if present:
            failures.append(f"{construct} is reported as having no counterpart, but "
                            f"{', '.join(present)} exists")
    for framework, lines in FAMILIES.items():
        source = os.path.join(tmp, f"families_{framework}.cpp")
        with open(source, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        proc = subprocess.run([sys.executable, CONVERTER, "--from", framework, source, "-o",
                               os.path.join(tmp, "families_out.cpp")], capture_output=True, text=True)
        if proc.returncode != 0:
            failures.append(f"{framework}: the converter failed on its macros:\n{proc.stderr}")
        for construct in re.findall(r"not converted: (\S+) has no orbatest counterpart", proc.stderr):
            if port.counterpart_key(construct) not in port.NO_COUNTERPART:
                failures.append(f"{framework}: {construct} is reported missing but is not in "
                                "the converter's table")


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--bin-dir", required=True)
    ns = ap.parse_args()
    libs = [os.path.join(ns.bin_dir, "liborbatest_main.a"), os.path.join(ns.bin_dir, "liborbatest.a")]
    if not all(os.path.isfile(lib) for lib in libs):
        print("the static libraries are not in --bin-dir: skipped")
        return 77
    cxx = cache_value(ns.bin_dir, "CMAKE_CXX_COMPILER") or "g++"
    flags = cache_value(ns.bin_dir, "CMAKE_CXX_FLAGS").split()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        check_table(failures, tmp)
        for framework, text, note in NOTED:
            source = os.path.join(tmp, "noted.cpp")
            with open(source, "w", encoding="utf-8") as f:
                f.write(text)
            proc = subprocess.run([sys.executable, CONVERTER, "--from", framework, source,
                                   "-o", os.path.join(tmp, "noted_out.cpp")],
                                  capture_output=True, text=True)
            if proc.returncode != 0 or proc.stderr != f"{source}:{note}\n":
                failures.append(f"{framework} source {text!r}: expected the note {note!r}, "
                                f"got status {proc.returncode} and:\n{proc.stderr}")
        for framework, statement, expected in CONVERSIONS:
            head = {"gtest": "TEST(A, B) {", "catch2": 'TEST_CASE("t") {',
                    "doctest": 'TEST_CASE("t") {'}[framework]
            source = os.path.join(tmp, "statement.cpp")
            with open(source, "w", encoding="utf-8") as f:
                f.write(f"{head}\n    {statement}\n}}\n")
            proc = subprocess.run([sys.executable, CONVERTER, "--from", framework, source],
                                  capture_output=True, text=True)
            body = proc.stdout.split(f'#line 1 "{source}"\n', 1)[-1].splitlines()
            if proc.stderr or len(body) < 2 or body[1].strip() != expected:
                failures.append(f"{framework}: {statement} became {body[1:2]}, not {expected}; "
                                f"notes: {proc.stderr}")
        builds = {}
        for name, summary in CASES.items():
            source = f"tests/port/{name}_sample.cpp"
            converted = os.path.join(tmp, name + ".cpp")
            proc = subprocess.run([sys.executable, CONVERTER, source, "-o", converted],
                                  cwd=ROOT, capture_output=True, text=True)
            if proc.returncode != 0 or proc.stderr:
                failures.append(f"{name}: converter exited {proc.returncode}, notes:\n{proc.stderr}")
                continue
            with open(converted, encoding="utf-8") as f:
                actual = f.read()
            expected_path = os.path.join(ROOT, "tests", "port", "expected", name + "_sample.cpp")
            if os.environ.get("ORBA_GOLDEN_UPDATE") == "1":
                with open(expected_path, "w", encoding="utf-8") as f:
                    f.write(actual)
            with open(expected_path, encoding="utf-8") as f:
                if f.read() != actual:
                    failures.append(f"{name}: the converted source differs from {expected_path}")
            # Line for line below the #line directive: the marked lines stay where they are.
            body = actual.split(f'#line 1 "{source}"\n', 1)[-1].splitlines()
            for line in planted(source):
                if line > len(body) or "planted:" not in body[line - 1]:
                    failures.append(f"{name}: line {line} of the converted source is not the "
                                    f"original's line {line}")
            # The three compile at once: compiling is most of this test's time.
            exe = os.path.join(tmp, name)
            cmd = [cxx, "-std=c++20"] + flags + STRICT + ["-I", os.path.join(ROOT, "include"),
                                                          converted, "-o", exe] + libs + ["-pthread", "-ldl"]
            builds[name] = (subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                             text=True), exe, source, summary)
        for name, (build, exe, source, summary) in builds.items():
            _, errors = build.communicate()
            if build.returncode != 0:
                failures.append(f"{name}: the converted source does not compile:\n{errors[-3000:]}")
                continue
            run = subprocess.run([exe, "--test-threads", "2"], capture_output=True, text=True)
            if run.returncode != 0 or summary not in run.stdout:
                failures.append(f"{name}: the converted tests did not pass:\n{run.stdout[-3000:]}")
            run = subprocess.run([exe, "--ignored", "--test-threads", "2"], capture_output=True,
                                 text=True)
            found = reports(run.stdout)
            marks = planted(source)
            wanted = {(source, line) for line in marks}
            if set(found) != wanted:
                failures.append(f"{name}: failures reported at {sorted(found)}, planted at "
                                f"{sorted(wanted)}:\n{run.stdout[-3000:]}")
                continue
            for line, values in marks.items():
                report = found[(source, line)]
                missing = [v for v in values if v and v not in report]
                if missing:
                    failures.append(f"{name}: the report of line {line} does not show "
                                    f"{missing}:\n{report}")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
