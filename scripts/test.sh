#!/usr/bin/env bash
# The test command: installs what the suite needs, builds it and runs it in a
# private network namespace (loopback only) under a private X display.
# Before that it runs the suite under sanitizers and each fuzz target for a
# bounded time (scripts/sanitize.sh).
# Exits non-zero on any failure.
#
#   scripts/test.sh [--quick] [CTEST ARGS...]
#
# --quick builds and runs only the unit tier (programs of pure logic: no
# display, no network namespace, no real time, no bundle) in seconds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/debug"

quick=0
if [[ "${1:-}" == "--quick" ]]; then
  quick=1
  shift
fi

"$root/scripts/install-deps.sh"

if ((quick)); then
  # A folder of its own, configured for the unit tier alone.
  unit="$root/build/unit"
  cmake -S "$root" -B "$unit" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVNX_UNIT_TIER_ONLY=ON \
    -DVNX_LINKER="$(command -v mold >/dev/null && echo mold || true)" >/dev/null
  cmake --build "$unit"
  ctest --test-dir "$unit" -L unit --output-on-failure "$@"
  cat <<EOF

The unit tier passed. The rest needs a private network namespace and display:
  scripts/test.sh                       everything, as CI runs it
  scripts/netns-run.sh scripts/with-display.sh ctest --test-dir build/debug -LE unit
                                        every other test program, once the
                                        whole suite is built (build/debug)
  ... ctest --test-dir build/debug -L gui | -L peer | -L realtime | -L bundle
                                        one kind of them (see the README)
EOF
  exit 0
fi

# Everything else runs in a private network namespace: can one be made here?
"$root/scripts/netns-run.sh" --check

# The benchmarks are compiled too, so that a change that breaks them shows
# here (scripts/bench.sh builds and runs them in Release); mold links the
# large Debug binaries in seconds.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVNX_BUILD_BENCHMARKS=ON \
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
