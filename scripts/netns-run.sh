#!/usr/bin/env bash
# Runs a command in a private network namespace of its own with only loopback
# up, so that Link peers it starts see only each other and never a real network.
#
# Needs no root where the kernel lets ordinary users make user namespaces (as
# Debian's does): the namespace is then made inside a user namespace of the
# user's own that maps them to root. Inside it the command runs as "root", but
# every file it writes belongs to the user outside, and it can do nothing the
# user could not. It also gets a /dev/shm of its own there, so that the JACK
# servers it starts (which name their files after the user id, 0 inside)
# never meet a real root's. As root, and when called again inside (where the
# user is root of the namespace), a plain network namespace is made.
#
# usage: netns-run.sh COMMAND [ARGS...]
#        netns-run.sh --check    only says whether it can, and if not why
#                                (for commands that build a while first)
set -euo pipefail
if [[ $# -eq 0 ]]; then
  echo "usage: netns-run.sh COMMAND [ARGS...] | --check" >&2
  exit 2
fi
check_only=0
[[ "$1" == "--check" ]] && check_only=1

if ((EUID == 0)) && unshare --net -- true 2>/dev/null; then
  ((check_only)) && exit 0
  exec unshare --net -- bash -c 'ip link set lo up && exec "$@"' netns-run "$@"
fi

# Why the kernel refused an ordinary user a namespace, and what to do.
explain_refusal() {
  local error="$1" setting="" value
  for setting in kernel.unprivileged_userns_clone user.max_user_namespaces \
                 kernel.apparmor_restrict_unprivileged_userns; do
    value="$(cat "/proc/sys/${setting//.//}" 2>/dev/null || true)"
    case "$setting=$value" in
      kernel.unprivileged_userns_clone=0 | user.max_user_namespaces=0 | \
      kernel.apparmor_restrict_unprivileged_userns=1) break ;;
    esac
    setting=""
  done
  {
    echo "netns-run: cannot make a private network namespace as $(id -un):"
    echo "  ${error:-the kernel refused it}"
    if [[ -n "$setting" ]]; then
      echo "  This kernel forbids ordinary users their own user namespaces ($setting = $value)."
      case "$setting" in
        user.max_user_namespaces) echo "  To allow them: sudo sysctl -w $setting=15000" ;;
        kernel.unprivileged_userns_clone) echo "  To allow them: sudo sysctl -w $setting=1" ;;
        *) echo "  To allow them: sudo sysctl -w $setting=0" ;;
      esac
      echo "  (add the line to a file in /etc/sysctl.d/ to keep it after a restart)."
    else
      echo "  Ordinary users cannot make user namespaces here (a chroot, a container or a security policy may forbid it)."
    fi
    echo "  Or run the command as root (sudo); the folders it builds then belong to root."
  } >&2
  exit 1
}

if ! error="$(unshare --user --map-root-user --net -- true 2>&1)"; then
  explain_refusal "$error"
fi
((check_only)) && exit 0
exec unshare --user --map-root-user --net --mount -- bash -c \
  'mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /dev/shm && ip link set lo up && exec "$@"' netns-run "$@"
