#!/usr/bin/env bash
# Builds the orbatest harness (release) and runs it, passing every argument through.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake --preset release -S "$root" >/dev/null
cmake --build "$root/build/release" -j"$(nproc)" --target orbatest_harness >/dev/null
exec "$root/build/release/orbatest" "$@"
