#!/usr/bin/env python3
"""Builds examples/meson with Meson, which takes orbatest from its CMake files through
cmake.subproject() (orbatest's sources as subprojects/orbatest), and runs its tests with
`meson test` and directly. Skipped (77) without meson or ninja (Debian packages meson and
ninja-build)."""

import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import steps  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def run(what, cmd, cwd, env, timeout=300):
    return steps.run(what, cmd, timeout, cwd=cwd, env=env)[1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cxx", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    for tool, package in (("meson", "meson"), ("ninja", "ninja-build")):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is not installed (Debian package {package})")
            return 77

    shutil.rmtree(args.work, ignore_errors=True)
    project = os.path.join(args.work, "tally")
    shutil.copytree(os.path.join(ROOT, "examples", "meson"), project)
    os.makedirs(os.path.join(project, "subprojects"))
    os.symlink(ROOT, os.path.join(project, "subprojects", "orbatest"))
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": args.work, "LANG": "C.UTF-8",
           "CXX": args.cxx}

    # Release, as the harness is asked for in meson.build: Meson's default build type adds -g to
    # every compile of orbatest's sources, half as much time again for no check here.
    run("meson setup", ["meson", "setup", "build", "--buildtype=release"], project, env)
    run("build with ninja", ["ninja", "-C", "build", "-j2"], project, env, timeout=900)
    out = run("meson test", ["meson", "test", "-C", "build"], project, env)
    if "Ok:                 1" not in out:
        print(f"FAIL: meson test did not pass its one test\n{out}")
        return 1
    out = run("the tests directly", [os.path.join(project, "build", "tally_tests"),
                                     "--test-threads", "1"], project, env)
    expected = "test result: ok. 3 passed; 0 failed; 0 ignored;"
    if expected not in out:
        print(f"FAIL: the tests did not all pass\n{out}")
        return 1
    print("meson example built and passed")
    return 0


if __name__ == "__main__":
    sys.exit(steps.main(main))
