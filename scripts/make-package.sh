#!/usr/bin/env bash
# Builds the Debian package of the show, installing what the build needs
# first: a Release build installed under /usr, in BUILD_DIR (default
# build/package), without the tests and benchmarks. Prints the package's path
# last, on stdout.
#
#   scripts/make-package.sh [BUILD_DIR]
#   sudo apt-get install ./build/package/trilldax_*.deb
#
#   scripts/make-package.sh --arch amd64|arm64 [BUILD_DIR]
#       the package of that architecture (default BUILD_DIR
#       build/package-ARCH) in the Debian 12 build root, which has what it
#       needs (scripts/lib/build-root.sh; scripts/build-arm64.sh and
#       scripts/release.sh run this there). Installs nothing. arm64 is
#       cross-compiled against the arm64 packages installed beside the
#       root's own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=""
if [ "${1:-}" = --arch ]; then
  arch=${2:-}
  [ "$arch" = amd64 ] || [ "$arch" = arm64 ] ||
    { echo "usage: scripts/make-package.sh [--arch amd64|arm64] [BUILD_DIR]" >&2; exit 2; }
  shift 2
fi
build=${1:-$root/build/package${arch:+-$arch}}
cross=()
if [ "$arch" = arm64 ]; then
  # dpkg-buildflags and dpkg-shlibdeps (which CPack runs) work for the
  # architecture these name.
  eval "$(dpkg-architecture --host-arch "$arch" --print-set --force 2>/dev/null)"
  cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake")
elif [ -z "$arch" ]; then
  "$root/scripts/install-deps.sh"
fi
# Debian's hardening flags, as its own packages are built with (read by CMake
# when it first configures the folder).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"  # CMake reads no CPPFLAGS
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTRILLDAX_TESTS=OFF -DTRILLDAX_BENCH=OFF "${cross[@]}" >/dev/null
rm -f "$build"/trilldax_*.deb
cmake --build "$build" --target package >&2
ls "$build"/trilldax_*.deb
