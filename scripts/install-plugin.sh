#!/usr/bin/env bash
# Installs the built plug-in where Linux DAWs look for it, or removes exactly
# what an earlier install put there.
#   as a normal user:  ~/.vst3, ~/.lv2, ~/.local/bin          (that user's DAWs)
#   as root (or sudo): /usr/local/lib/vst3, /usr/local/lib/lv2, /usr/local/bin
#                      (every user's DAWs)
# The list of what was installed (and which folders the install created) is
# kept beside it, in ~/.local/share/vennex-ableton-link or
# /usr/local/share/vennex-ableton-link; --uninstall reads it back.
#
# usage: scripts/install-plugin.sh [--strip] ARTEFACTS_DIR
#        scripts/install-plugin.sh --uninstall
#   ARTEFACTS_DIR  a build's VennexAbletonLink_artefacts/<Config> folder
#   --strip        strip the installed binaries (the build keeps its symbols)
# VNX_DESTDIR, when set, is put in front of every path (a staging root).
set -euo pipefail

name="Vennex Ableton Link"
program="vennex-ableton-link"
dest="${VNX_DESTDIR:-}"

if ((EUID == 0)); then
  scope="system-wide"
  vst3_dir="$dest/usr/local/lib/vst3"
  lv2_dir="$dest/usr/local/lib/lv2"
  bin_dir="$dest/usr/local/bin"
  record_dir="$dest/usr/local/share/$program"
else
  scope="for $(id -un)"
  vst3_dir="$dest$HOME/.vst3"
  lv2_dir="$dest$HOME/.lv2"
  bin_dir="$dest$HOME/.local/bin"
  record_dir="$dest$HOME/.local/share/$program"
fi
record="$record_dir/installed-files"

usage() {
  echo "usage: install-plugin.sh [--strip] ARTEFACTS_DIR | --uninstall" >&2
  exit 2
}

# Lines of the record: "dir PATH" (a folder the install created, removed again
# when empty) and "item PATH" (a bundle or file it installed).
created_dirs=()
make_dir() { # path: creates it and its missing parents, remembering which
  local path="$1" missing=()
  while [[ ! -d "$path" ]]; do
    missing=("$path" "${missing[@]}")
    path="$(dirname "$path")"
  done
  for path in "${missing[@]}"; do
    mkdir "$path"
    chmod 755 "$path"
    created_dirs+=("$path")
  done
}

uninstall() {
  if [[ ! -f "$record" ]]; then
    echo "Nothing to uninstall $scope: no $record"
    return 0
  fi
  local kind path dirs=()
  echo "Removing ($scope):"
  while IFS=' ' read -r kind path; do
    case "$kind" in
      item) rm -rf -- "$path"; echo "  $path" ;;
      dir) dirs=("$path" "${dirs[@]}") ;;
    esac
  done <"$record"
  rm -f -- "$record"
  # Folders the install created go too, deepest first, but only when empty.
  for path in "${dirs[@]}"; do
    rmdir -- "$path" 2>/dev/null || true
  done
}

install_item() { # source target
  rm -rf -- "$2"
  cp -R -- "$1" "$2"
  chmod -R u+rwX,go+rX,go-w -- "$2"
}

strip_binary() {
  strip --strip-unneeded -- "$1"
}

install_artefacts() { # artefacts-dir strip(0|1)
  local artefacts="$1" strip="$2"
  local vst3="$artefacts/VST3/$name.vst3" lv2="$artefacts/LV2/$name.lv2" app="$artefacts/Standalone/$name"
  for item in "$vst3" "$lv2" "$app"; do
    [[ -e "$item" ]] || { echo "install-plugin: not built: $item" >&2; exit 1; }
  done

  # Folders created by an earlier install stay on the record.
  local previous_dirs=()
  [[ -f "$record" ]] && mapfile -t previous_dirs < <(sed -n 's/^dir //p' "$record")

  make_dir "$vst3_dir"
  make_dir "$lv2_dir"
  make_dir "$bin_dir"
  make_dir "$record_dir"

  install_item "$vst3" "$vst3_dir/$name.vst3"
  install_item "$lv2" "$lv2_dir/$name.lv2"
  install_item "$app" "$bin_dir/$program"
  if ((strip)); then
    local binary
    while IFS= read -r -d '' binary; do
      strip_binary "$binary"
    done < <(find "$vst3_dir/$name.vst3" "$lv2_dir/$name.lv2" -name '*.so' -type f -print0)
    strip_binary "$bin_dir/$program"
  fi

  {
    for path in "${previous_dirs[@]}" "${created_dirs[@]}"; do echo "dir $path"; done
    echo "item $vst3_dir/$name.vst3"
    echo "item $lv2_dir/$name.lv2"
    echo "item $bin_dir/$program"
  } >"$record"

  echo
  echo "Installed $scope:"
  echo "  VST3:       $vst3_dir/$name.vst3"
  echo "  LV2:        $lv2_dir/$name.lv2"
  echo "  Standalone: $bin_dir/$program"
  echo "  Record:     $record"
  if [[ ":$PATH:" != *":${bin_dir%/}:"* && -z "$dest" ]]; then
    echo "  ($bin_dir is not on your PATH)"
  fi
  echo "Remove it with: scripts/build-install.sh --uninstall (as the same user)"
}

case "${1:-}" in
  --uninstall) (($# == 1)) || usage; uninstall ;;
  --strip) (($# == 2)) || usage; install_artefacts "$2" 1 ;;
  "") usage ;;
  *) (($# == 1)) || usage; install_artefacts "$1" 0 ;;
esac
