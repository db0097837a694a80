#!/usr/bin/env bash
# Builds every artifact of a release into build/release-VERSION/, with their
# SHA256SUMS:
#
#   trilldax_VERSION_amd64.deb, trilldax_VERSION_arm64.deb   Debian packages
#   trilldax-linux-x86_64-VERSION.tar.gz,                    the portable Linux
#   trilldax-linux-arm64-VERSION.tar.gz                      archives
#   trilldax-windows-VERSION.zip                             Windows
#   trilldax-web-VERSION.tar.gz                              the web page
#
#   scripts/release.sh VERSION      VERSION: the tree's own (CMakeLists.txt)
#
# The Debian packages and the Linux archives are built in the Debian 12
# build root (scripts/lib/build-root.sh), the Windows zip and the page on
# this machine (scripts/build-windows.sh, scripts/build-web.sh). The same
# commit gives the same bytes from any clone in any folder of one machine:
# the times inside are the commit's (SOURCE_DATE_EPOCH) or fixed ones, the
# paths of the clone are left out of the programs. Needs root (chroot).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=${1:-}
[[ "$version" =~ ^[0-9]+(\.[0-9]+)+$ ]] || { echo "usage: scripts/release.sh VERSION (such as 1.0)" >&2; exit 2; }
tree_version=$(sed -n 's/^project(trilldax VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[ "$version" = "$tree_version" ] ||
  { echo "release: this tree is version $tree_version (CMakeLists.txt), not $version" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "release: needs root (the Linux builds are made in a Debian 12 root, through chroot)" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
    { echo "release: not a git clone; set SOURCE_DATE_EPOCH to the time to write into the packages" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH

started=$SECONDS
out=$root/build/release-$version
rm -rf "$out"
mkdir -p "$out"

"$root/scripts/install-deps.sh" --roots
source "$root/scripts/lib/build-root.sh"
build_root_make
echo "== the amd64 package and the x86_64 archive (in the Debian 12 root)" >&2
build_root_run release "scripts/make-package.sh --arch amd64 >/dev/null && scripts/build-linux-archive.sh x86_64"
cp "$build_root_copy/build/package-amd64/trilldax_${version}_amd64.deb" \
  "$build_root_copy/build/trilldax-linux-x86_64-$version.tar.gz" "$out/"
echo "== the arm64 package and archive (in the Debian 12 root)" >&2
"$root/scripts/build-arm64.sh"
cp "$root/build/package-arm64/trilldax_${version}_arm64.deb" "$root/build/trilldax-linux-arm64-$version.tar.gz" "$out/"
echo "== the Windows zip" >&2
"$root/scripts/build-windows.sh" >&2
cp "$root/build/trilldax-windows-$version.zip" "$out/"
echo "== the web page" >&2
"$root/scripts/build-web.sh" >&2
cp "$root/build/trilldax-web-$version.tar.gz" "$out/"

(cd "$out" && LC_ALL=C ls | grep -v '^SHA256SUMS$' | xargs sha256sum >SHA256SUMS)
cat "$out/SHA256SUMS"
echo "The release is in build/release-$version/ ($((SECONDS - started)) s)" >&2
