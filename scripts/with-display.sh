#!/usr/bin/env bash
# Runs a command under a private Xvfb display with the openbox window manager
# (JUCE's window code needs the atoms a window manager provides), then stops
# both. Used inside the private network namespace: Xvfb listens on no TCP port.
set -euo pipefail
if [[ $# -eq 0 ]]; then
  echo "usage: with-display.sh COMMAND [ARGS...]" >&2
  exit 2
fi

# Xvfb picks a free display number itself (-displayfd) and reports it, so
# that runs started at the same moment never share or fight over a display.
display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  [[ -n "${wm_pid:-}" ]] && kill "$wm_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -f "$display_file"
}
trap cleanup EXIT

for _ in $(seq 1 300); do
  [[ -s "$display_file" ]] && break
  sleep 0.1
done
display=":$(tr -d '[:space:]' <"$display_file")"
[[ "$display" != ":" ]] || { echo "with-display: Xvfb did not start" >&2; exit 1; }

export DISPLAY="$display"
for _ in $(seq 1 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { echo "with-display: Xvfb did not start on $display" >&2; exit 1; }

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
# JUCE looks up the window manager's atoms once, when it first opens the
# display: the command must not start before openbox has created them.
for _ in $(seq 1 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
  { echo "with-display: openbox did not start on $display" >&2; exit 1; }

"$@"
