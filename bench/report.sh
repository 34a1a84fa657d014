#!/usr/bin/env bash
# Builds orbatest (release, -O2) and the generated side-by-side suites of bench/suites/gen.py for
# orbatest and GoogleTest, runs each suite five times per framework with standard output on a
# pipe, and prints median wall time, maximum resident set size and the ratios against the
# targets; then measures with bench/perf.py the instructions, system calls, system time and memory
# per trivial test (callgrind, strace, against GoogleTest and a bare thread-per-test program), the
# realistic suite of bench/suites/gen_perf.py, the tiny suite of bench/suites/gen_tiny.py (against
# doctest, GoogleTest and bare threads, bench/tiny.py) and the compile time of
# bench/suites/gen_compile.py (against GoogleTest, Catch2 and doctest), and prints every figure
# in one table, each beside its reference with the ratio; last it runs bench/accuracy.sh
# (Bencher against Google Benchmark).
#
#   bench/report.sh [runs]        runs per figure (default 5; BENCH_RUNS for bench/perf.py: 7)
#
# Installs what it needs with apt-get when missing (valgrind, strace, time, libgtest-dev, catch2,
# doctest-dev). Environment: BENCH_JOBS (parallel compiles, default 1), BENCH_PARTS (default
# "suites instructions kernel sleep realistic supervise tiny compile accuracy"), and those that
# bench/perf.py and bench/tiny.py list.
# Not a test: the figures depend on the machine and on its load.
set -euo pipefail
runs="${1:-5}"
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/bench-report"
jobs="${BENCH_JOBS:-1}"
read -ra cxx <<< "${CXX:-g++}"

parts=" ${BENCH_PARTS:-suites instructions kernel sleep realistic supervise tiny compile accuracy} "
want() { [[ "$parts" == *" $1 "* ]]; }

missing=()
command -v valgrind >/dev/null || missing+=(valgrind)
command -v strace >/dev/null || missing+=(strace)
[ -x /usr/bin/time ] || missing+=(time)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/catch2/catch.hpp ] || missing+=(catch2)
[ -f /usr/include/doctest/doctest.h ] || missing+=(doctest-dev)
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

machine="$(uname -srm); $(nproc) usable processors; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
started="$(date -u '+%Y-%m-%d %H:%M UTC')"
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
echo "== machine: $machine"
echo "== date: $started; load before: $load_before"

cmake -S "$root" -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DORBATEST_BUILD_TESTS=OFF >/dev/null
cmake --build "$out/build" -j"$jobs" --target orbatest_main orbatest_harness >/dev/null

python3 "$root/bench/suites/gen.py" "$out/src"
mkdir -p "$out/bin"
flags=(-std=c++20 -O2 -DNDEBUG -pthread)
for suite in trivial sleep print empty; do
    src="$out/src/${suite}_orbatest.cpp" exe="$out/bin/${suite}_orbatest"
    if [ ! -x "$exe" ] || [ "$src" -nt "$exe" ] || [ "$out/build/liborbatest.a" -nt "$exe" ]; then
        "${cxx[@]}" "${flags[@]}" -I"$root/include" "$src" "$out/build/liborbatest_main.a" \
            "$out/build/liborbatest.a" -ldl -o "$exe"
    fi
    src="$out/src/${suite}_gtest.cpp" exe="$out/bin/${suite}_gtest"
    if [ ! -x "$exe" ] || [ "$src" -nt "$exe" ]; then
        "${cxx[@]}" "${flags[@]}" "$src" -lgtest_main -lgtest -o "$exe"
    fi
done
"${cxx[@]}" -O2 "$out/src/print_once.cpp" -o "$out/bin/print_once"
"${cxx[@]}" -O2 -pthread "$out/src/threads.cpp" -o "$out/bin/threads"

python3 "$root/bench/suites/gen_perf.py" "$out/src"
for fw in orbatest gtest; do
    for suite in counted realistic; do
        src="$out/src/${suite}_$fw.cpp" exe="$out/bin/${suite}_$fw"
        if [ "$fw" = orbatest ]; then
            if [ ! -x "$exe" ] || [ "$src" -nt "$exe" ] || [ "$out/build/liborbatest.a" -nt "$exe" ]; then
                "${cxx[@]}" "${flags[@]}" -I"$root/include" "$src" "$out/build/liborbatest_main.a" \
                    "$out/build/liborbatest.a" -ldl -o "$exe"
            fi
        elif [ ! -x "$exe" ] || [ "$src" -nt "$exe" ]; then
            "${cxx[@]}" "${flags[@]}" "$src" -lgtest_main -lgtest -o "$exe"
        fi
    done
done
"${cxx[@]}" -O2 -pthread "$out/src/bare_threads.cpp" -o "$out/bin/bare_threads"
"${cxx[@]}" -std=c++20 -O2 -pthread "$out/src/bare_sleep.cpp" -o "$out/bin/bare_sleep"
if [ ! -x "$out/bin/realistic_bare" ] || [ "$out/src/realistic_bare.cpp" -nt "$out/bin/realistic_bare" ]; then
    "${cxx[@]}" "${flags[@]}" "$out/src/realistic_bare.cpp" -o "$out/bin/realistic_bare"
fi

python3 "$root/bench/suites/gen_tiny.py" "$out/src"
src="$out/src/tiny_orbatest.cpp" exe="$out/bin/tiny_orbatest"
if [ ! -x "$exe" ] || [ "$src" -nt "$exe" ] || [ "$out/build/liborbatest.a" -nt "$exe" ]; then
    "${cxx[@]}" "${flags[@]}" -I"$root/include" "$src" "$out/build/liborbatest_main.a" \
        "$out/build/liborbatest.a" -ldl -o "$exe"
fi
for fw in gtest doctest bare; do
    src="$out/src/tiny_$fw.cpp" exe="$out/bin/tiny_$fw" libs=()
    [ "$fw" = gtest ] && libs=(-lgtest_main -lgtest)
    if [ ! -x "$exe" ] || [ "$src" -nt "$exe" ]; then
        "${cxx[@]}" "${flags[@]}" "$src" "${libs[@]}" -o "$exe"
    fi
done

figures="$out/figures"
mkdir -p "$figures"
if want suites; then
    echo "== $runs runs per suite and framework, standard output on a pipe"
    python3 "$root/bench/suites/measure.py" "$out/bin" "$runs" "$figures/sleep.json"
fi
if want instructions; then
    echo "== instructions (callgrind) and system calls (strace) per test, serial"
    python3 "$root/bench/perf.py" instructions "$out/bin" "$figures/instructions.json"
fi
if want kernel; then
    echo "== wall, CPU time and RSS of the trivial suite, ${BENCH_RUNS:-7} interleaved runs"
    python3 "$root/bench/perf.py" kernel "$out/bin" "$figures/kernel.json"
fi
if want supervise; then
    echo "== supervised runs against runs in one process, ${BENCH_RUNS:-7} interleaved runs"
    python3 "$root/bench/supervise.py" "$out/bin" "${BENCH_RUNS:-7}"
fi
if want sleep; then
    echo "== 200 x 10 ms at 16 threads against a bare thread pool, ${BENCH_RUNS:-7} interleaved runs"
    python3 "$root/bench/perf.py" sleep "$out/bin" "$figures/sleep_pool.json"
fi
if want realistic; then
    echo "== the realistic suite, ${BENCH_RUNS:-7} interleaved runs"
    python3 "$root/bench/perf.py" realistic "$out/bin" "$figures/realistic.json"
fi
if want tiny; then
    echo "== the tiny suite (600 x 30 us), ${BENCH_TINY_RUNS:-21} interleaved runs, medians per run"
    python3 "$root/bench/tiny.py" "$out/bin" "$figures/tiny.json"
fi
if want compile; then
    echo "== compile time and peak memory, one compile per file"
    python3 "$root/bench/perf.py" compile "$root" "$out/compile" "$figures/compile.json"
fi
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "== figures: $started on $machine; load average before $load_before, after $load_after"
python3 "$root/bench/perf.py" table "$figures"/*.json

if want accuracy && [ -x "$root/bench/accuracy.sh" ]; then
    echo
    echo "== bench/accuracy.sh"
    "$root/bench/accuracy.sh" "$out/build" || echo "bench/accuracy.sh failed (status $?)"
fi
