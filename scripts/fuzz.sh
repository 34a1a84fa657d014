#!/usr/bin/env bash
# Builds every fuzz target (fuzz/<name>_fuzz.cpp) with clang++ and libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for the given number of seconds (default 60), starting
# from its saved corpus in fuzz/corpus/<name>/. New interesting inputs go to
# build/fuzz-libfuzzer/corpus/<name>/, crash inputs to build/fuzz-libfuzzer/artifacts/<name>/
# (copy them into fuzz/corpus/<name>/ so the replay test keeps running them).
#
# The harness sources are compiled one by one into a library for the targets; clang 14 cannot
# compile every construct g++ 12 accepts, so a source that fails is left out with a note (the
# link then names any symbol a target needed from it).
#
# Usage: scripts/fuzz.sh [seconds] [target-name...]
# Environment: CXX_FUZZ (default clang++), ORBATEST_FUZZ_JOBS (parallel compiles, default 1),
# ORBATEST_FUZZ_OUT (output directory, default build/fuzz-libfuzzer).
#
# Exits with status 77 (CTest's "skipped", see fuzz/CMakeLists.txt) when the compiler or its
# libFuzzer runtime is missing, 1 when a target failed to build or found a failure, else 0.
set -uo pipefail

seconds="${1:-60}"
shift || true
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${ORBATEST_FUZZ_OUT:-$root/build/fuzz-libfuzzer}"
cxx="${CXX_FUZZ:-clang++}"
jobs="${ORBATEST_FUZZ_JOBS:-1}"

mkdir -p "$out"
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "skipped: $cxx not found (install clang for libFuzzer)"
  exit 77
fi
probe="$out/probe"
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
  'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$probe.cpp"
if ! "$cxx" -fsanitize=fuzzer "$probe.cpp" -o "$probe" >"$probe.log" 2>&1; then
  echo "skipped: $cxx cannot link with libFuzzer (-fsanitize=fuzzer), see $probe.log"
  exit 77
fi

if [ "$#" -gt 0 ]; then
  names=("$@")
else
  names=()
  for src in "$root"/fuzz/*_fuzz.cpp; do
    base="$(basename "$src" .cpp)"
    names+=("${base%_fuzz}")
  done
fi

# clang 14 cannot use libstdc++ 12's std::source_location; the shim supplies it.
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=all -include "$root/fuzz/compat/source_location_shim.hpp"
       -I"$root/include" -I"$root/src")

mkdir -p "$out/obj"
rm -f "$out"/obj/*.o "$out/liborbatest_fuzz.a"
export cxx out root
export flags_joined="${flags[*]}"
compile_one() {
  local src="$1"
  local obj="$out/obj/$(echo "${src#$root/src/}" | tr '/' '_' | sed 's/\.cpp$/.o/')"
  # shellcheck disable=SC2086
  if ! "$cxx" $flags_joined -c "$src" -o "$obj" 2>"$obj.log"; then
    echo "note: left out $src (does not compile with $cxx, see $obj.log)"
    rm -f "$obj"
  fi
}
export -f compile_one
find "$root/src" -name '*.cpp' ! -path "$root/src/entry/*" -print0 |
  xargs -0 -n1 -P"$jobs" bash -c 'compile_one "$0"'
ar rcs "$out/liborbatest_fuzz.a" "$out"/obj/*.o

status=0
for name in "${names[@]}"; do
  target="$out/fuzz_$name"
  if ! "$cxx" "${flags[@]}" -fsanitize=fuzzer "$root/fuzz/${name}_fuzz.cpp" \
      "$out/liborbatest_fuzz.a" -lpthread -ldl -o "$target"; then
    echo "== $name: build failed" >&2
    status=1
    continue
  fi
  corpus="$out/corpus/$name"
  artifacts="$out/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzzing $name for ${seconds}s"
  log="$out/$name.log"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus" "$root/fuzz/corpus/$name" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "== $name: failure, inputs kept in $artifacts" >&2
    status=1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$log" |
    sed "s/^/   $name /"
done
exit "$status"
