#!/usr/bin/env bash
# Builds the libFuzzer targets in the sanitizer build folder (clang,
# AddressSanitizer, UndefinedBehaviorSanitizer; build/asan, shared with
# sanitize.sh) and runs each one for a bounded time on a copy of its seed
# corpus, so that the committed corpus never grows. Each runs in a private
# network namespace under a private X display: the play-head target drives
# real Link sessions and its processors own a window.
# Exits non-zero on any finding (crash, sanitizer report, timeout, memory).
#
# usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"

source "$root/scripts/sanitizers/env.sh"

# The fuzz targets: each NAME is built as NAME_fuzzer from fuzz/CMakeLists.txt
# and seeded from fuzz/corpus/NAME/ (and fuzz/NAME.dict when present).
targets=(state playhead format)

build="$("$root/scripts/sanitizer-build.sh" asan "${targets[@]/%/_fuzzer}")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

for name in "${targets[@]}"; do
  corpus="$work/$name/corpus"
  mkdir -p "$corpus"
  cp -R "$root/fuzz/corpus/$name/." "$corpus/"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -max_len=70000
           -print_final_stats=1 -artifact_prefix="$work/$name/")
  [[ -f "$root/fuzz/$name.dict" ]] && options+=(-dict="$root/fuzz/$name.dict")
  # The play-head target's inputs each light tens of thousands of coverage
  # features (a whole processor and Link's session arithmetic): the entropic
  # schedule's bookkeeping of rare features then costs more than running the
  # input, and the plain schedule gets through over a third more inputs.
  # So do the format target's, which run the framework's wrappers as well.
  [[ "$name" == playhead || "$name" == format ]] && options+=(-entropic=0)

  echo "fuzz: $name for ${seconds}s"
  # Not niced: on a busy machine a niced fuzzer gets next to no time, and its
  # bounded minute then explores next to nothing.
  if LD_PRELOAD="$vnx_x11_preload" "$root/scripts/netns-run.sh" "$root/scripts/with-display.sh" \
       "$build/fuzz/${name}_fuzzer" "${options[@]}" "$corpus" >"$work/$name/log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/$name/log" || true
  else
    failed=1
    echo "fuzz: $name FOUND A FAULT" >&2
    tail -n 60 "$work/$name/log" >&2
    # Keep the inputs that showed it (outside the committed corpus).
    mkdir -p "$build/findings/$name"
    find "$work/$name" -maxdepth 1 -type f ! -name log -exec cp {} "$build/findings/$name/" \;
    echo "fuzz: inputs kept in $build/findings/$name" >&2
  fi
done

exit "$failed"
