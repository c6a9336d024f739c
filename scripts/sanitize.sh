#!/usr/bin/env bash
# The suite once more under sanitizers (called by test.sh after the main run):
#  1. AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer: every
#     test program, built with clang in build/asan and run like the main
#     suite, in a private network namespace under a private X display.
#     Tests labelled "hosts" are left out: they load the built plug-in into
#     jalv and other host programs that are not built with the sanitizer
#     runtime, which refuses to start inside them.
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
supp="$root/scripts/sanitizers"

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"

# JUCE opens the X11 libraries with dlopen and closes them when it shuts
# down; what their globals still hold (Xlib's and Xcursor's caches) then looks
# unreachable to LeakSanitizer, and the unloaded code can be neither named nor
# suppressed. Loading them up front keeps them in place to the end, so those
# caches stay reachable and real leaks still show.
x11_libs="libX11.so.6 libXext.so.6 libXcursor.so.1 libXinerama.so.1 libXrandr.so.2 libXrender.so.1"
export VNX_SANITIZER_PRELOAD="$x11_libs"

in_namespace() { "$root/scripts/netns-run.sh" "$root/scripts/with-display.sh" "$@"; }

echo "== sanitize: ASan + UBSan + LSan, the test suite"
asan="$("$root/scripts/sanitizer-build.sh" asan vnx_tests)"
LD_PRELOAD="$x11_libs" in_namespace ctest --test-dir "$asan" --output-on-failure --timeout 600 -LE '^hosts$'

echo "== sanitize: TSan, the race stress test"
tsan="$("$root/scripts/sanitizer-build.sh" tsan race_stress_tests)"
in_namespace "$tsan/tests/hardening/race_stress_tests"

echo "== sanitize: fuzz targets, ${fuzz_seconds}s each"
"$root/scripts/fuzz.sh" "$fuzz_seconds"
