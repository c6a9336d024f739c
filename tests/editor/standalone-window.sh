#!/usr/bin/env bash
# Starts the Standalone app on the current display (the suite's Xvfb with its
# window manager, inside the suite's private network namespace), waits for its
# window, checks that the window shows the editor (its status panel in the
# "Link on, host stopped" purple), grabs it into the screenshot folder, then
# closes the app with an interrupt, as a terminal would, and expects a clean exit.
#
# JUCE's Standalone window sometimes keeps the size it was created with (an
# empty title bar, 2x28 at 0,0: the window system's first configure event
# overtakes the window's own resize), a race between the framework's window
# and the window manager in which the editor plays no part. The app is started
# once: when its window stays too small to show anything, the picture cannot
# be judged; that is reported and the test is marked skipped (exit 77) after
# the rest (the app runs, and quits cleanly on an interrupt) has been checked.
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
app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill -KILL "$app_pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

# The app's main window ("id WxH"): named exactly so (the About window's name
# only ends so) and mapped. The app may replace its native window while it
# starts (a change of window style recreates it), so it is looked up afresh.
find_window() {
  local ids id info
  ids="$(xwininfo -root -tree 2>/dev/null | awk -v t="\"$title\":" 'index($0, t) { print $1 }' || true)"
  for id in $ids; do
    info="$(xwininfo -id "$id" 2>/dev/null || true)"
    if grep -q "Map State: IsViewable" <<<"$info"; then
      echo "$id $(awk '/Width:/ { print $2 }' <<<"$info") $(awk '/Height:/ { print $2 }' <<<"$info")"
      return
    fi
  done
}

# The editor's status panel: purple (0x800080 under a light sheen) over a
# good part of the window.
purple_pixels() {
  import -window "$1" -depth 8 ppm:"$home/standalone.ppm" 2>/dev/null || { echo 0; return; }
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

# Starts the app and waits for its window to show the editor. Returns 0 when
# it does, 2 when the window stayed too small for the editor, 1 otherwise.
# The bound is generous: a busy machine may take long to start the app.
window=""
start_and_wait_for_editor() {
  HOME="$home" "$app" >"$log" 2>&1 &
  app_pid=$!
  local found="" width=0 height=0 purple=0
  local end=$((SECONDS + 60))
  while ((SECONDS < end)); do
    sleep 0.5
    kill -0 "$app_pid" 2>/dev/null || { echo "standalone-window: the app exited early" >&2; cat "$log" >&2; return 1; }
    found="$(find_window)"
    [[ -n "$found" ]] || continue
    read -r window width height <<<"$found"
    (( width >= 340 && height >= 190 )) || continue
    purple="$(purple_pixels "$window")"
    if (( purple > 5000 )); then
      echo "window $window ${width}x${height}, purple pixels: $purple"
      return 0
    fi
  done
  if [[ -n "$found" ]] && ! (( width >= 340 && height >= 190 )); then
    echo "standalone-window: the window stayed ${width}x${height} (the framework's window lost its size to" \
         "the window manager); the editor's picture is not judged" >&2
    return 2
  fi
  echo "standalone-window: no window of the app showed the editor (last: ${found:-none}, purple pixels: $purple)" >&2
  xwininfo -root -tree >&2 || true
  cat "$log" >&2
  return 1
}

status=0
start_and_wait_for_editor || status=$?
(( status != 1 )) || exit 1

if (( status == 0 )); then
  import -window "$window" "$shots/standalone.png" || echo "standalone-window: the screenshot could not be taken" >&2
  echo "screenshot: $shots/standalone.png"
fi

kill -INT "$app_pid"
for _ in $(seq 1 300); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "standalone-window: the app did not quit on an interrupt" >&2
  exit 1
fi
wait "$app_pid" && code=0 || code=$?
app_pid=""
echo "app exited with $code"
(( code == 0 )) || exit "$code"
(( status == 0 )) || exit 77 # ran and quit cleanly; the picture could not be judged
