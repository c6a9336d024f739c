#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs each one for a bounded
# time on a copy of its seed corpus, so that the committed corpus never grows.
# Exits non-zero on any finding (crash, sanitizer report, timeout, memory).
#
# usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/fuzz"
seconds="${1:-60}"

# The fuzz targets: each NAME is built as NAME_fuzzer from fuzz/CMakeLists.txt
# and seeded from fuzz/corpus/NAME/ (and fuzz/NAME.dict when present).
targets=(state)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVNX_BUILD_FUZZERS=ON -DVNX_BUILD_TESTS=OFF -DVNX_BUILD_BENCHMARKS=OFF >/dev/null
nice cmake --build "$build" --target "${targets[@]/%/_fuzzer}"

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

  echo "fuzz: $name for ${seconds}s"
  if nice "$build/fuzz/${name}_fuzzer" "${options[@]}" "$corpus" >"$work/$name/log" 2>&1; then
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
