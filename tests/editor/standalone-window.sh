#!/usr/bin/env bash
# Starts the Standalone app on the current display (the suite's Xvfb with its
# window manager, inside the suite's private network namespace), waits for its
# window, checks that the window shows the editor (its status panel in the
# "Link on, host stopped" purple), grabs it into the screenshot folder, then
# closes the app with an interrupt, as a terminal would, and expects a clean exit.
#
#   standalone-window.sh STANDALONE_BINARY SCREENSHOT_FOLDER
set -euo pipefail
app="$1"
shots="$2"
title="Vennex Ableton Link"

[[ -n "${DISPLAY:-}" ]] || { echo "standalone-window: no DISPLAY" >&2; exit 1; }
mkdir -p "$shots"

# A home of its own: the app keeps its audio settings there.
home="$(mktemp -d)"
log="$home/app.log"
HOME="$home" "$app" >"$log" 2>&1 &
app_pid=$!
cleanup() {
  kill -KILL "$app_pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

# The app's main window: named exactly so (the About window's name only ends
# so), and mapped.
window=""
for _ in $(seq 1 200); do
  candidate="$(xwininfo -root -tree 2>/dev/null | awk -v t="\"$title\":" 'index($0, t) && !found { print $1; found = 1 }' || true)"
  if [[ -n "$candidate" ]] && xwininfo -id "$candidate" 2>/dev/null | grep -q "Map State: IsViewable"; then
    window="$candidate"
    break
  fi
  kill -0 "$app_pid" 2>/dev/null || { echo "standalone-window: the app exited early" >&2; cat "$log" >&2; exit 1; }
  sleep 0.1
done
[[ -n "$window" ]] || { echo "standalone-window: no window named '$title' was shown" >&2; exit 1; }

info="$(xwininfo -id "$window")"
width="$(awk '/Width:/ { print $2 }' <<<"$info")"
height="$(awk '/Height:/ { print $2 }' <<<"$info")"
echo "window $window: ${width}x${height}"
(( width >= 340 && height >= 190 )) || { echo "standalone-window: window too small for the editor" >&2; exit 1; }

# Give the window its first paints, then grab it from the display.
sleep 2
import -window "$window" "$shots/standalone.png"
import -window "$window" -depth 8 ppm:"$home/standalone.ppm"

# The editor's status panel: purple (0x800080 under a light sheen) over a
# good part of the window.
python3 - "$home/standalone.ppm" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
# P6 header: magic, width, height, maxval, each separated by whitespace.
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace():
        pos += 1
    start = pos
    while not data[pos:pos + 1].isspace():
        pos += 1
    fields.append(data[start:pos])
pixels = data[pos + 1:]
width, height = int(fields[1]), int(fields[2])
purple = sum(1 for i in range(0, len(pixels) - 2, 3)
             if 105 <= pixels[i] <= 160 and pixels[i + 1] <= 40 and 105 <= pixels[i + 2] <= 160)
print(f"grab {width}x{height}, purple pixels: {purple}")
sys.exit(0 if purple > 5000 else 1)
PY

kill -INT "$app_pid"
for _ in $(seq 1 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "standalone-window: the app did not quit on an interrupt" >&2
  exit 1
fi
wait "$app_pid" && status=0 || status=$?
echo "app exited with $status"
exit "$status"
