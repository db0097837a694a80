#!/usr/bin/env bash
# Builds the portable Linux archive, for distributions other than Debian:
#
#   build/trilldax-linux-ARCH-VERSION.tar.gz      ARCH: x86_64 or arm64
#
# one folder, trilldax-linux-ARCH-VERSION/, with both programs, zozoro.mod,
# README.txt (dist/linux/README.txt), licences/ and the show's source in
# source/. The programs run from
# any folder, on any Linux whose glibc is at least the one the README names
# (glibc_floor below; tests/dist/linux_archive.sh checks the programs'
# symbol versions against it). libmikmod, libpng, zlib, SDL2 and the C++
# runtime are linked in statically, libgcc_s is the system's (every glibc
# system has it). SDL2 is built from Debian's source with its back ends
# (X11, Wayland, PulseAudio, which PipeWire serves too, ALSA, KMS) loaded
# when the show starts, and so are the libraries the window host calls
# itself (libpulse, libasound, libX11, libXext:
# host/window/loaded_libraries.cpp): a system without one still runs the
# show. trilldax-capture needs glibc alone.
#
#   scripts/build-linux-archive.sh x86_64|arm64
#
# It builds in the Debian 12 build root (scripts/lib/build-root.sh),
# whatever Debian the machine runs, so that the glibc floor is Debian 12's
# (or lower) and the same tree packs the same bytes. The libraries are built
# there from Debian's sources once per architecture, into
# build/linux-deps-ARCH/ of the root's copy, and kept. Needs root (chroot);
# JOBS sets the parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:-}
case "$arch" in
  x86_64 | arm64) ;;
  *) echo "usage: scripts/build-linux-archive.sh x86_64|arm64" >&2; exit 2 ;;
esac

# The oldest glibc the programs may need, which the README names.
glibc_floor=2.34

if [ "${TRILLDAX_IN_BUILD_ROOT:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "build-linux-archive: needs root (it builds in a Debian 12 root, through chroot)" >&2; exit 1; }
  "$root/scripts/install-deps.sh" --roots
  source "$root/scripts/lib/build-root.sh"
  build_root_make
  build_root_run release "scripts/build-linux-archive.sh $arch"
  archive=$(cd "$build_root_copy/build" && ls trilldax-linux-"$arch"-*.tar.gz)
  cp "$build_root_copy/build/$archive" "$root/build/$archive"
  echo "Packed build/$archive" >&2
  exit 0
fi

# In the build root, in its copy of the repository.
source "$root/scripts/lib/debian-source.sh"
jobs=${JOBS:-$(nproc)}
deps=$root/build/linux-deps-$arch
out=$root/build/linux-$arch
cross=()
if [ "$arch" = arm64 ]; then
  cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake")
  triplet=aarch64-linux-gnu
else
  triplet=x86_64-linux-gnu
fi

source "$root/scripts/lib/step.sh"

# Debian's hardening flags, as for its own packages (and the .deb).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-architecture --host-arch "${arch/x86_64/amd64}" --print-set --force 2>/dev/null)"
eval "$(dpkg-buildflags --export=sh)"
export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"

# SDL2, libpng and zlib, static, from Debian's sources.
build_deps() {
  local work=$1 trees sdl png zlib
  trees=$(debian_source_fetch "$root/build/linux-src" libsdl2 libpng1.6 zlib)
  { read -r sdl; read -r png; read -r zlib; } <<<"$trees"
  rm -rf "$deps" "$work"
  mkdir -p "$deps/include" "$deps/lib/pkgconfig" "$work"
  local -a common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps"
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON "${cross[@]}")

  # zlib by its own configure script: its CMake build wants the Windows
  # resource file that Debian's tarball lacks.
  cp -a "$zlib" "$work/zlib"
  step "$work/zlib.log" env -C "$work/zlib" CC="$triplet-gcc" CFLAGS="$CFLAGS -fPIC" ./configure --static --prefix="$deps"
  step "$work/zlib.log" make -C "$work/zlib" -j "$jobs" libz.a
  cp "$work/zlib/libz.a" "$deps/lib/libz.a"
  cp "$work/zlib/zlib.h" "$work/zlib/zconf.h" "$deps/include/"

  step "$work/png.log" cmake -S "$png" -B "$work/png" "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF -DZLIB_LIBRARY="$deps/lib/libz.a" -DZLIB_INCLUDE_DIR="$deps/include"
  step "$work/png.log" cmake --build "$work/png" -j "$jobs"
  step "$work/png.log" cmake --install "$work/png"

  # Every back end SDL has here is loaded when it is first used (SDL's
  # *_SHARED options, on by default), none linked.
  step "$work/sdl.log" cmake -S "$sdl" -B "$work/sdl" "${common[@]}" -DSDL_SHARED=OFF -DSDL_STATIC=ON \
    -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON -DSDL2_DISABLE_UNINSTALL=ON -DSDL_RPATH=OFF
  step "$work/sdl.log" cmake --build "$work/sdl" -j "$jobs"
  step "$work/sdl.log" cmake --install "$work/sdl"
  # What the static library needs beside it, from its Libs.private line.
  local libs
  libs=$(sed -n 's/^Libs\.private: *//p' "$deps/lib/pkgconfig/sdl2.pc")
  sed -i -e "s|^Libs: .*|Libs: -L\${libdir} -lSDL2 ${libs}|" -e '/^Libs.private:/d' "$deps/lib/pkgconfig/sdl2.pc"
  rm -rf "$work"
}

stamp=$( { declare -p debian_source_pins; declare -f build_deps; echo "${cross[@]}" "$CFLAGS" "$LDFLAGS"
  "$triplet-gcc" --version | head -n 1; } | sha256sum | cut -c1-16)
if [ ! -f "$deps/.trilldax-built-$stamp" ]; then
  echo "Building SDL2, libpng and zlib for $arch into build/linux-deps-$arch/" >&2
  started=$SECONDS
  build_deps "$root/build/linux-deps-$arch-build"
  touch "$deps/.trilldax-built-$stamp"
  echo "Built the libraries in $((SECONDS - started)) s" >&2
fi

# The programs, against those libraries alone (CMake's and pkg-config's
# search finds them first), with the C++ runtime linked in.
PKG_CONFIG_PATH=$deps/lib/pkgconfig cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTRILLDAX_PORTABLE=ON -DTRILLDAX_TESTS=OFF -DTRILLDAX_BENCH=OFF -DCMAKE_PREFIX_PATH="$deps" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS -static-libstdc++" "${cross[@]}" >/dev/null
cmake --build "$out" -j "$jobs" --target trilldax trilldax-capture zozoro_mod

# The archive: the same bytes for the same tree (names sorted, one time, no
# owners of this machine).
source "$root/scripts/lib/source-archive.sh"
epoch=${SOURCE_DATE_EPOCH:-1767225600}  # 2026-01-01 where no time is given
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")
name=trilldax-linux-$arch-$version
stage=$root/build/linux-stage-$arch
archive=$root/build/$name.tar.gz
rm -rf "$stage" "$archive"
mkdir -p "$stage/$name/licences" "$stage/$name/source"
for program in trilldax trilldax-capture; do
  "$triplet-strip" -o "$stage/$name/$program" "$out/bin/$program"
done
cp "$out/bin/zozoro.mod" "$stage/$name/"
trees=$(debian_source_fetch "$root/build/linux-src" libsdl2 libpng1.6 zlib)
{ read -r sdl; read -r png; read -r zlib; } <<<"$trees"
mikmod=$(bash "$root/scripts/build-mikmod.sh" source)
sed -e "s/@VERSION@/$version/g" -e "s/@ARCH@/$arch/g" -e "s/@GLIBC@/$glibc_floor/g" -e "s/@TRIPLET@/$triplet/g" \
  -e "s/@MIKMOD@/$(cut -d ' ' -f 2 "$mikmod/.trilldax-source")/g" "$root/dist/linux/README.txt" >"$stage/$name/README.txt"
# The show's own source, for the relinking that libmikmod's licence allows.
source_archive "$root" "$version" "$epoch" "$stage/$name/source/trilldax-$version.tar.gz"
cp "$root/dist/copyright" "$stage/$name/licences/Trilldax.txt"
library_licence() {
  { cat "$2"; printf '\n\nThe licences of the files of %s, as Debian lists them:\n\n' "$(basename "$1")"
    cat "$1/debian/copyright"; } >"$stage/$name/licences/$3.txt"
}
library_licence "$sdl" "$sdl/LICENSE.txt" SDL2
library_licence "$mikmod" "$mikmod/COPYING.LESSER" libmikmod
library_licence "$png" "$png/LICENSE" libpng
library_licence "$zlib" "$zlib/LICENSE" zlib
# The C++ runtime and libgcc: GCC's licence with its runtime library exception.
cp /usr/share/doc/libstdc++6/copyright "$stage/$name/licences/libstdc++.txt"
find "$stage/$name" -type f -exec chmod 644 {} +
chmod 755 "$stage/$name/trilldax" "$stage/$name/trilldax-capture"
tar --sort=name --mtime=@"$epoch" --owner=0 --group=0 --numeric-owner --mode=go-w \
  -C "$stage" -cf - "$name" | gzip -9n >"$archive.part"
mv "$archive.part" "$archive"
rm -rf "$stage"
echo "Packed build/$name.tar.gz ($(stat -c %s "$archive") bytes)" >&2
