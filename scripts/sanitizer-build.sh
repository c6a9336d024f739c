#!/usr/bin/env bash
# Configures and builds one of the sanitizer build folders with clang, and
# prints its path. Shared by sanitize.sh and fuzz.sh, so that both use the
# very same configuration (a second configuration would rebuild JUCE).
#
# usage: scripts/sanitizer-build.sh asan|tsan [TARGET...]
#   asan  build/asan: AddressSanitizer, UndefinedBehaviorSanitizer and
#         LeakSanitizer over everything, with libFuzzer's coverage
#         instrumentation (fuzzer-no-link) so that the fuzz targets are built
#         in the same folder; Debug, so that JUCE's leak detector and
#         assertions are on as well.
#   tsan  build/tsan: ThreadSanitizer.
# Only the targets asked for are built (vnx_tests: every test program).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kind="${1:-}"
shift || true

case "$kind" in
  asan) sanitize="address,undefined,fuzzer-no-link"; fuzzers=ON ;;
  tsan) sanitize="thread"; fuzzers=OFF ;;
  *) echo "usage: sanitizer-build.sh asan|tsan [TARGET...]" >&2; exit 2 ;;
esac

build="$root/build/$kind"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVNX_SANITIZE="$sanitize" -DVNX_BUILD_FUZZERS="$fuzzers" -DVNX_BUILD_BENCHMARKS=OFF \
  -DVNX_LINKER="$(command -v mold >/dev/null && echo mold || true)" >/dev/null

# Not niced: beside other busy processes a niced build gets a small share of
# the cores, and the command then takes far longer than its work.
if (($#)); then
  cmake --build "$build" --target "$@" >&2
fi
echo "$build"
