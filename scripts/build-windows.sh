#!/usr/bin/env bash
# Builds the show for 64-bit Windows, cross-compiled with Debian's mingw-w64,
# in build/windows/; the build-time generators run under Wine. Then packs
# build/trilldax-windows-VERSION.zip: both programs (without their debugging
# information), zozoro.mod, dist/windows/README.txt, the licences of the
# show and of the libraries linked into it, and the show's source.
#
#   scripts/build-windows.sh            build and pack
#   scripts/build-windows.sh --test     build and pack, then run the tests under Wine
#
# JOBS sets the build's parallel jobs (the number of processors by default).
#
# Installs what is missing from Debian (scripts/install-deps.sh --windows),
# fetches Debian's source packages of SDL2, libpng and zlib into
# build/windows-src/ through a private apt configuration
# (scripts/lib/debian-source.sh), and builds them, googletest and CLI11's
# headers statically into build/windows-deps/ once: a later run finds them
# there and builds only the project. They are built again when a pinned
# version or the recipe below changes, or when build/windows-deps/ is removed.
# libmikmod, the one every build links, is built for Windows when the build
# is configured, as for every target (scripts/build-mikmod.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
run_tests=0
case "${1:-}" in
  "") ;;
  --test) run_tests=1 ;;
  *) echo "usage: scripts/build-windows.sh [--test]" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh" --windows
source "$root/scripts/lib/debian-source.sh"

jobs=${JOBS:-$(nproc)}
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
deps="$root/build/windows-deps"
out="$root/build/windows"
wine_prefix="$out/wine-prefix"

source "$root/scripts/lib/step.sh"
source "$root/scripts/lib/source-archive.sh"

# The libraries, each configured with the project's own toolchain file, so
# that they and the show are built by the same compiler with the same
# settings. The deps prefix is on the search path from the first one on:
# libpng finds the zlib built before it there.
build_deps() {
  local work=$1 sdl png zlib
  { read -r sdl; read -r png; read -r zlib; } <<<"$trees"
  rm -rf "$deps" "$work"
  mkdir -p "$deps/include" "$deps/lib/pkgconfig" "$deps/lib/cmake" "$work"
  local -a cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTRILLDAX_WINDOWS_DEPS="$deps"
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" -DTRILLDAX_WINE_PREFIX="$wine_prefix"
    "${relative_paths[@]}")

  # zlib: the static target alone (Debian's tarball lacks the DLL's resource
  # file, win32/zlib1.rc), installed by hand.
  step "$work/zlib.log" cmake -S "$zlib" -B "$work/zlib" "${cross[@]}"
  step "$work/zlib.log" cmake --build "$work/zlib" --target zlibstatic -j "$jobs"
  cp "$work/zlib/libzlibstatic.a" "$deps/lib/libz.a"
  cp "$zlib/zlib.h" "$work/zlib/zconf.h" "$deps/include/"

  step "$work/png.log" cmake -S "$png" -B "$work/png" "${cross[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF -DZLIB_LIBRARY="$deps/lib/libz.a" -DZLIB_INCLUDE_DIR="$deps/include"
  step "$work/png.log" cmake --build "$work/png" -j "$jobs"
  step "$work/png.log" cmake --install "$work/png"

  # SDL2 without its DLL. Its .pc file makes a GUI program with SDL's own
  # main(); ours have their own main() and are console programs (the window
  # host defines SDL_MAIN_HANDLED), so only the library and what it links.
  step "$work/sdl.log" cmake -S "$sdl" -B "$work/sdl" "${cross[@]}" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
    -DSDL2_DISABLE_SDL2MAIN=ON -DSDL2_DISABLE_UNINSTALL=ON
  step "$work/sdl.log" cmake --build "$work/sdl" -j "$jobs"
  step "$work/sdl.log" cmake --install "$work/sdl"
  # The system libraries it links, from both of its Libs lines.
  local libs
  libs=$(sed -n 's/^Libs\(\.private\)\?: *//p' "$deps/lib/pkgconfig/sdl2.pc" | tr ' ' '\n' |
    grep -v -e '^$' -e '^-L' -e '^-mwindows$' -e '^-lSDL2\(main\)\?$' -e '^-lmingw32$' -e '\.a$' | awk '!seen[$0]++' |
    tr '\n' ' ')
  sed -i -e "s|^Libs: .*|Libs: -L\${libdir} -lSDL2 ${libs% }|" -e '/^Libs.private:/d' -e 's/ -Dmain=SDL_main//g' \
    "$deps/lib/pkgconfig/sdl2.pc"

  # googletest, from Debian's own source of it.
  step "$work/googletest.log" cmake -S /usr/src/googletest -B "$work/googletest" "${cross[@]}" -DBUILD_GMOCK=ON
  step "$work/googletest.log" cmake --build "$work/googletest" -j "$jobs"
  step "$work/googletest.log" cmake --install "$work/googletest"

  # CLI11 is headers only. Its installed CMake package names /usr/include,
  # which would put the machine's native headers on the cross include path:
  # the headers are copied, with a package of their own.
  cp -r /usr/include/CLI "$deps/include/"
  mkdir -p "$deps/lib/cmake/CLI11"
  cat > "$deps/lib/cmake/CLI11/CLI11Config.cmake" <<'CLI11'
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include")
CLI11

  # The .pc files name the prefix by their own place, so that the libraries
  # serve wherever build/windows-deps/ is (a copy of it in another clone, a
  # cache put back), not only in the folder they were built in.
  local pc text
  for pc in "$deps"/lib/pkgconfig/*.pc; do
    text=$(<"$pc")
    printf '%s\n' "${text//"$deps"/'${pcfiledir}/../..'}" >"$pc"
  done

  rm -rf "$work"
}

# Paths under the repository written into the objects (a library's own
# __FILE__, in SDL's assertions for one, and the debugging information)
# relative to it, so that a build in another folder makes the same programs.
# The flags reach the compiler through a shell (ninja's), so the folder's
# name is quoted for one: a space in it stays part of the path.
printf -v quoted_root '%q' "$root"
relative_paths=(-DCMAKE_C_FLAGS="-ffile-prefix-map=$quoted_root/=" -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$quoted_root/=")

# Wine as the toolchain file runs it (see there for setarch -R).
wine_env=(setarch -R env WINEPREFIX="$wine_prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine)

# The private Wine prefix is made once, before anything runs in it: the
# generators (and the libraries' configure checks) would otherwise race to
# make it.
if [ ! -f "$wine_prefix/system.reg" ]; then
  echo "Making the Wine prefix in build/windows/wine-prefix/" >&2
  mkdir -p "$out"
  "${wine_env[@]}" "$wine" wineboot --init >/dev/null 2>&1
  "${wine_env[@]}" wineserver --wait
fi

# The libraries' sources (fetched once, then kept), and what the libraries
# were built from: the Debian versions unpacked and the recipe (its flags
# without this folder's path, which they leave out of the objects).
trees=$(debian_source_fetch "$root/build/windows-src" libsdl2 libpng1.6 zlib)
stamp=$( { while read -r tree; do cat "$tree/.trilldax-source"; done <<<"$trees"; declare -f build_deps
  echo "${relative_paths[@]//"$quoted_root"/}"; cat "$toolchain"; } | sha256sum | cut -c1-16)
if [ ! -f "$deps/.trilldax-built-$stamp" ]; then
  echo "Building the libraries for Windows into build/windows-deps/" >&2
  started=$SECONDS
  build_deps "$root/build/windows-deps-build"
  touch "$deps/.trilldax-built-$stamp"
  echo "Built the libraries in $((SECONDS - started)) s" >&2
fi

cmake -S "$root" -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTRILLDAX_WINDOWS_DEPS="$deps" \
  -DTRILLDAX_WINE_PREFIX="$wine_prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRILLDAX_WERROR=ON \
  -DTRILLDAX_BENCH=OFF "${relative_paths[@]}" >/dev/null

# One Wine server and one set of Wine's own background programs for the
# generators and the tests, started here with their output away from the
# build's and ctest's: started by a generator or a test, they would hold its
# output open, and ninja or ctest would wait for them to end. The server
# stays for the whole run and is stopped at its end (one already running in
# the prefix refuses to start a second, and serves this run).
"${wine_env[@]}" wineserver --persistent 2>/dev/null || true
trap '"${wine_env[@]}" wineserver --kill 2>/dev/null || true' EXIT
"${wine_env[@]}" "$wine" cmd /c exit </dev/null >/dev/null 2>&1

cmake --build "$out" -j "$jobs"

# The zip: one folder, trilldax-windows-VERSION/, its text files with Windows'
# line ends, the same bytes for the same build (names in order, one time).
zip_epoch=1767225600  # 2026-01-01, the time of every file in the zip
make_zip() {
  local version name stage zip sdl mikmod png zlib wine_version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")
  name=trilldax-windows-$version
  stage=$root/build/windows-zip
  zip=$root/build/$name.zip
  rm -rf "$stage" "$zip"
  mkdir -p "$stage/$name/licences"
  # strip stamps a program with the time it ran, or this one.
  for program in trilldax trilldax-capture; do
    SOURCE_DATE_EPOCH=$zip_epoch x86_64-w64-mingw32-strip -o "$stage/$name/$program.exe" "$out/bin/$program.exe"
  done
  cp "$out/bin/zozoro.mod" "$stage/$name/"
  # The libraries' own licence texts, from the very sources they were built
  # from (unpacked already: nothing is fetched).
  { read -r sdl; read -r png; read -r zlib; } \
    < <(debian_source_fetch "$root/build/windows-src" libsdl2 libpng1.6 zlib)
  mikmod=$("$root/scripts/build-mikmod.sh" source)
  wine_version=$("$wine" --version | sed "s/^wine-//")
  with_crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
  sed -e "s/@VERSION@/$version/" -e "s/@WINE@/$wine_version/" -e "s/@MIKMOD@/$(cut -d' ' -f2 "$mikmod/.trilldax-source")/" \
    "$root/dist/windows/README.txt" >"$stage/README.txt"
  with_crlf "$stage/README.txt" "$stage/$name/README.txt"
  with_crlf "$root/dist/copyright" "$stage/$name/licences/Trilldax.txt"
  # Each library's own licence, then the licence of every file of its source
  # as Debian lists them (a few files of some are under notices of their own).
  # libmikmod is under the LGPL version 2 or later: its 2.1, which its
  # authors recommend to those who link it into a program.
  library_licence() {
    { cat "$2"; printf '\n\nThe licences of the files of %s, as Debian lists them:\n\n' "$(basename "$1")"
      cat "$1/debian/copyright"; } >"$stage/licence"
    with_crlf "$stage/licence" "$stage/$name/licences/$3.txt"
  }
  library_licence "$sdl" "$sdl/LICENSE.txt" SDL2
  library_licence "$mikmod" "$mikmod/COPYING.LESSER" libmikmod
  library_licence "$png" "$png/LICENSE" libpng
  library_licence "$zlib" "$zlib/LICENSE" zlib
  rm "$stage/licence"
  with_crlf /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/$name/licences/mingw-w64.txt"
  rm "$stage/README.txt"
  # The show's own source, for the relinking that libmikmod's licence allows.
  mkdir "$stage/$name/source"
  source_archive "$root" "$version" "$zip_epoch" "$stage/$name/source/trilldax-$version.tar.gz"
  # Info-ZIP's zip without the extra fields (-X) that would carry each
  # file's access and change times and owner, and without folder entries
  # (-D): what is left is the names, in order, the modes set here and one
  # time, read in UTC.
  find "$stage/$name" -type f -exec chmod 644 {} +
  chmod 755 "$stage/$name"/*.exe
  find "$stage/$name" -type f -exec touch -d "@$zip_epoch" {} +
  (cd "$stage" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D -9 "$zip.part" -@)
  mv "$zip.part" "$zip"
  rm -rf "$stage"
  echo "Packed ${zip#"$root"/} ($(stat -c %s "$zip") bytes)" >&2
}
make_zip

# A test that hangs under Wine is stopped, not waited for.
if [ "$run_tests" = 1 ]; then
  ctest --test-dir "$out" --output-on-failure -j "$jobs" --timeout 120
fi
