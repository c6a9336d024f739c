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
# so), mapped, and large enough to hold the editor. The app may replace its
# native window while it starts (a change of window style recreates it), so
# the window is looked up afresh each time.
find_window() {
  local ids id info w h
  ids="$(xwininfo -root -tree 2>/dev/null | awk -v t="\"$title\":" 'index($0, t) { print $1 }' || true)"
  for id in $ids; do
    info="$(xwininfo -id "$id" 2>/dev/null || true)"
    w="$(awk '/Width:/ { print $2 }' <<<"$info")"
    h="$(awk '/Height:/ { print $2 }' <<<"$info")"
    if grep -q "Map State: IsViewable" <<<"$info" && (( ${w:-0} >= 340 && ${h:-0} >= 190 )); then
      echo "$id ${w}x${h}"
      return
    fi
  done
}

# The editor's status panel: purple (0x800080 under a light sheen) over a
# good part of the window, once the window has had its first paints.
purple_pixels() {
  import -window "$window" -depth 8 ppm:"$home/standalone.ppm" 2>/dev/null || { echo 0; return; }
  python3 - "$home/standalone.ppm" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
# P6 header: magic, width, height, maxval, each followed by whitespace.
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace():
        pos += 1
    start = pos
    while not data[pos:pos + 1].isspace():
        pos += 1
    fields.append(data[start:pos])
pixels = data[pos + 1:]
print(sum(1 for i in range(0, len(pixels) - 2, 3)
          if 105 <= pixels[i] <= 160 and pixels[i + 1] <= 40 and 105 <= pixels[i + 2] <= 160))
PY
}

purple=0
window=""
for _ in $(seq 1 60); do
  sleep 0.5
  kill -0 "$app_pid" 2>/dev/null || { echo "standalone-window: the app exited early" >&2; cat "$log" >&2; exit 1; }
  found="$(find_window)"
  [[ -n "$found" ]] || continue
  window="${found%% *}"
  purple="$(purple_pixels)"
  (( purple > 5000 )) && break
done
if [[ -z "$window" ]]; then
  echo "standalone-window: no window named '$title' large enough for the editor was shown" >&2
  xwininfo -root -tree >&2 || true
  cat "$log" >&2
  exit 1
fi
echo "window $found, purple pixels: $purple"
(( purple > 5000 )) || { echo "standalone-window: the window does not show the editor's panel" >&2; exit 1; }
import -window "$window" "$shots/standalone.png" || echo "standalone-window: the screenshot could not be taken" >&2
echo "screenshot: $shots/standalone.png"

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
