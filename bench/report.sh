#!/usr/bin/env bash
# Builds orbatest (release, -O2) and the generated side-by-side suites of bench/suites/gen.py for
# orbatest and GoogleTest, runs each suite five times per framework with standard output on a
# pipe, and prints median wall time, maximum resident set size and the ratios against the
# targets; then runs bench/accuracy.sh (Bencher against Google Benchmark) when it is present.
#
#   bench/report.sh [runs]
#
# Needs GoogleTest (libgtest-dev) and, for the accuracy part, libbenchmark-dev. Environment:
# BENCH_JOBS (parallel compiles, default 1). Not a test: the figures depend on the machine and on
# its load; run it when the machine is quiet.
set -euo pipefail
runs="${1:-5}"
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/bench-report"
jobs="${BENCH_JOBS:-1}"
cxx="${CXX:-g++}"

echo "== machine: $(uname -srm); $(nproc) usable processors; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "== date: $(date -u '+%Y-%m-%d %H:%M UTC'); load before: $(cut -d' ' -f1-3 /proc/loadavg)"

cmake -S "$root" -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DORBATEST_BUILD_TESTS=OFF >/dev/null
cmake --build "$out/build" -j"$jobs" --target orbatest_main orbatest_harness >/dev/null

python3 "$root/bench/suites/gen.py" "$out/src"
mkdir -p "$out/bin"
flags=(-std=c++20 -O2 -DNDEBUG -pthread)
for suite in trivial sleep print empty; do
    src="$out/src/${suite}_orbatest.cpp" exe="$out/bin/${suite}_orbatest"
    if [ ! -x "$exe" ] || [ "$src" -nt "$exe" ] || [ "$out/build/liborbatest.a" -nt "$exe" ]; then
        "$cxx" "${flags[@]}" -I"$root/include" "$src" "$out/build/liborbatest_main.a" \
            "$out/build/liborbatest.a" -ldl -o "$exe"
    fi
    src="$out/src/${suite}_gtest.cpp" exe="$out/bin/${suite}_gtest"
    if [ ! -x "$exe" ] || [ "$src" -nt "$exe" ]; then
        "$cxx" "${flags[@]}" "$src" -lgtest_main -lgtest -o "$exe"
    fi
done
"$cxx" -O2 "$out/src/print_once.cpp" -o "$out/bin/print_once"
"$cxx" -O2 -pthread "$out/src/threads.cpp" -o "$out/bin/threads"

echo "== $runs runs per suite and framework, standard output on a pipe"
python3 "$root/bench/suites/measure.py" "$out/bin" "$runs"
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ -x "$root/bench/accuracy.sh" ]; then
    echo
    echo "== bench/accuracy.sh"
    "$root/bench/accuracy.sh" "$out/build" || echo "bench/accuracy.sh failed (status $?)"
fi
