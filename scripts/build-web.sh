#!/usr/bin/env bash
# Builds the show for the web: build/web/, a folder of static files (the page,
# its scripts, its WebAssembly, the music's score, its favicon and preview
# picture) that any web server serves as it is, and the same files packed as
# build/trilldax-web-VERSION.tar.gz, the release to put on a static host.
#
#   scripts/build-web.sh [--url URL]
#
# URL: the address the page will be served at (http:// or https://, ending
# in /), written into the page so that a shared link's preview finds its
# picture; without it the picture's address is relative, which some previews
# do not follow.
#
# Installs what is missing from Debian (emscripten among it), takes the
# source of libmikmod that every build links, with the page's own patches
# (scripts/build-mikmod.sh source --web, which fetches and patches it once
# into build/mikmod/), and builds with Emscripten in build/web-build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
url=""
case "${1:-}" in
  "") ;;
  --url)
    url=${2:-}
    # It goes into the page's HTML: a plain address only.
    [[ "$url" =~ ^https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~%/-]*)?/$ ]] ||
      { echo "build-web: --url takes an address like https://example.org/trilldax/ (ending in /)" >&2; exit 2; }
    ;;
  *) echo "usage: scripts/build-web.sh [--url URL]" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh" --web

# Debian's emscripten runs on Debian's Node modules; a newer Node than
# Debian's needs --no-experimental-fetch to run emscripten's output.
export NODE_PATH=/usr/share/nodejs
node_run=(node)
node --no-experimental-fetch -e 0 2>/dev/null && node_run+=(--no-experimental-fetch)

# libmikmod's source, the release and the patches every build links, with
# the page's own patches (scripts/build-mikmod.sh); and without them, for the
# test that plays modules with both libraries.
tree=$("$root/scripts/build-mikmod.sh" source --web)
full_tree=$("$root/scripts/build-mikmod.sh" source)

emscripten_cmake=$(dirname "$(readlink -f "$(command -v emcc)")")/cmake/Modules/Platform/Emscripten.cmake
[ -f "$emscripten_cmake" ] || emscripten_cmake=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
node_emulator=$(IFS=';'; echo "${node_run[*]}")
# -Os, no exceptions, no RTTI: the page's weight is what a visitor waits for,
# and the programs catch nothing (Emscripten's default build already ends at
# any throw). -flto: the whole program is optimised as one when it is linked
# (at -O3, apps/CMakeLists.txt), which makes it both smaller and quicker than
# code compiled for speed file by file; the show's frame is far inside its
# budget either way.
#
# Every program's stack is the 5 MiB that Emscripten 3.1.6 (Debian 12) gives
# by default; 3.1.69 (Debian 13) gives 64 KiB, which the build-time
# generators overflow. TOTAL_STACK is the name both versions know.
cmake -S "$root" -B "$root/build/web-build" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DCMAKE_CXX_FLAGS="-fno-exceptions -fno-rtti -flto" -DCMAKE_C_FLAGS="-flto" \
  -DCMAKE_EXE_LINKER_FLAGS="-flto -sTOTAL_STACK=5MB" \
  -DCMAKE_TOOLCHAIN_FILE="$emscripten_cmake" -DCMAKE_CROSSCOMPILING_EMULATOR="$node_emulator" \
  -DTRILLDAX_MIKMOD_SOURCE="$tree" -DTRILLDAX_MIKMOD_FULL_SOURCE="$full_tree" -DTRILLDAX_WEB_OUT="$root/build/web" -DTRILLDAX_WEB_URL="$url" \
  -DTRILLDAX_WERROR=ON >/dev/null
# The folder holds this build's files and nothing else.
rm -rf "$root/build/web"
cmake --build "$root/build/web-build" -j "$(nproc)"

# The release: the folder as trilldax-web-VERSION/, the same bytes on every
# build of the same tree (names sorted, no times or owners of this machine).
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/web-build/CMakeCache.txt")
archive="$root/build/trilldax-web-$version.tar.gz"
tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner --mode=u+rw,go+r,go-w \
  --transform "s,^web,trilldax-web-$version," -C "$root/build" -cf - web | gzip -9n > "$archive.part"
mv "$archive.part" "$archive"
echo "The page is in build/web/ (scripts/serve-web.sh serves it), its release in build/${archive##*/}"
