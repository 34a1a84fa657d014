#!/usr/bin/env python3
"""The version of orbatest, the same everywhere: <orbatest/version.hpp>, `orbatest_VERSION` in a
project that takes orbatest with add_subdirectory(), FetchContent or find_package(), the installed
pkg-config files (whose flags, with a project's strict warnings, build and link a test executable
that runs), MODULE.bazel and the newest entry of CHANGELOG.md."""

import glob
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nested  # noqa: E402
from nested import expect  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

ROUTES = {
    "add_subdirectory": "add_subdirectory({root} orbatest)",
    "FetchContent": "include(FetchContent)\n"
                    "FetchContent_Declare(orbatest SOURCE_DIR {root})\n"
                    "FetchContent_MakeAvailable(orbatest)",
    "find_package": "find_package(orbatest CONFIG REQUIRED)",
}

TEST_SOURCE = """#include "orbatest/orbatest.hpp"
ORBA_TEST(versioned) { ORBA_ASSERT_EQ(std::string(ORBATEST_VERSION_STRING), "%s"); }
ORBA_TEST(float_and_int) { ORBA_CHECK_EQ(2.0f, 2); }
"""
# A project's own warnings, with which a source using orbatest through pkg-config compiles.
STRICT = ["-Wall", "-Wextra", "-Weffc++", "-Wconversion", "-Werror"]


def header_version():
    with open(os.path.join(ROOT, "include", "orbatest", "version.hpp"), encoding="utf-8") as f:
        text = f.read()
    parts = [re.search(rf"#define ORBATEST_VERSION_{p} ([0-9]+)\n", text).group(1)
             for p in ("MAJOR", "MINOR", "PATCH")]
    string = re.search(r'#define ORBATEST_VERSION_STRING "([^"]*)"', text).group(1)
    expect(string == ".".join(parts), f"ORBATEST_VERSION_STRING {string} is not {parts}")
    return string


def check(args):
    version = header_version()
    with open(os.path.join(ROOT, "MODULE.bazel"), encoding="utf-8") as f:
        expect(f'module(name = "orbatest", version = "{version}")' in f.read(),
               f"MODULE.bazel does not say version {version}")
    with open(os.path.join(ROOT, "CHANGELOG.md"), encoding="utf-8") as f:
        first = re.search(r"^## (\S+)", f.read(), re.M)
    expect(first is not None and first.group(1) == version,
           f"the newest CHANGELOG.md entry is not {version}")

    for route, lines in ROUTES.items():
        source = os.path.join(args.build, route, "src")
        os.makedirs(source, exist_ok=True)
        with open(os.path.join(source, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\nproject(versions LANGUAGES CXX)\n" +
                    lines.format(root=ROOT) + "\n"
                    'file(WRITE ${CMAKE_BINARY_DIR}/version.txt "${orbatest_VERSION}|'
                    '${orbatest_VERSION_MAJOR}.${orbatest_VERSION_MINOR}.'
                    '${orbatest_VERSION_PATCH}")\n')
        build = os.path.join(args.build, route, "build")
        nested.run([args.cmake, "-S", source, "-B", build, "-G", args.generator,
                    f"-DCMAKE_CXX_COMPILER={args.cxx}", f"-DCMAKE_PREFIX_PATH={args.prefix}"])
        with open(os.path.join(build, "version.txt"), encoding="utf-8") as f:
            seen = f.read()
        expect(seen == f"{version}|{version}", f"{route}: orbatest_VERSION is {seen!r}")

    pc_dirs = glob.glob(os.path.join(args.prefix, "**", "pkgconfig"), recursive=True)
    expect(len(pc_dirs) == 1, f"no single pkgconfig directory under {args.prefix}: {pc_dirs}")
    env = dict(os.environ, PKG_CONFIG_PATH=pc_dirs[0])
    for name in ("orbatest", "orbatest_main"):
        _, out, _ = nested.run(["pkg-config", "--modversion", name], env=env)
        expect(out.strip() == version, f"pkg-config {name} says {out.strip()}")
    _, flags, _ = nested.run(["pkg-config", "--cflags", "--libs", "orbatest_main"], env=env)
    # The headers are system headers for a project's own strict warnings.
    expect("-isystem" in flags.split(), f"pkg-config gives no -isystem: {flags}")
    work = os.path.join(args.build, "pkg-config")
    os.makedirs(work, exist_ok=True)
    test = os.path.join(work, "version_test.cpp")
    with open(test, "w", encoding="utf-8") as f:
        f.write(TEST_SOURCE % version)
    exe = os.path.join(work, "version_test")
    nested.run([args.cxx] + args.cxx_flags.split() + STRICT + [test, "-o", exe] + flags.split())
    _, out, _ = nested.run([exe], env=nested.env_without("ORBA_TEST_NOCAPTURE"))
    expect("test result: ok. 2 passed" in out, "the pkg-config build did not pass", out)


if __name__ == "__main__":
    p = nested.parser(__doc__)
    args = p.parse_args()
    if subprocess.run(["which", "pkg-config"], capture_output=True).returncode != 0:
        print("SKIP: pkg-config is not installed (Debian package pkgconf)")
        sys.exit(77)
    sys.exit(nested.main(check, args))
