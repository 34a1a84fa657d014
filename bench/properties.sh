#!/usr/bin/env bash
# The property-test benchmark, orbatest beside RapidCheck (Debian's librapidcheck-dev) on the same
# properties (bench/properties/): cases per second of a cheap property over std::vector<int>, and
# the time and result of shrinking the two standard problems over ten seeds. Builds orbatest
# (release, -O2) into build/bench-properties and prints the figures as Markdown tables (see
# docs/performance.md).
#
#   bench/properties.sh [runs]    runs per rate figure (default 5)
#
# Installs librapidcheck-dev with apt-get when missing. Not a test: the figures depend on the
# machine and on its load.
set -euo pipefail
runs="${1:-5}"
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/bench-properties"
read -ra cxx <<< "${CXX:-g++}"

if [ ! -f /usr/include/rapidcheck.h ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq librapidcheck-dev >/dev/null
fi
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DORBATEST_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$out/build" -j2 --target orbatest_main >/dev/null
mkdir -p "$out/bin"
"${cxx[@]}" -std=c++20 -O2 -DNDEBUG -I"$root/include" "$root/bench/properties/orbatest_props.cpp" \
    "$out/build/liborbatest_main.a" "$out/build/liborbatest.a" -pthread -ldl \
    -o "$out/bin/orbatest_props"
"${cxx[@]}" -std=c++20 -O2 -DNDEBUG "$root/bench/properties/rapidcheck_props.cpp" -lrapidcheck \
    -o "$out/bin/rapidcheck_props"
python3 "$root/bench/properties.py" "$out/bin" "$runs"
