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
# Environment: CXX_FUZZ (default clang++), ORBATEST_FUZZ_JOBS (parallel compiles, default 1).
set -uo pipefail

seconds="${1:-60}"
shift || true
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/fuzz-libfuzzer"
cxx="${CXX_FUZZ:-clang++}"
jobs="${ORBATEST_FUZZ_JOBS:-1}"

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
  if ! "$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus" "$root/fuzz/corpus/$name"; then
    echo "== $name: failure, inputs kept in $artifacts" >&2
    status=1
  fi
done
exit "$status"
