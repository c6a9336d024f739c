#!/usr/bin/env bash
# Runs a command as on a host with no display: DISPLAY unset, and no X server
# reachable at the display that X clients fall back to (:0), even if one runs
# on this machine. The X sockets' folder is hidden under an empty one of the
# command's own (a private mount namespace; the abstract X sockets belong to
# the network namespace, which netns-run.sh already makes private).
set -euo pipefail
if [[ $# -eq 0 ]]; then
  echo "usage: no-display.sh COMMAND [ARGS...]" >&2
  exit 2
fi
[[ -d /tmp/.X11-unix ]] || mkdir -m 1777 -p /tmp/.X11-unix
exec unshare --mount -- bash -c 'mount -t tmpfs tmpfs /tmp/.X11-unix && exec env -u DISPLAY "$@"' no-display "$@"
