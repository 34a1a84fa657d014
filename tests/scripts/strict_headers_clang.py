#!/usr/bin/env python3
"""Compiles tests/package/consumer/every_macro_test.cpp, which uses every macro, with clang and the
strictest common warnings as errors, the headers included as ordinary (not system) headers: the
public headers must compile cleanly with clang as they do with g++ (strict.every_macro).
Exits 77 (skipped) where no clang 15 or later is installed (clang 14 cannot compile
std::source_location with this standard library)."""

import argparse
import os
import re
import shutil
import subprocess
import sys

FLAGS = ["-std=c++20", "-Wall", "-Wextra", "-Wpedantic", "-Wshadow", "-Wconversion",
         "-Wsign-conversion", "-Werror", "-fsyntax-only"]


def find_clang():
    for name in ["clang++"] + [f"clang++-{v}" for v in range(30, 14, -1)]:
        path = shutil.which(name)
        if path is None:
            continue
        out = subprocess.run([path, "--version"], capture_output=True, text=True).stdout
        m = re.search(r"clang version (\d+)", out)
        if m and int(m.group(1)) >= 15:
            return path
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--bin-dir", required=True)
    ap.parse_args()
    clang = find_clang()
    if clang is None:
        print("no clang 15 or later: skipped")
        return 77
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    source = os.path.join(root, "tests", "package", "consumer", "every_macro_test.cpp")
    cmd = [clang] + FLAGS + ["-I", os.path.join(root, "include"), source]
    proc = subprocess.run(cmd, capture_output=True, text=True)
    if proc.returncode != 0:
        print(f"FAIL: {' '.join(cmd)} exited with {proc.returncode}\n{proc.stdout}{proc.stderr}")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
