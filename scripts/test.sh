#!/usr/bin/env bash
# Sets up what the tests need, builds orbatest and runs every test (unit, golden end-to-end, fuzz
# corpus replay) three times: optimised (release, as users ship it), under AddressSanitizer +
# UndefinedBehaviorSanitizer, then under ThreadSanitizer. The asan pass also runs every fuzz
# target for 10 s with libFuzzer (CTest label "fuzz").
#
# Set-up: the Debian packages listed in test_packages below. Run as root, the script installs the
# missing ones with apt-get (a failed install stops it). Otherwise it prints the one apt-get line
# that would complete the set-up and goes on with what it has; the tests that need a missing
# package then skip. ORBATEST_NO_INSTALL=1 leaves the system alone even as root.
#
# Skips: at the end the script lists the skipped tests of every pass with their reasons. With
# CI=true a skip fails the run unless it is on the short list of platform reasons in
# scripts/skipped_tests.py.
#
# The release pass also runs the unit and golden tests a second time with every test in the
# reporting process (ORBA_TEST_SUPERVISE=0).
#
# Builds go through ccache when it is installed (CMAKE_CXX_COMPILER_LAUNCHER; Meson finds it by
# itself): the nested builds of the package, example, Meson and cross-build tests start from
# nothing each time, and a second run of this script takes their objects from the cache.
#
# Usage: scripts/test.sh [preset...]   (default: release asan tsan)
#        scripts/test.sh quick         the release build's unit and golden tests only, no set-up:
#                                      the quick loop while working; CI runs the full command
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"

# The Debian packages the build and the tests need, one a line.
test_packages() {
    grep -v '^#' <<'EOF'
g++
cmake
make
python3
# xmllint validates the JUnit reports against their schema.
libxml2-utils
# Terminal entries, and terminals for the terminal tests: tmux and script(1).
ncurses-bin
ncurses-term
tmux
bsdutils
# prlimit and setpriv, for the stress test under a thread limit.
util-linux
# Bazel 4.2 (Debian's build) and its Java rules, for the Bazel test of the release pass.
bazel-bootstrap
bazel-rules-java
# clang 14 and its libFuzzer runtime, for the short fuzz run of the asan pass.
clang
libclang-rt-14-dev
# clang 16 and its ThreadSanitizer runtime, for the clang-sanitized build and the clang
# strict-headers check of the release pass (clang 14 cannot compile std::source_location).
clang-16
libclang-rt-16-dev
# Meson and Ninja for the Meson consumer example; pkg-config for the installed .pc files.
meson
ninja-build
pkgconf
# The aarch64 cross compiler and qemu-user for the aarch64 pass of the release preset.
g++-aarch64-linux-gnu
qemu-user
# gdb, for the check that ORBA_BREAK_ON_FAILURE stops a debugger on the failing test.
gdb
# ccache, which the builds of one run and of the next share.
ccache
# Chromium, which opens the HTML benchmark report headless; Google Benchmark's compare.py with
# the SciPy and NumPy of the system's Python, which read the Google Benchmark JSON file.
chromium
libbenchmark-tools
python3-scipy
python3-numpy
# junitparser, the JUnit reader of CI report actions, which reads the report files back.
python3-junitparser
EOF
}

set_up() {
    local packages missing=()
    mapfile -t packages < <(test_packages)
    if ! command -v dpkg-query >/dev/null 2>&1; then
        echo "note: not a Debian system; the tests need the equivalents of: ${packages[*]}"
        return
    fi
    for p in "${packages[@]}"; do
        [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" = installed ] ||
            missing+=("$p")
    done
    [ "${#missing[@]}" -eq 0 ] && return
    if [ "$(id -u)" -eq 0 ] && [ "${ORBATEST_NO_INSTALL:-0}" != 1 ]; then
        echo "==> installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    else
        echo "note: not installed: ${missing[*]}; the tests that need them will be skipped."
        echo "note: to run every test: sudo apt-get install --no-install-recommends ${missing[*]}"
    fi
}

if command -v ccache >/dev/null 2>&1 && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER+set}" ]; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi

if [ "${1:-}" = quick ]; then
    echo "==> release build"
    cmake --preset release -S "$root" >/dev/null
    cmake --build "$root/build/release" -j"$jobs"
    echo "==> release unit and golden tests"
    exec ctest --test-dir "$root/build/release" -j"$jobs" --output-on-failure \
        -R '^(unit|golden)\.'
fi

set_up
presets=("$@")
[ "${#presets[@]}" -gt 0 ] || presets=(release asan tsan)

skipped="$root/build/skipped-tests.txt"
mkdir -p "$root/build"
: >"$skipped"
unlisted=0
report_skips() {
    echo "==> skipped tests of every pass"
    if [ -s "$skipped" ]; then cat "$skipped"; else echo "none"; fi
}
trap report_skips EXIT

for preset in "${presets[@]}"; do
    echo "==> $preset build"
    cmake --preset "$preset" -S "$root" >/dev/null
    cmake --build "$root/build/$preset" -j"$jobs"
    echo "==> $preset tests"
    junit="$root/build/$preset/ctest-results.xml"
    rm -f "$junit"
    status=0
    # The whole output of passing tests is kept: the unit tests' own skips are read from it.
    ctest --test-dir "$root/build/$preset" -j"$jobs" --output-on-failure \
        --test-output-size-passed 1048576 --output-junit "$junit" || status=$?
    if [ -f "$junit" ]; then
        python3 "$root/scripts/skipped_tests.py" "$preset" "$junit" >>"$skipped" || unlisted=1
    fi
    [ "$status" -eq 0 ] || exit "$status"
    if [ "$preset" = release ]; then
        # Tests run in a supervised worker process by default; the unit and golden tests run once
        # more with everything in one process, except the cases that pin a supervised run.
        echo "==> release tests in one process (ORBA_TEST_SUPERVISE=0)"
        junit="$root/build/$preset/ctest-results-in-process.xml"
        rm -f "$junit"
        ORBA_TEST_SUPERVISE=0 ORBA_GOLDEN_IN_PROCESS=1 \
            ctest --test-dir "$root/build/$preset" -j"$jobs" --output-on-failure \
            -R '^(unit|golden)\.' --test-output-size-passed 1048576 --output-junit "$junit" ||
            status=$?
        if [ -f "$junit" ]; then
            python3 "$root/scripts/skipped_tests.py" "$preset-in-process" "$junit" >>"$skipped" ||
                unlisted=1
        fi
        [ "$status" -eq 0 ] || exit "$status"
    fi
done

trap - EXIT
report_skips
if [ "$unlisted" -eq 1 ]; then
    if [ "${CI:-}" = true ]; then
        echo "error: tests were skipped for reasons that are not platform reasons (those above" \
            "not marked \"allowed\"; the list of platform reasons is in scripts/skipped_tests.py)" >&2
        exit 1
    fi
    echo "note: CI fails on the skips above that are not marked \"allowed\""
fi
