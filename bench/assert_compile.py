#!/usr/bin/env python3
"""Measures the compile time of one test file with many tests of three assertions each (or, with
--matcher, of one matcher assertion each), for orbatest and, where its headers are installed,
for GoogleTest (EXPECT_THAT with gmock's matchers for --matcher).

Usage: assert_compile.py [--tests N] [--opt -O0] [--cxx g++] [--repo DIR] [--gtest] [--matcher]
Prints the user+system CPU seconds and peak memory of compiling (-c) each generated file.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile

ORBATEST = """#include <string>
#include <vector>
#include "orbatest/orbatest.hpp"
namespace suite {
@TESTS@
} // namespace suite
"""
ORBA_TEST = """ORBA_TEST(t@I@) {
    int n = @I@;
    std::string s = "v@I@";
    ORBA_ASSERT_EQ(n + 1, @J@);
    ORBA_ASSERT_NE(s, "x");
    ORBA_ASSERT(n >= 0);
}
"""
ORBA_MATCHER_TEST = """ORBA_TEST(t@I@) {
    std::string s = "v@I@";
    ORBA_CHECK_THAT(s, orbatest::starts_with("v"));
}
"""
GMOCK = """#include <string>
#include <vector>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
@TESTS@
"""
GMOCK_TEST = """TEST(Suite, t@I@) {
    std::string s = "v@I@";
    EXPECT_THAT(s, ::testing::StartsWith("v"));
}
"""
GTEST = """#include <string>
#include <vector>
#include <gtest/gtest.h>
@TESTS@
"""
GTEST_TEST = """TEST(Suite, t@I@) {
    int n = @I@;
    std::string s = "v@I@";
    ASSERT_EQ(n + 1, @J@);
    ASSERT_NE(s, "x");
    ASSERT_TRUE(n >= 0);
}
"""


def source(template, test, count):
    body = "".join(test.replace("@I@", str(i)).replace("@J@", str(i + 1)) for i in range(count))
    return template.replace("@TESTS@", body)


def measure(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, after.ru_maxrss / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tests", type=int, default=1000)
    ap.add_argument("--opt", default="-O0")
    ap.add_argument("--cxx", default="g++")
    ap.add_argument("--repo", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument("--gtest", action="store_true")
    ap.add_argument("--matcher", action="store_true")
    ns = ap.parse_args()
    what = "1 matcher assertion" if ns.matcher else "3 assertions"
    with tempfile.TemporaryDirectory() as tmp:
        runs = [("orbatest", source(ORBATEST, ORBA_MATCHER_TEST if ns.matcher else ORBA_TEST,
                                    ns.tests), ["-I", os.path.join(ns.repo, "include")])]
        if ns.gtest:
            runs.append(("gtest", source(GMOCK, GMOCK_TEST, ns.tests) if ns.matcher
                         else source(GTEST, GTEST_TEST, ns.tests), []))
        for name, text, flags in runs:
            path = os.path.join(tmp, name + ".cpp")
            with open(path, "w") as f:
                f.write(text)
            cmd = [ns.cxx, "-std=c++20", ns.opt, "-c", path, "-o", path + ".o"] + flags
            cpu, rss = measure(cmd)
            print(f"{name}: {ns.tests} tests x {what}, {ns.opt}: {cpu:.2f} s CPU, "
                  f"peak {rss:.0f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
