#!/usr/bin/env bash
# The test command: installs what the suite needs, builds it and runs it in a
# private network namespace (loopback only) under a private X display.
# Before that it runs the suite under sanitizers and each fuzz target for a
# bounded time (scripts/sanitize.sh).
# Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/debug"

"$root/scripts/install-deps.sh"
"$root/scripts/netns-run.sh" --check

# Only what the suite runs: no benchmarks (scripts/bench.sh builds those in
# Release); mold links the large Debug binaries in seconds.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVNX_BUILD_BENCHMARKS=OFF \
  -DVNX_LINKER="$(command -v mold >/dev/null && echo mold || true)" >/dev/null
cmake --build "$build"

# ASan + UBSan + LSan over the suite, TSan over the race stress test, and a
# bounded run of every fuzz target (clang; build/asan and build/tsan). Run
# first, so that the output ends with the main suite's CTest summary.
sanitize_status=0
"$root/scripts/sanitize.sh" || sanitize_status=$?

"$root/scripts/netns-run.sh" "$root/scripts/with-display.sh" \
  ctest --test-dir "$build" --output-on-failure --timeout 600 "$@"

if ((sanitize_status != 0)); then
  echo "test.sh: the sanitizer and fuzz stage failed (see above)" >&2
  exit "$sanitize_status"
fi
