#!/usr/bin/env bash
# The suite once more under sanitizers (called by test.sh after the main run):
#  1. AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer: every
#     test program, built with clang in build/asan and run like the main
#     suite, in a private network namespace under a private X display.
#     Tests labelled "hosts" are left out: they load the built plug-in
#     bundles into jalv, which is not built with the sanitizer runtime (the
#     runtime refuses to start inside it), and into JUCE's VST3 hosting; and
#     linking the bundles' shared objects under ASan keeps ld busy for more
#     than ten minutes on two cores, so the sanitizer build makes no bundles.
#     The audio-thread census (sync_realtime_safety_test) is left out too: it
#     counts allocations by replacing malloc and operator new for its whole
#     binary, which ASan must own.
#  2. ThreadSanitizer: the race stress test alone (build/tsan, only its target).
#  3. The libFuzzer targets, built in build/asan, each for a bounded time with
#     its seed corpus (fuzz.sh).
# Any sanitizer report fails the run. Suppressions (scripts/sanitizers/) cover
# third-party code only, each with its reason.
#
# usage: scripts/sanitize.sh [FUZZ_SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fuzz_seconds="${1:-60}"

source "$root/scripts/sanitizers/env.sh"

in_namespace() { "$root/scripts/netns-run.sh" "$root/scripts/with-display.sh" "$@"; }

echo "== sanitize: ASan + UBSan + LSan, the test suite"
asan="$("$root/scripts/sanitizer-build.sh" asan vnx_tests)"
LD_PRELOAD="$vnx_x11_preload" in_namespace ctest --test-dir "$asan" --output-on-failure --timeout 600 \
  -LE '^hosts$' -E '^sync_realtime_safety_test$'

echo "== sanitize: TSan, the race stress test"
tsan="$("$root/scripts/sanitizer-build.sh" tsan race_stress_tests)"
in_namespace "$tsan/tests/hardening/race_stress_tests"

echo "== sanitize: fuzz targets, ${fuzz_seconds}s each"
"$root/scripts/fuzz.sh" "$fuzz_seconds"
