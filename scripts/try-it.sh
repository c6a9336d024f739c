#!/usr/bin/env bash
# Try the plug-in without a DAW: a private JACK server (dummy driver) hosts the
# LV2 plug-in in jalv, JACK's transport rolls at the tempo you give, and a Link
# peer beside it prints once a second what it sees of the session (peers,
# tempo, beat, phase for a 4-beat quantum) next to the host's own transport
# (JACK state, frame, bar|beat|tick and tempo). Then it stops everything it
# started.
#
#   scripts/try-it.sh [--bpm N] [--seconds N] [--real-network]
#
# By default everything runs in a private network namespace with only
# loopback up, so it works on a machine without a network and no other Link
# app sees it. --real-network runs it on your real network instead, so that
# the plug-in drives the Link apps and devices around you.
#
# It builds into build/debug, as the test command does (VNX_BUILD_DIR picks
# another build folder configured with the tests).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VNX_BUILD_DIR:-$root/build/debug}"
uri="https://vennex.audio/plugins/ableton-link"

bpm=120
seconds=10
real_network=0

usage() {
  echo "usage: scripts/try-it.sh [--bpm N] [--seconds N] [--real-network]" >&2
  exit 2
}

while (($#)); do
  case "$1" in
    --bpm) [[ $# -ge 2 ]] || usage; bpm="$2"; shift 2 ;;
    --seconds) [[ $# -ge 2 ]] || usage; seconds="$2"; shift 2 ;;
    --real-network) real_network=1; shift ;;
    -h|--help) usage ;;
    *) usage ;;
  esac
done
[[ "$bpm" =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "try-it: --bpm takes a number, e.g. 97.5" >&2; exit 2; }
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || { echo "try-it: --seconds takes a whole number > 0" >&2; exit 2; }

forwarded=(--bpm "$bpm" --seconds "$seconds")

if [[ -z "${VNX_TRY_IT_INSIDE:-}" ]]; then
  # What it needs, before leaving the network: packages, JUCE, the LV2 bundle
  # and the two helper programs (the rest of the suite is not built).
  "$root/scripts/install-deps.sh" >/dev/null
  ((real_network)) || "$root/scripts/netns-run.sh" --check
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build "$build" --target VennexAbletonLink_LV2 vnx_link_observer vnx_jack_transport >/dev/null

  if ((real_network)); then
    exec env VNX_TRY_IT_INSIDE=1 "$root/scripts/try-it.sh" "${forwarded[@]}" --real-network
  fi
  exec "$root/scripts/netns-run.sh" env VNX_TRY_IT_INSIDE=1 "$root/scripts/try-it.sh" "${forwarded[@]}"
fi

observer_flags=()
if ((real_network)); then
  observer_flags+=(--real-network)
else
  # The plug-in enables Link: never let it reach a real interface.
  if ip -o link show up | grep -qv LOOPBACK; then
    echo "try-it: a network interface besides loopback is up; run without VNX_TRY_IT_INSIDE" >&2
    exit 3
  fi
fi

bundle_dir="$build/VennexAbletonLink_artefacts/Debug/LV2"
[[ -d "$bundle_dir" ]] || bundle_dir="$(dirname "$(find "$build/VennexAbletonLink_artefacts" -name '*.lv2' -type d | head -n1)")"
observer="$build/tests/hosts/vnx_link_observer"
transport="$build/tests/hosts/vnx_jack_transport"

work="$(mktemp -d "${TMPDIR:-/tmp}/vnx-try-it.XXXXXX")"
export JACK_DEFAULT_SERVER="vnx-try-it-$$"
export JACK_NO_START_SERVER=1
export LV2_PATH="$bundle_dir:/usr/lib/lv2"

pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  exec 4>&- 5>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null 2>&1 || { echo "try-it: the JACK server did not start:" >&2; cat "$work/jackd.log" >&2; exit 1; }

# Commands reach the transport and jalv through pipes held open here.
mkfifo "$work/transport.in" "$work/jalv.in"
exec 4<>"$work/transport.in" 5<>"$work/jalv.in"

"$transport" --bpm "$bpm" <"$work/transport.in" >"$work/transport.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep -qs ready "$work/transport.out" && break; sleep 0.1; done
grep -qs ready "$work/transport.out" || { echo "try-it: the JACK transport did not start:" >&2; cat "$work/transport.out" >&2; exit 1; }

jalv -n vennex-ableton-link "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
pids+=($!)
# Roll only once jalv is a JACK client (see below).
for _ in $(seq 1 100); do jack_lsp 2>/dev/null | grep -q '^vennex-ableton-link:' && break; sleep 0.1; done
jack_lsp 2>/dev/null | grep -q '^vennex-ableton-link:' || { echo "try-it: jalv did not start:" >&2; cat "$work/jalv.log" >&2; exit 1; }

echo "Vennex Ableton Link, hosted by jalv on the private JACK server $JACK_DEFAULT_SERVER (48000 Hz, dummy driver)."
if ((real_network)); then
  echo "Network: REAL. The plug-in drives every Link app on your network."
else
  echo "Network: a private namespace with only loopback up; no other Link app sees this session."
fi
echo "JACK transport rolling at $bpm BPM. The plug-in joins Link about a second after it is created."
echo "Left: what a Link peer beside it sees (beat and phase for a quantum of 4). Right: JACK's own transport."
echo

# The peer's JACK client opens before the transport rolls: a client that
# opens while the transport is starting can hold it there.
"$observer" --jack --interval-ms 1000 --seconds "$seconds" ${observer_flags[@]+"${observer_flags[@]}"} &
observer_pid=$!
pids+=("$observer_pid")
sleep 0.5
echo play >&4
wait "$observer_pid" || true
echo stop >&4

echo
echo "Stopped: jalv, the JACK transport and the JACK server."
