#!/usr/bin/env bash
# Builds the show for 64-bit Windows, cross-compiled with Debian's mingw-w64,
# in build/windows/; the build-time generators run under Wine.
#
#   scripts/build-windows.sh            build
#   scripts/build-windows.sh --test     build, then run the tests under Wine
#
# JOBS sets the build's parallel jobs (the number of processors by default).
#
# Installs what is missing from Debian (scripts/install-deps.sh --windows),
# fetches Debian's source packages of SDL2, libmikmod, libpng and zlib into
# build/windows-src/ through a private apt configuration
# (scripts/lib/debian-source.sh), and builds them, googletest and CLI11's
# headers statically into build/windows-deps/ once: a later run finds them
# there and builds only the project. They are built again when a pinned
# version or the recipe below changes, or when build/windows-deps/ is removed.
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

# Runs a step of the libraries' build with its output in a log, which is
# shown only when the step fails.
step() {
  local log=$1; shift
  "$@" >>"$log" 2>&1 && return 0
  tail -n 40 "$log" >&2
  echo "build-windows: failed: $* (the whole log: ${log#"$root"/})" >&2
  return 1
}

# The libraries, each configured with the project's own toolchain file, so
# that they and the show are built by the same compiler with the same
# settings. The deps prefix is on the search path from the first one on:
# libpng finds the zlib built before it there.
build_deps() {
  local work=$1 trees sdl mikmod png zlib
  trees=$(debian_source_fetch "$root/build/windows-src" libsdl2 libmikmod libpng1.6 zlib)
  { read -r sdl; read -r mikmod; read -r png; read -r zlib; } <<<"$trees"
  rm -rf "$deps" "$work"
  mkdir -p "$deps/include" "$deps/lib/pkgconfig" "$deps/lib/cmake" "$work"
  local -a cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTRILLDAX_WINDOWS_DEPS="$deps"
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" -DTRILLDAX_WINE_PREFIX="$wine_prefix")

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

  # libmikmod makes its DLL beside the static library, and its import library
  # would be the one -lmikmod finds: only the static one is kept. Its header
  # declares the calls as DLL imports unless MIKMOD_STATIC is defined.
  step "$work/mikmod.log" cmake -S "$mikmod" -B "$work/mikmod" "${cross[@]}" -DENABLE_DOC=OFF -DENABLE_STATIC=ON
  step "$work/mikmod.log" cmake --build "$work/mikmod" -j "$jobs"
  step "$work/mikmod.log" cmake --install "$work/mikmod"
  rm -f "$deps/lib/libmikmod.dll.a" "$deps/bin/libmikmod"*.dll "$deps/bin/libmikmod-config"
  sed -i -e 's|^Cflags: .*|& -DMIKMOD_STATIC|' -e 's|^Libs: .*|& -lwinmm -ldsound -lole32|' \
    -e '/^Libs.private:/d' "$deps/lib/pkgconfig/libmikmod.pc"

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

  rm -rf "$work"
}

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

# What the libraries were built from: the pinned versions and the recipe.
stamp=$( { declare -p debian_source_pins; declare -f build_deps; cat "$toolchain"; } | sha256sum | cut -c1-16)
if [ ! -f "$deps/.trilldax-built-$stamp" ]; then
  echo "Building the libraries for Windows into build/windows-deps/" >&2
  started=$SECONDS
  build_deps "$root/build/windows-deps-build"
  touch "$deps/.trilldax-built-$stamp"
  echo "Built the libraries in $((SECONDS - started)) s" >&2
fi

cmake -S "$root" -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTRILLDAX_WINDOWS_DEPS="$deps" \
  -DTRILLDAX_WINE_PREFIX="$wine_prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRILLDAX_WERROR=ON \
  -DTRILLDAX_BENCH=OFF >/dev/null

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

# A test that hangs under Wine is stopped, not waited for.
if [ "$run_tests" = 1 ]; then
  ctest --test-dir "$out" --output-on-failure -j "$jobs" --timeout 120
fi
