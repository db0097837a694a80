#!/usr/bin/env bash
# The show for 64-bit ARM Linux (arm64): both programs cross-compiled with
# Debian's gcc-aarch64-linux-gnu against Debian 12's arm64 packages, in the
# Debian 12 build root (scripts/lib/build-root.sh), whatever Debian the
# machine runs.
#
#   scripts/build-arm64.sh           the arm64 Debian package and the portable
#                                    archive (scripts/build-linux-archive.sh):
#       build/package-arm64/trilldax_VERSION_arm64.deb
#       build/trilldax-linux-arm64-VERSION.tar.gz
#   scripts/build-arm64.sh --test    the arm64 build with its tests, run under
#                                    qemu-user (the test command runs this)
#
# The test build is build/arm64/ in the root's copy "test" of the repository
# (build/debian12-root/src/test/). Its build-time generators and its tests run
# under qemu-aarch64-static (cmake/aarch64-linux-gnu.cmake), which needs no
# binfmt_misc: the unit tests, the whole-frame checks and the capture of the
# whole show, every frame and sample byte for byte the x86-64 capture's
# (tests/arm64/). The script tests of the window and the sound start the
# programs themselves, which an arm64 program cannot be without binfmt_misc:
# they are the native builds'.
#
# Needs root (chroot) and this machine's Debian archives; JOBS sets the
# parallel jobs (the number of processors by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
run_tests=0
case "${1:-}" in
  "") ;;
  --test) run_tests=1 ;;
  *) echo "usage: scripts/build-arm64.sh [--test]" >&2; exit 2 ;;
esac

if [ "${TRILLDAX_IN_BUILD_ROOT:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "build-arm64: needs root (it builds in a Debian 12 root, through chroot)" >&2; exit 1; }
  "$root/scripts/install-deps.sh" --roots
  source "$root/scripts/lib/build-root.sh"
  build_root_make
  if [ "$run_tests" = 1 ]; then
    build_root_run test "scripts/build-arm64.sh --test"
    exit 0
  fi
  build_root_run release "scripts/build-arm64.sh"
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_root_copy/build/package-arm64/CMakeCache.txt")
  deb=build/package-arm64/trilldax_${version}_arm64.deb
  mkdir -p "$root/build/package-arm64"
  rm -f "$root/build/package-arm64"/trilldax_*.deb
  cp "$build_root_copy/$deb" "$root/$deb"
  cp "$build_root_copy/build/trilldax-linux-arm64-$version.tar.gz" "$root/build/"
  echo "Built $deb and build/trilldax-linux-arm64-$version.tar.gz" >&2
  exit 0
fi

# In the build root, in its copy of the repository.
jobs=${JOBS:-$(nproc)}
if [ "$run_tests" = 1 ]; then
  started=$SECONDS
  cmake -S "$root" -B "$root/build/arm64" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRILLDAX_WERROR=ON -DTRILLDAX_BENCH=OFF >/dev/null
  cmake --build "$root/build/arm64" -j "$jobs"
  echo "Built the arm64 tests in $((SECONDS - started)) s" >&2
  exec ctest --test-dir "$root/build/arm64" --output-on-failure -j "$jobs" --timeout 600
fi
"$root/scripts/make-package.sh" --arch arm64 >/dev/null
JOBS=$jobs "$root/scripts/build-linux-archive.sh" arm64
