#!/usr/bin/env bash
# Builds what a musician installs without compiling, into build/package:
#   vennex-ableton-link_<version>_<arch>.deb    the Debian package: the VST3 in
#       /usr/lib/vst3, the LV2 in /usr/lib/lv2 and the Standalone program as
#       /usr/bin/vennex-ableton-link, stripped, with the runtime dependencies
#       read off the binaries (CPack, dpkg-shlibdeps); checked with lintian
#   vennex-ableton-link-<version>-linux-<cpu>.tar.gz    the two bundles and a
#       README.txt that says where to copy them, for other distributions
# The version is the CMake project's. The build is Release, in build/release
# (shared with scripts/build-install.sh and scripts/bench.sh). Needs no root
# once the packages are in (missing ones are installed with sudo).
#
# usage: scripts/package.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
out="$root/build/package"
name="Vennex Ableton Link"
program="vennex-ableton-link"

(($# == 0)) || { echo "usage: scripts/package.sh" >&2; exit 2; }

"$root/scripts/install-deps.sh" --packaging

# The same source gives the same package: dates (the changelog's, the files')
# are the last commit's.
SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)"
export SOURCE_DATE_EPOCH

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
nice cmake --build "$build" --target VennexAbletonLink_VST3 VennexAbletonLink_LV2 VennexAbletonLink_Standalone

rm -rf "$out"
mkdir -p "$out"

# The Debian package.
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log") || { cat "$out/cpack.log" >&2; exit 1; }
deb="$(find "$out" -maxdepth 1 -name '*.deb' | head -n1)"
[[ -n "$deb" ]] || { echo "package.sh: CPack made no .deb:" >&2; cat "$out/cpack.log" >&2; exit 1; }
rm -rf "$out/_CPack_Packages"

version="$(dpkg-deb -f "$deb" Version)"
depends="$(dpkg-deb -f "$deb" Depends)"

echo
echo "== lintian $(basename "$deb")"
lintian_status=0
lintian --info --fail-on error "$deb" || lintian_status=$?
((lintian_status == 0)) && echo "lintian: no errors"

# The archive: the same stripped bundles, from an install into a staging folder.
cpu="$(uname -m)"
folder="$program-$version-linux-$cpu"
stage="$out/stage"
rm -rf "$stage"
cmake --install "$build" --component plugin --prefix "$stage/usr" --strip >/dev/null
mkdir -p "$out/$folder"
cp -R "$stage/usr/lib/vst3/$name.vst3" "$stage/usr/lib/lv2/$name.lv2" "$out/$folder/"
# Its text names the libraries the bundles need as Debian names their
# packages: what the .deb depends on, without the versions.
libraries="$(sed 's/ ([^)]*)//g' <<<"$depends" | fold -s -w 70 | sed -e 's/ $//' -e '2,$s/^/  /')"
readme="$(<"$root/packaging/README-bundles.txt.in")"
readme="${readme//@PROJECT_VERSION@/$version}"
readme="${readme//@VNX_ARCHIVE_ARCH@/$cpu}"
readme="${readme//@VNX_ARCHIVE_DEPENDS@/$libraries}"
printf '%s\n' "$readme" >"$out/$folder/README.txt"
archive="$out/$folder.tar.gz"
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --mode=go-w -C "$out" -cf - "$folder" | gzip -9n >"$archive"
rm -rf "$stage" "$out/$folder"

echo
echo "Package: $deb"
echo "  version $version; depends on: $depends"
echo "  install: sudo apt install $deb"
echo "  remove:  sudo apt purge $program"
echo "Archive: $archive (README.txt inside says where to copy the bundles)"
exit "$lintian_status"
