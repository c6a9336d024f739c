#!/usr/bin/env bash
# The main job: installs what the build needs, builds the plug-in in Release
# and installs it for the current user (VST3 into ~/.vst3, LV2 into ~/.lv2,
# the Standalone app into ~/.local/bin).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVNX_BUILD_TESTS=OFF -DVNX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target VennexAbletonLink_VST3 VennexAbletonLink_LV2 VennexAbletonLink_Standalone

artefacts="$build/VennexAbletonLink_artefacts/Release"
name="Vennex Ableton Link"

install_bundle() { # source-dir target-dir
  mkdir -p "$(dirname "$2")"
  rm -rf "$2"
  cp -a "$1" "$2"
}

install_bundle "$artefacts/VST3/$name.vst3" "$HOME/.vst3/$name.vst3"
install_bundle "$artefacts/LV2/$name.lv2" "$HOME/.lv2/$name.lv2"
mkdir -p "$HOME/.local/bin"
install -m 755 "$artefacts/Standalone/$name" "$HOME/.local/bin/vennex-ableton-link"

echo
echo "Installed:"
echo "  VST3:       $HOME/.vst3/$name.vst3"
echo "  LV2:        $HOME/.lv2/$name.lv2"
echo "  Standalone: $HOME/.local/bin/vennex-ableton-link"
