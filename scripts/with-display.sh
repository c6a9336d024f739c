#!/usr/bin/env bash
# Runs a command under a private Xvfb display with the openbox window manager
# (JUCE's window code needs the atoms a window manager provides), then stops
# both. Used inside the private network namespace: Xvfb listens on no TCP port.
set -euo pipefail
if [[ $# -eq 0 ]]; then
  echo "usage: with-display.sh COMMAND [ARGS...]" >&2
  exit 2
fi

# Several runs may look for a free display at once: Xvfb takes a display's
# lock exclusively, so a run whose Xvfb died (the number was taken meanwhile)
# tries the next number rather than using another run's display.
display=""
xvfb_pid=""
cleanup() {
  [[ -n "${wm_pid:-}" ]] && kill "$wm_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

for n in $(seq 90 140); do
  [[ -e "/tmp/.X$n-lock" || -e "/tmp/.X11-unix/X$n" ]] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 300); do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  # Ours only if the display's lock names our Xvfb.
  if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 \
     && [[ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" == "$xvfb_pid" ]]; then
    display=":$n"
    break
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[[ -n "$display" ]] || { echo "with-display: no Xvfb display could be started" >&2; exit 1; }
export DISPLAY="$display"

# Windows opened before the window manager is up can never be placed (the
# framework looks its atoms up once), so wait for it, long enough for a
# loaded machine; start it again if it gives up early (seen on busy
# machines), and stop if it never comes.
wm_log="$(mktemp)"
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
for _ in 1 2 3; do
  openbox --sm-disable >"$wm_log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 1 300); do
    wm_ready && break
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.1
  done
  wm_ready && break
  sleep 0.5
done
wm_ready || { echo "with-display: the window manager did not start on $display:" >&2; cat "$wm_log" >&2; exit 1; }
rm -f "$wm_log"

# The display's pointer rests in the screen's far corner, away from every
# window the tests open (Xvfb starts it at the centre, where the About window
# opens): a window of ours mapped or unmapped under it sends crossing events
# which, delivered late on a busy machine, would move the framework's mouse
# away from where a test put it with its own pointer events.
python3 - <<'PY'
import ctypes
import ctypes.util

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                             ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    raise SystemExit("with-display: cannot open the display to park its pointer")
x11.XWarpPointer(display, 0, x11.XDefaultRootWindow(display), 0, 0, 0, 0, 1279, 799)
x11.XSync(display, 0)
x11.XCloseDisplay(display)
PY

"$@"
