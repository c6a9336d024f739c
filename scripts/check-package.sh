#!/usr/bin/env bash
# Proves what scripts/package.sh made on a clean Debian 12: a minimal system
# (debootstrap's minbase: no compiler, no development package) with only an
# LV2 host's tools added, in build/package-check. There
#   1. apt installs the .deb with the runtime dependencies it names, and no
#      development package comes with it;
#   2. lv2ls finds the plug-in's URI and a VST3 scan of the default folders
#      finds the VST3 and loads it (vnx_vst3_scan, the suite's scanner);
#   3. apt purge removes it, and the archive's bundles copied into a user's
#      ~/.vst3 and ~/.lv2 are found and loaded the same way;
#   4. apt autoremove takes the dependencies away again, and the system's
#      files are those it had before the install.
# Every host run is in a private network namespace with only loopback up (the
# plug-in enables Link). apt fetches from the Debian mirror this machine uses.
# Needs root (debootstrap, chroot). The minimal system is made once and kept
# (build/package-check/base); each run works on a fresh copy of it.
#
# usage: sudo scripts/check-package.sh [SCANNER]
#   SCANNER  vnx_vst3_scan (default: the one in build/release or build/debug)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/build/package"
work="$root/build/package-check"
uri="https://vennex.audio/plugins/ableton-link"
name="Vennex Ableton Link"
program="vennex-ableton-link"

fail() { echo "check-package.sh: $*" >&2; exit 1; }
((EUID == 0)) || fail "needs root (debootstrap, chroot)"
command -v debootstrap >/dev/null || {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap; }

deb="$(find "$out" -maxdepth 1 -name "${program}_*.deb" | head -n1)"
archive="$(find "$out" -maxdepth 1 -name "$program-*.tar.gz" | head -n1)"
[[ -n "$deb" && -n "$archive" ]] || { echo "check-package.sh: run scripts/package.sh first" >&2; exit 1; }
scanner="${1:-}"
for candidate in "$root/build/release/tests/shipping/vnx_vst3_scan" "$root/build/debug/tests/shipping/vnx_vst3_scan"; do
  [[ -n "$scanner" ]] || { [[ -x "$candidate" ]] && scanner="$candidate"; } || true
done
[[ -x "$scanner" ]] || { echo "check-package.sh: no vnx_vst3_scan (build it, or name it)" >&2; exit 1; }

# The Debian mirror this machine already uses, read from its apt configuration.
mirror="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null \
  | grep -v '^\s*#' | grep -oE 'https?://[^ ]+/debian/?( |$)' | grep -v security | head -n1 | tr -d ' ' || true)"
[[ -n "$mirror" ]] || { echo "check-package.sh: no Debian mirror found in the apt configuration" >&2; exit 1; }

base="$work/base"
if [[ ! -f "$base/.ready" ]]; then
  rm -rf "$base"
  mkdir -p "$work"
  echo "== debootstrap: a minimal Debian 12 in $base"
  debootstrap --variant=minbase bookworm "$base" "$mirror" >"$work/debootstrap.log" 2>&1 \
    || { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
  touch "$base/.ready"
fi

sys="$work/root"
rm -rf "$sys"
cp -a "$base" "$sys"
rm -f "$sys/.ready"
cp "$deb" "$archive" "$sys/tmp/"
cp "$scanner" "$sys/usr/local/bin/vnx_vst3_scan"
deb_in="/tmp/$(basename "$deb")"
archive_in="/tmp/$(basename "$archive")"

# Runs a command in the system, with /proc and /dev of its own making
# (gone when it ends); "offline" runs it without a network.
in_sys() {
  unshare --mount --fork -- bash -c '
    mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" && shift && exec chroot "$@"' \
    in-sys "$sys" "$sys" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}
offline() { unshare --net -- bash -c 'ip link set lo up && "$@"' offline in_sys "$@"; }
export -f in_sys
export sys
apt_get() { in_sys env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o Dpkg::Use-Pty=0 "$@"; }

# What is on the system: every path outside the bookkeeping of apt and dpkg.
snapshot() {
  (cd "$sys" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./var/cache \
     -o -path ./var/log -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./root \) -prune -o -print | sort)
}
# Development packages and build tools, by name.
devel='-dev$|^(gcc|g\+\+|cpp|clang|cmake|make|ninja-build)(-[0-9]+)?$'
packages() { in_sys dpkg-query -W -f '${Package}\n' | sort; }

echo "== the host tools (lilv-utils, an LV2 host's plug-in listing) and a user, musician"
apt_get update >/dev/null
apt_get install --no-install-recommends lilv-utils >/dev/null
in_sys useradd --create-home musician
before_files="$(snapshot)"
before_packages="$(packages)"
echo "packages on the clean system: $(wc -l <<<"$before_packages")"
echo "development packages and compilers on it: $(grep -cE -- "$devel" <<<"$before_packages" || true)"

echo
echo "== apt install ./$(basename "$deb")"
apt_get install --no-install-recommends "$deb_in" | grep -vE '^(Get|Reading|Building|Selecting|Preparing|Unpacking|Fetched)'
added="$(comm -13 <(echo "$before_packages") <(packages))"
echo "installed with it: $(tr '\n' ' ' <<<"$added")"
dev="$(grep -E -- "$devel" <<<"$added" || true)"
[[ -z "$dev" ]] || fail "development packages came with it: $dev"

echo
echo "== the installed package"
in_sys dpkg -L "$program" | grep -E '\.(so|ttl)$|/bin/' 
echo "-- lv2ls:"
offline lv2ls | grep -Fx "$uri" || fail "lv2ls does not list $uri"
echo "-- VST3 scan of the default folders, loading each plug-in:"
scan="$(offline vnx_vst3_scan --instantiate 2>&1)" || fail "the VST3 scan failed: $scan"
grep -v '^folder' <<<"$scan"
grep -q "^instance $name" <<<"$scan" || fail "the VST3 did not load"

echo
echo "== apt purge $program"
apt_get purge "$program" | grep -E '^(Removing|Purging)'
left="$(comm -13 <(echo "$before_files") <(snapshot) | grep -E 'vst3|lv2|vennex' || true)"
[[ -z "$left" ]] || fail "left behind: $left"
echo "nothing of it is left"

echo
echo "== the archive, copied by the user into ~/.vst3 and ~/.lv2"
in_sys su - musician -c "tar -xzf '$archive_in' && cd $program-* && mkdir -p ~/.vst3 ~/.lv2 \
  && cp -r '$name.vst3' ~/.vst3/ && cp -r '$name.lv2' ~/.lv2/ && ls ~/.vst3 ~/.lv2"
echo "-- lv2ls, as the user:"
offline su - musician -c lv2ls | grep -Fx "$uri" || fail "lv2ls does not list $uri"
echo "-- VST3 scan, as the user:"
scan="$(offline su - musician -c 'vnx_vst3_scan --instantiate' 2>&1)" || fail "the VST3 scan failed: $scan"
grep -v '^folder' <<<"$scan"
grep -q "^instance $name" <<<"$scan" || fail "the archive's VST3 did not load"
echo "-- and removed again:"
in_sys su - musician -c "rm -r ~/.vst3/'$name.vst3' ~/.lv2/'$name.lv2' ~/$program-* && rmdir ~/.vst3 ~/.lv2 && ls -A ~"

echo
echo "== apt autoremove --purge (the dependencies)"
apt_get autoremove --purge | grep -cE '^Removing' | sed 's/$/ packages removed/'
after_files="$(snapshot)"
diff <(echo "$before_files") <(echo "$after_files") || fail "the system's files differ from before the install"
echo "the system's files are as before the install"
[[ "$(packages)" == "$before_packages" ]] || fail "the system's packages differ from before the install"
echo "the system's packages are as before the install"
