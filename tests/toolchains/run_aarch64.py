#!/usr/bin/env python3
"""orbatest on Linux aarch64, in three CTest tests that share one build directory:

  run_aarch64.py build --source ROOT --build DIR --cmake CMAKE
      configures the cross build, with Debian's g++-aarch64-linux-gnu
      (cmake/toolchains/aarch64-linux-gnu.cmake), and builds the harness and the fixture suites
      of the chosen golden cases;
  run_aarch64.py build-units --source ROOT --build DIR --cmake CMAKE
      builds the unit tests in the same build directory (a test of its own, so that neither
      build runs long);
  run_aarch64.py run --source ROOT --build DIR --ctest CTEST
      runs, under qemu-user, every unit test and the golden cases of GOLDEN_CASES: those that
      exercise what differs between processors (signals and their causes, stack handling and
      overflow, the supervisor's worker and time limits, the trap of a debugger break, unwinding
      through threads, bit-exact statistics). The rest of the golden suite is the same code on
      either processor and runs natively in every pass.

Both exit 77 (skipped) when the cross compiler or qemu-aarch64 is not installed (Debian packages
g++-aarch64-linux-gnu and qemu-user). The library is compiled as a unity build, which cuts the
cross build by half and is itself a configuration users build.
"""
import argparse
import json
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import steps  # noqa: E402

SKIP = 77
SYSROOT = "/usr/aarch64-linux-gnu"

GOLDEN_CASES = [
    "fail_abort",               # SIGABRT in a supervised worker, the crash report
    "fail_abort_in_process",    # the same in the reporting process
    "supervise_signal_kinds",   # SIGSEGV, SIGBUS, SIGFPE, SIGILL...: the causes the kernel gives
    "supervise_serial",         # the worker, its start handshake and restarts
    "supervise_timeout_env",    # hard time limits and the stack request
    "stress_block_timeout",     # a blocked test past its limit
    "stress_noexcept_panic",    # unwinding into a noexcept frame: std::terminate
    "stress_terminate_in_thread",
    "fail_threads_serial",      # threads a test starts: capture and the thread hook
    "fail_exit_in_thread_json",
    "capture_every_path",       # every way of writing to the captured descriptors
    "break_on_failure_traps",   # the debugger trap instruction
    "bench_json",               # statistics that must be bit-exact
]


def fixtures_of(source):
    found = set()
    for case in GOLDEN_CASES:
        with open(os.path.join(source, "tests", "golden", "cases", case, "case.json")) as f:
            exe = json.load(f)["exe"]
        found.add("orbatest_harness" if exe == "orbatest" else exe)
    return sorted(found)


def missing_tools():
    for tool, package in (("aarch64-linux-gnu-g++", "g++-aarch64-linux-gnu"),
                          ("qemu-aarch64", "qemu-user")):
        if shutil.which(tool) is None:
            return f"{tool} is not installed (Debian package {package})"
    return None


def build(args):
    toolchain = os.path.join(args.source, "cmake", "toolchains", "aarch64-linux-gnu.cmake")
    shutil.rmtree(args.build, ignore_errors=True)
    steps.run("configure the aarch64 build",
              [args.cmake, "-S", args.source, "-B", args.build, "-G", "Unix Makefiles",
               f"-DCMAKE_TOOLCHAIN_FILE={toolchain}", "-DCMAKE_BUILD_TYPE=Release",
               "-DORBATEST_INSTALL=OFF", "-DORBATEST_WERROR=ON", "-DCMAKE_UNITY_BUILD=ON"],
              timeout=180)
    targets = sorted(set(fixtures_of(args.source)) | {"orbatest_harness"})
    steps.run(f"cross-build the harness and {len(targets) - 1} fixture suites for aarch64",
              [args.cmake, "--build", args.build, "-j2", "--target"] + targets, timeout=900)
    with open(os.path.join(args.build, "orbatest"), "rb") as f:
        header = f.read(20)
    if header[:4] != b"\x7fELF" or int.from_bytes(header[18:20], "little") != 183:  # EM_AARCH64
        raise steps.StepFailed(f"the harness was not built for aarch64: {header!r}")
    print(f"aarch64 build of {len(targets)} targets done")


def build_units(args):
    _, out, _ = steps.run("list the aarch64 build's targets",
                          [args.cmake, "--build", args.build, "--target", "help"], timeout=60)
    units = sorted(re.findall(r"^\.\.\. (unit_\w+)$", out, re.M))
    if not units:
        raise steps.StepFailed("the aarch64 build has no unit tests")
    steps.run(f"cross-build {len(units)} unit tests for aarch64",
              [args.cmake, "--build", args.build, "-j2", "--target"] + units, timeout=900)
    print(f"aarch64 build of {len(units)} unit tests done")


def run_tests(args):
    env = dict(os.environ, ORBA_GOLDEN_EMULATOR=f"qemu-aarch64 -L {SYSROOT}")
    names = "|".join(re.escape(c) for c in GOLDEN_CASES)
    # unit.terminfo_tty_test starts the executable again under script(1) and tmux, which the host
    # kernel cannot do for an aarch64 executable without binfmt_misc.
    status, out, err = steps.run(
        "run the unit tests and the chosen golden cases under qemu-aarch64",
        [args.ctest, "--test-dir", args.build, "-j2", "--output-on-failure", "-R",
         rf"^(unit\.|golden\.({names})$)", "-E", r"^unit\.terminfo_tty_test$"],
        timeout=900, env=env, check=False)
    print(out[-30000:] + err[-5000:])
    m = re.search(r"(\d+) tests failed out of (\d+)", out)
    expected_goldens = len(GOLDEN_CASES)
    ran = re.findall(r"Test +#\d+: golden\.(\w+)", out)
    if status != 0:
        raise steps.StepFailed("tests failed on aarch64")
    if len(set(ran)) != expected_goldens:
        raise steps.StepFailed(f"expected {expected_goldens} golden cases, ran {sorted(set(ran))}")
    print(f"aarch64: {m.group(2) if m else '?'} unit and golden tests run under qemu-user")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("what", choices=["build", "build-units", "run"])
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--cmake")
    ap.add_argument("--ctest")
    args = ap.parse_args()
    reason = missing_tools()
    if reason:
        print(f"SKIP: {reason}")
        return SKIP
    step = {"build": build, "build-units": build_units, "run": run_tests}[args.what]
    return steps.main(lambda: step(args))


if __name__ == "__main__":
    sys.exit(main())
