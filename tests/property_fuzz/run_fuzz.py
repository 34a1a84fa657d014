#!/usr/bin/env python3
"""A property test under libFuzzer: builds tests/property_fuzz with clang 16 (the fuzz target made
by orbatest_add_fuzz_target, and the ordinary test executable of the same source), runs the fuzzer
for a bounded time until it finds the planted bug, then replays the input it kept with
ORBA_PROPERTY_REPLAY and checks the report: the draws that reach the bug, and a reproduce line.
Exits 77 (skipped) where clang 16 or its libFuzzer runtime is not installed.

  run_fuzz.py --source <orbatest source> --build <build dir> --cmake <cmake>
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--cmake", default="cmake")
    ns = ap.parse_args()
    clang = shutil.which("clang++-16")
    if clang is None:
        print("skipped: clang++-16 is not installed")
        return 77
    here = os.path.join(ns.source, "tests", "property_fuzz")
    # A unity build: the harness compiles in a few large files, several times faster.
    configure = [ns.cmake, "-S", here, "-B", ns.build, "-DCMAKE_BUILD_TYPE=Release",
                 "-DCMAKE_UNITY_BUILD=ON",
                 f"-DCMAKE_CXX_COMPILER={clang}", f"-DORBATEST_SOURCE_DIR={ns.source}"]
    if shutil.which("ccache"):
        configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
    subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
    build = subprocess.run([ns.cmake, "--build", ns.build, "-j2", "--target", "planted_fuzz",
                            "planted_tests"], capture_output=True, text=True)
    if build.returncode != 0:
        if "libclang_rt.fuzzer" in build.stdout + build.stderr:
            print("skipped: clang 16's libFuzzer runtime (libclang-rt-16-dev) is not installed")
            return 77
        sys.stdout.write(build.stdout + build.stderr)
        return 1

    work = os.path.join(ns.build, "run")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    fuzz = subprocess.run([os.path.join(ns.build, "planted_fuzz"), "-seed=1", "-max_total_time=120",
                           "-runs=5000000", f"-artifact_prefix={work}/"],
                          cwd=work, capture_output=True, text=True, timeout=300)
    found = glob.glob(os.path.join(work, "crash-*"))
    if fuzz.returncode == 0 or len(found) != 1:
        sys.stdout.write(fuzz.stderr[-4000:])
        print(f"the fuzzer did not find the planted bug (status {fuzz.returncode})")
        return 1
    if "property failed on the fuzzer's input:" not in fuzz.stderr:
        sys.stdout.write(fuzz.stderr[-4000:])
        print("the fuzzer's failure shows no property report")
        return 1

    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "CI": "true",
           "ORBA_PROPERTY_REPLAY": found[0]}
    replay = subprocess.run([os.path.join(ns.build, "planted_tests"), "--exact",
                             "planted::word_reached"], env=env, cwd=work, capture_output=True,
                            text=True, timeout=120)
    out = replay.stdout
    want = ["draw 1: 111", "draw 2: 114", "draw 3: 98", "draw 4: 97",
            f"reproduce: ORBA_PROPERTY_REPLAY={found[0]} "]
    if replay.returncode != 101 or any(w not in out for w in want):
        sys.stdout.write(out)
        print("the replay does not report the planted case")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
