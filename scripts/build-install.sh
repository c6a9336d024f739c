#!/usr/bin/env bash
# The main job: builds the plug-in in Release and installs it where Linux
# DAWs look for it (scripts/install-plugin.sh), stripped:
#   as a normal user:  ~/.vst3, ~/.lv2 and ~/.local/bin, for that user;
#                      sudo only installs missing packages, when there are any
#   as root (or sudo): /usr/local/lib/vst3, /usr/local/lib/lv2, /usr/local/bin,
#                      for every user
# It prints where everything went.
#
# usage: scripts/build-install.sh              build and install
#        scripts/build-install.sh --uninstall  remove what the install put there
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"

if [[ "${1:-}" == "--uninstall" ]]; then
  exec "$root/scripts/install-plugin.sh" --uninstall
elif (($#)); then
  echo "usage: build-install.sh [--uninstall]" >&2
  exit 2
fi

# Under sudo the build stays its owner's (the checkout's owner), so that later
# commands run as that user can go on using it; only the install is root's.
as_owner=()
if ((EUID == 0)) && [[ -n "${SUDO_USER:-}" && "$SUDO_USER" != root \
                     && "$(stat -c %U "$root")" == "$SUDO_USER" ]]; then
  as_owner=(runuser -u "$SUDO_USER" --)
fi

# As anyone but root, the missing packages are installed with sudo.
"$root/scripts/install-deps.sh" --packages
"${as_owner[@]}" "$root/scripts/fetch-juce.sh"

if ((${#as_owner[@]} == 0)) && [[ -e "$build" && ! -w "$build" ]]; then
  echo "build-install.sh: $build belongs to $(stat -c %U "$build") (a run as that user made it);" \
       "run as that user, or remove the folder" >&2
  exit 1
fi

"${as_owner[@]}" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
"${as_owner[@]}" cmake --build "$build" --target VennexAbletonLink_VST3 VennexAbletonLink_LV2 VennexAbletonLink_Standalone

"$root/scripts/install-plugin.sh" --strip "$build/VennexAbletonLink_artefacts/Release"
