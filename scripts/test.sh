#!/usr/bin/env bash
# The test command: installs what the suite needs, builds it and runs it in a
# private network namespace (loopback only) under a private X display.
# Then runs each fuzz target for a bounded time (scripts/fuzz.sh).
# Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/debug"

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build"

"$root/scripts/netns-run.sh" "$root/scripts/with-display.sh" \
  ctest --test-dir "$build" --output-on-failure --timeout 600 "$@"

# A bounded run of every fuzz target (clang, ASan and UBSan, build/fuzz).
"$root/scripts/fuzz.sh"
