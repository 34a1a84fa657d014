#!/usr/bin/env python3
"""scripts/orbatest-port on the small GoogleTest, Catch2 and doctest suites of tests/port: the
converted source is the expected one (tests/port/expected), it compiles against the built
library, its tests pass, what could not be converted is listed on standard error, and a failing
converted test's report names the original file and line (the #line directives)."""
import argparse
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# sample -> (summary line of the run, the notes on standard error)
CASES = {
    "gtest": ("test result: ok. 12 passed; 0 failed; 2 ignored;",
              ["tests/port/gtest_sample.cpp:90: not converted: EXPECT_DEATH has no orbatest counterpart"]),
    "catch2": ("test result: ok. 9 passed; 0 failed; 1 ignored;",
               ["tests/port/catch2_sample.cpp:79: not converted: Approx has no counterpart: "
                "use ORBA_ASSERT_NEAR or orbatest::near"]),
    "doctest": ("test result: ok. 7 passed; 0 failed; 1 ignored;",
                ["tests/port/doctest_sample.cpp:53: not converted: decorator doctest::timeout(0.5) dropped"]),
}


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
        for name, (summary, notes) in CASES.items():
            source = f"tests/port/{name}_sample.cpp"
            converted = os.path.join(tmp, name + ".cpp")
            proc = subprocess.run([sys.executable, "scripts/orbatest-port", source, "-o", converted],
                                  cwd=ROOT, capture_output=True, text=True)
            if proc.returncode != 0 or proc.stderr.splitlines() != notes:
                failures.append(f"{name}: converter exited {proc.returncode}, stderr:\n{proc.stderr}")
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
            exe = os.path.join(tmp, name)
            cmd = [cxx, "-std=c++20"] + flags + ["-I", os.path.join(ROOT, "include"), converted,
                                                 "-o", exe] + libs + ["-pthread", "-ldl"]
            proc = subprocess.run(cmd, capture_output=True, text=True)
            if proc.returncode != 0:
                failures.append(f"{name}: the converted source does not compile:\n{proc.stderr[-3000:]}")
                continue
            run = subprocess.run([exe, "--test-threads", "2"], capture_output=True, text=True)
            if run.returncode != 0 or summary not in run.stdout:
                failures.append(f"{name}: the converted tests did not pass:\n{run.stdout[-3000:]}")
            if name == "gtest":
                run = subprocess.run([exe, "--include-ignored", "--exact", "parser_test::Fails"],
                                     capture_output=True, text=True)
                where = "check failed at tests/port/gtest_sample.cpp:62:5:"
                if where not in run.stdout:
                    failures.append(f"gtest: the failure report does not name the original line "
                                    f"({where}):\n{run.stdout}")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
