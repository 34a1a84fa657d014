#!/usr/bin/env python3
"""orbatest on Linux aarch64: cross-builds the harness, its unit tests and the fixture suites with
Debian's g++-aarch64-linux-gnu (cmake/toolchains/aarch64-linux-gnu.cmake) and runs the unit tests
and the golden cases under qemu-user. Exits 77 (skipped) when the cross compiler or qemu-aarch64
is not installed (Debian packages g++-aarch64-linux-gnu and qemu-user).

  run_aarch64.py --source ROOT --build DIR --cmake CMAKE --ctest CTEST
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

SKIP = 77
SYSROOT = "/usr/aarch64-linux-gnu"


def run(cmd, env=None, timeout=3000):
    proc = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=timeout)
    return proc.returncode, proc.stdout + proc.stderr


def main():
    ap = argparse.ArgumentParser()
    for name in ("--source", "--build", "--cmake", "--ctest"):
        ap.add_argument(name, required=True)
    args = ap.parse_args()
    for tool, package in (("aarch64-linux-gnu-g++", "g++-aarch64-linux-gnu"),
                          ("qemu-aarch64", "qemu-user")):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is not installed (Debian package {package})")
            return SKIP

    toolchain = os.path.join(args.source, "cmake", "toolchains", "aarch64-linux-gnu.cmake")
    status, out = run([args.cmake, "-S", args.source, "-B", args.build, "-G", "Unix Makefiles",
                       f"-DCMAKE_TOOLCHAIN_FILE={toolchain}", "-DCMAKE_BUILD_TYPE=Release",
                       "-DORBATEST_INSTALL=OFF", "-DORBATEST_WERROR=ON"])
    if status != 0:
        print(f"FAIL: configuring the aarch64 build failed\n{out}")
        return 1
    # Only what the unit tests and the golden cases run: the harness, unit_* and fixture_*.
    _, out = run([args.cmake, "--build", args.build, "--target", "help"])
    targets = sorted(set(re.findall(r"^\.\.\. ((?:unit|fixture)_\w+|orbatest_harness)$", out,
                                    re.M)))
    status, out = run([args.cmake, "--build", args.build, "-j2", "--target"] + targets)
    if status != 0:
        print(f"FAIL: the aarch64 build failed\n{out[-20000:]}")
        return 1
    with open(os.path.join(args.build, "orbatest"), "rb") as f:
        header = f.read(20)
    if header[:4] != b"\x7fELF" or int.from_bytes(header[18:20], "little") != 183:  # EM_AARCH64
        print(f"FAIL: the harness was not built for aarch64: {header!r}")
        return 1

    env = dict(os.environ, ORBA_GOLDEN_EMULATOR=f"qemu-aarch64 -L {SYSROOT}")
    status, out = run([args.ctest, "--test-dir", args.build, "-j2", "--output-on-failure",
                       "-R", r"^(unit|golden)\.",
                       # These start the executable again (under script(1) and tmux, or for a
                       # death test), which the host kernel cannot do for an aarch64 executable
                       # without binfmt_misc.
                       "-E", r"^(unit\.terminfo_tty_test|golden\.death_serial)$"], env=env)
    print(out[-30000:])
    if status != 0:
        print("FAIL: tests failed on aarch64")
        return 1
    m = re.search(r"(\d+) tests failed out of (\d+)", out)
    print(f"aarch64: {m.group(2) if m else '?'} unit and golden tests run under qemu-user")
    return 0


if __name__ == "__main__":
    sys.exit(main())
