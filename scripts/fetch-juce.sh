#!/usr/bin/env bash
# Fetches Debian's JUCE 8 source package (from the trixie suite) through a
# private apt configuration, unpacks it with Debian's patches applied into
# third_party/juce (git-ignored) and applies this project's own patches.
# The system's apt sources are left untouched.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$root/third_party/juce"
stamp="$dest/.vennex-ready"
patches=("$root"/scripts/juce-patches/*.patch)

patch_digest() {
  if compgen -G "$root/scripts/juce-patches/*.patch" >/dev/null; then
    cat "$root"/scripts/juce-patches/*.patch | sha256sum | cut -d' ' -f1
  else
    echo none
  fi
}

if [[ -f "$stamp" && "$(cat "$stamp")" == "$(patch_digest)" ]]; then
  echo "JUCE source ready in $dest"
  exit 0
fi

# The Debian mirror this machine already uses, read from its apt configuration.
mirror="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null \
  | grep -v '^\s*#' | grep -oE 'https?://[^ ]+/debian/?( |$)' | grep -v security | head -n1 | tr -d ' ' || true)"
if [[ -z "$mirror" ]]; then
  echo "fetch-juce: no Debian mirror found in the apt configuration" >&2
  exit 1
fi

work="$root/third_party/.apt"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" > "$work/sources.list"
aptopts=(
  -o "Dir::Etc::SourceList=$work/sources.list"
  -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache"
  -o "APT::Sandbox::User=root"
)
apt-get -qq "${aptopts[@]}" update
rm -rf "$work/download"/* 
(cd "$work/download" && apt-get -qq "${aptopts[@]}" source --download-only juce)
dsc="$(ls "$work/download"/juce_*.dsc | head -n1)"

rm -rf "$dest"
dpkg-source --no-check -x "$dsc" "$dest" >/dev/null

version="$(grep -oE 'set\s*\(JUCE_VERSION [0-9.]+|project\s*\(JUCE VERSION [0-9.]+' "$dest/CMakeLists.txt" | grep -oE '[0-9]+\.[0-9.]+' | head -n1)"
if [[ "${version%%.*}" != "8" ]]; then
  echo "fetch-juce: expected JUCE 8, found '${version}' in $dsc" >&2
  exit 1
fi

for p in "${patches[@]}"; do
  [[ -f "$p" ]] || continue
  if ! patch -d "$dest" -p1 --forward --batch --quiet < "$p"; then
    echo "fetch-juce: patch $(basename "$p") no longer applies to JUCE $version" >&2
    exit 1
  fi
done

patch_digest > "$stamp"
echo "JUCE $version source ready in $dest"
