#!/usr/bin/env bash
# Runs a command under a private Xvfb display with the openbox window manager
# (JUCE's window code needs the atoms a window manager provides), then stops
# both. Used inside the private network namespace: Xvfb listens on no TCP port.
set -euo pipefail
if [[ $# -eq 0 ]]; then
  echo "usage: with-display.sh COMMAND [ARGS...]" >&2
  exit 2
fi

display=""
for n in $(seq 90 140); do
  if [[ ! -e "/tmp/.X$n-lock" && ! -e "/tmp/.X11-unix/X$n" ]]; then
    display=":$n"
    break
  fi
done
[[ -n "$display" ]] || { echo "with-display: no free X display" >&2; exit 1; }

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  [[ -n "${wm_pid:-}" ]] && kill "$wm_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

export DISPLAY="$display"
for _ in $(seq 1 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { echo "with-display: Xvfb did not start on $display" >&2; exit 1; }

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
# Windows opened before the window manager is up can never be placed (the
# framework looks its atoms up once), so wait for it, long enough for a
# loaded machine, and stop if it never comes.
for _ in $(seq 1 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' \
  || { echo "with-display: the window manager did not start on $display" >&2; exit 1; }

"$@"
