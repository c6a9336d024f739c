#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them, each in a private network
# namespace with only loopback up (they enable Link) and under a private X
# display (the processor owns a window). Not part of the test suite.
# Arguments go to every benchmark program, e.g. --benchmark_filter=processBlock
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"

"$root/scripts/install-deps.sh"

# The folder is the main command's too: switch the benchmarks on whatever its
# cache says.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVNX_BUILD_BENCHMARKS=ON >/dev/null

nice cmake --build "$build" --target vnx_benchmarks

# Every program that bench/CMakeLists.txt adds with vnx_add_benchmark.
mapfile -t programs < <(find "$build/bench" -maxdepth 1 -type f -executable | sort)
if ((${#programs[@]} == 0)); then
  echo "bench.sh: no benchmark programs in $build/bench" >&2
  exit 1
fi

for program in "${programs[@]}"; do
  echo "== $(basename "$program")"
  "$root/scripts/netns-run.sh" "$root/scripts/with-display.sh" "$program" "$@"
done
