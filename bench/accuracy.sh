#!/bin/sh
# Compares the figures of orbatest's Bencher with Google Benchmark's on three workloads (an empty
# body, summing 1,000 uint64_t, sorting a copy of 1,000 ints), in the same run, and prints the
# ratios, the run-to-run spread of our median and our wall time per benchmark.
#
#   bench/accuracy.sh [build-dir] [rounds]
#
# build-dir (default: build) is a configured CMake build of this repository; its liborbatest.a is
# brought up to date first. ACCURACY_CPU=<n> picks the processor the runs are pinned to (default
# 0; "none": not pinned). Needs libbenchmark-dev. Not a test: the figures depend on the machine
# and on its load.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-"$root/build"}
rounds=${2:-5}
out="$build/bench-accuracy"
mkdir -p "$out"

cmake --build "$build" -j1 --target orbatest >/dev/null
flags="-std=c++20 -O2 -DNDEBUG -I$root/include -I$here/accuracy"
g++ $flags "$here/accuracy/ours.cpp" "$build/liborbatest.a" -pthread -o "$out/ours"
g++ $flags "$here/accuracy/gbench.cpp" -lbenchmark -pthread -o "$out/gbench"

exec python3 "$here/accuracy/compare.py" "$out/ours" "$out/gbench" "$rounds"
