#!/usr/bin/env bash
# Installs every Debian package the build and the test suite need, then fetches
# the JUCE 8 source (see fetch-juce.sh). Idempotent: a second run finds
# everything in place and returns quickly. Root installs with apt; anyone
# else has the missing packages installed with sudo (or is told what to
# install), and fetches JUCE as themselves, so that the checkout stays theirs.
#
# usage: scripts/install-deps.sh [--check | --packages] [--packaging]
#   --check      prints the missing packages on one line, installs nothing,
#                and exits 1 when any is missing (needs no root)
#   --packages   installs the packages only, without fetching JUCE
#   --packaging  the tools that build and check the Debian package too
#                (scripts/package.sh)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

packages=(
  build-essential cmake ninja-build ccache mold pkg-config dpkg-dev file patch python3
  clang libclang-rt-14-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
  libxrandr-dev libxrender-dev libgl-dev lv2-dev
  libpng-dev zlib1g-dev libjpeg-dev
  ableton-link-dev ableton-link-utils
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth openbox x11-utils imagemagick
  jackd2 jalv lilv-utils liblilv-dev iproute2 util-linux
)
packaging_packages=(lintian)

mode=""
packaging=0
for arg in "$@"; do
  case "$arg" in
    --check | --packages) mode="$arg" ;;
    --packaging) packaging=1 ;;
    *) echo "usage: install-deps.sh [--check | --packages] [--packaging]" >&2; exit 2 ;;
  esac
done
forwarded=()
if ((packaging)); then
  packages+=("${packaging_packages[@]}")
  forwarded+=(--packaging)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [[ "$mode" == "--check" ]]; then
  echo "${missing[*]}"
  ((${#missing[@]} == 0))
  exit
fi

if ((${#missing[@]})) && ((EUID != 0)); then
  if ! command -v sudo >/dev/null; then
    echo "install-deps.sh: packages missing; as root run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing the missing packages with sudo: ${missing[*]}"
  sudo "$here/install-deps.sh" --packages ${forwarded[@]+"${forwarded[@]}"}
elif ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # jackd2 asks whether to enable real-time scheduling; answer once, no prompt.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | debconf-set-selections
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[[ "$mode" == "--packages" ]] || "$here/fetch-juce.sh"
