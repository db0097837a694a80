#!/usr/bin/env bash
# Builds the Debian package of the show, installing what the build needs
# first: a Release build installed under /usr, in BUILD_DIR (default
# build/package), without the tests and benchmarks. Prints the package's path
# last, on stdout.
#
#   scripts/make-package.sh [BUILD_DIR]
#   sudo apt-get install ./build/package/trilldax_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/package}
"$root/scripts/install-deps.sh"
# Debian's hardening flags, as its own packages are built with (read by CMake
# when it first configures the folder).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"  # CMake reads no CPPFLAGS
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTRILLDAX_TESTS=OFF -DTRILLDAX_BENCH=OFF >/dev/null
rm -f "$build"/trilldax_*.deb
cmake --build "$build" --target package >&2
ls "$build"/trilldax_*.deb
