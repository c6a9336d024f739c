#!/usr/bin/env bash
# Runs a command on a private Xvfb display with no window manager, as on a
# render server, then stops the display. Like with-display.sh, but bare.
set -euo pipefail
if [[ $# -eq 0 ]]; then
  echo "usage: bare-display.sh COMMAND [ARGS...]" >&2
  exit 2
fi

# Takes the first display number whose Xvfb starts and answers.
xvfb_pid=""
trap '[[ -n "$xvfb_pid" ]] && { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }' EXIT
for n in $(seq 141 190); do
  [[ -e "/tmp/.X$n-lock" || -e "/tmp/.X11-unix/X$n" ]] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 300); do
    DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  # Ours only if the display's lock names our Xvfb.
  if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 \
     && [[ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" == "$xvfb_pid" ]]; then
    export DISPLAY=":$n"
    break
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[[ -n "$xvfb_pid" ]] || { echo "bare-display: no Xvfb display could be started" >&2; exit 1; }

"$@"
