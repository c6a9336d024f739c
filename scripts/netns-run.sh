#!/usr/bin/env bash
# Runs a command in a private network namespace of its own with only loopback
# up, so that Link peers it starts see only each other and never a real network.
set -euo pipefail
if [[ $# -eq 0 ]]; then
  echo "usage: netns-run.sh COMMAND [ARGS...]" >&2
  exit 2
fi
exec unshare --net -- bash -c 'ip link set lo up && exec "$@"' netns-run "$@"
