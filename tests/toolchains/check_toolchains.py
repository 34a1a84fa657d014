#!/usr/bin/env python3
"""The thread-creation hook in other kinds of executables: the suite fixture_fail_threads built
as a static executable (g++ -static), and built with clang under ThreadSanitizer (the sanitizer's
runtime is then linked into the executable and wraps pthread_create itself); and death tests,
which start the executable again, in the static build (fixture_death_suite). Each must report
exactly what the ordinary build reports (serial run, thread ids normalised).

  check_toolchains.py static --bin-dir DIR
  check_toolchains.py clang-tsan --bin-dir DIR --source ROOT --build DIR --cmake CMAKE

Exits 77 (skipped) when no clang of version 15 or later is installed.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import steps  # noqa: E402

ARGS = ["--test-threads", "1"]


def run(exe):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
    proc = subprocess.run([exe] + ARGS, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                          timeout=300)
    def norm(data):
        text = re.sub(r"finished in \d+\.\d\ds", "finished in X", data.decode())
        text = re.sub(r"' \(\d+\) panicked at \S*/tests/fixtures/", "' (TID) panicked at ", text)
        text = re.sub(r"' \(\d+\) panicked at", "' (TID) panicked at", text)
        # Compilers count the columns of a macro's expansion differently.
        return re.sub(r"(panicked at \S+:\d+):\d+:", r"\1:C:", text)
    return proc.returncode, norm(proc.stdout), norm(proc.stderr)


def compare(reference, other):
    want, got = run(reference), run(other)
    if want != got:
        print(f"{other} differs from {reference}:\n--- expected\n{want}\n--- actual\n{got}")
        return 1
    print(f"{os.path.basename(other)}: same report as the ordinary build")
    return 0


def find_clang():
    for name in ["clang++"] + [f"clang++-{v}" for v in range(30, 14, -1)]:
        path = shutil.which(name)
        if not path:
            continue
        out = subprocess.run([path, "--version"], capture_output=True, text=True).stdout
        m = re.search(r"clang version (\d+)", out)
        # std::source_location needs clang 15 or later with this standard library.
        if m and int(m.group(1)) >= 15:
            return path
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kind", choices=["static", "clang-tsan"])
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--source")
    ap.add_argument("--build")
    ap.add_argument("--cmake")
    ns = ap.parse_args()
    reference = os.path.join(ns.bin_dir, "fixture_fail_threads")
    if ns.kind == "static":
        failed = 0
        for suite in ("fixture_fail_threads", "fixture_death_suite"):
            failed |= compare(os.path.join(ns.bin_dir, suite),
                              os.path.join(ns.bin_dir, suite + "_static"))
        return failed
    clang = find_clang()
    if not clang:
        print("no clang 15 or later: skipped")
        return 77
    shutil.rmtree(ns.build, ignore_errors=True)
    configure = [ns.cmake, "-S", ns.source, "-B", ns.build, f"-DCMAKE_CXX_COMPILER={clang}",
                 "-DCMAKE_CXX_FLAGS=-fsanitize=thread", "-DCMAKE_BUILD_TYPE=",
                 "-DORBATEST_INSTALL=OFF", "-DCMAKE_UNITY_BUILD=ON"]
    steps.run("configure the clang ThreadSanitizer build", configure, timeout=180)
    steps.run("build fixture_fail_threads with clang and ThreadSanitizer",
              [ns.cmake, "--build", ns.build, "-j2", "--target", "fixture_fail_threads"],
              timeout=600)
    return compare(reference, os.path.join(ns.build, "fixture_fail_threads"))


if __name__ == "__main__":
    sys.exit(steps.main(main))
