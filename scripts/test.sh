#!/usr/bin/env bash
# Builds orbatest and runs every test (unit, golden end-to-end, fuzz corpus replay) three times:
# optimised (release, as users ship it), under AddressSanitizer + UndefinedBehaviorSanitizer,
# then under ThreadSanitizer. The asan pass also runs every fuzz target for 10 s with libFuzzer
# (CTest label "fuzz"; skipped without clang).
# Ends with CTest's summary of the last run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
for preset in release asan tsan; do
    echo "==> $preset build"
    cmake --preset "$preset" -S "$root" >/dev/null
    cmake --build "$root/build/$preset" -j"$jobs"
    echo "==> $preset tests"
    ctest --test-dir "$root/build/$preset" -j"$jobs" --output-on-failure
done
