#!/usr/bin/env bash
# Builds every fuzz target (fuzz/<name>_fuzz.cpp) with clang++ and libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for the given number of seconds (default 60), starting
# from its saved corpus in fuzz/corpus/<name>/. New interesting inputs go to
# build/fuzz-libfuzzer/corpus/<name>/; crash inputs to build/fuzz-libfuzzer/artifacts/<name>/ (copy
# them into fuzz/corpus/<name>/ so the replay test keeps running them).
#
# Usage: scripts/fuzz.sh [seconds] [target-name...]
set -euo pipefail

seconds="${1:-60}"
shift || true
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBATEST_FUZZ_BUILD_DIR:-$root/build/fuzz-libfuzzer}"
jobs="${ORBATEST_FUZZ_BUILD_JOBS:-1}"

if [ "$#" -gt 0 ]; then
  names=("$@")
else
  names=()
  for src in "$root"/fuzz/*_fuzz.cpp; do
    base="$(basename "$src" .cpp)"
    names+=("${base%_fuzz}")
  done
fi

# clang 14 cannot compile libstdc++ 12's std::source_location; the shim supplies it.
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined"
flags="$flags -fno-sanitize-recover=all -include $root/fuzz/compat/source_location_shim.hpp"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DORBATEST_LIBFUZZER=ON -DORBATEST_BUILD_TESTS=ON >/dev/null

status=0
for name in "${names[@]}"; do
  cmake --build "$build" -j"$jobs" --target "fuzz_$name"
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzzing $name for ${seconds}s"
  if ! "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus" "$root/fuzz/corpus/$name"; then
    echo "== $name: failure, inputs kept in $artifacts" >&2
    status=1
  fi
done
exit "$status"
