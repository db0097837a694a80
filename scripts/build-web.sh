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
# Installs what is missing from Debian (emscripten among it), fetches Debian's
# source package of libmikmod, the release the Linux build links, into
# build/web-src/ through a private apt configuration
# (scripts/lib/debian-source.sh), and builds with Emscripten in
# build/web-build/.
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

# libmikmod's source, the release the native build links (scripts/lib/debian-source.sh),
# with our patches (third_party/libmikmod/): every build's, then the page's
# own (web/) for the page's library. The library with every build's patches
# alone is built too, for the test that plays modules with both.
source "$root/scripts/lib/debian-source.sh"
debian_tree=$(debian_source_fetch "$root/build/web-src" libmikmod)
patched_mikmod() {
  local web=$1 list stamp tree f
  list=$(ls "$root"/third_party/libmikmod/*.patch 2>/dev/null || true)
  [ "$web" = 0 ] || list+=$'\n'$(ls "$root"/third_party/libmikmod/web/*.patch 2>/dev/null || true)
  stamp=$( { echo "$debian_tree"; while read -r f; do [ -z "$f" ] || { echo "${f#"$root"/}"; cat "$f"; }; done <<<"$list"; } |
    sha256sum | cut -c1-16)
  tree=$root/build/web-src/libmikmod-patched-$stamp
  if [ ! -f "$tree/.trilldax-patched" ]; then
    rm -rf "$tree" "$tree.part"
    cp -a "$debian_tree" "$tree.part"
    while read -r f; do
      [ -z "$f" ] || patch -p1 --batch --forward --no-backup-if-mismatch --quiet -d "$tree.part" -i "$f" >&2 ||
        { echo "build-web: ${f#"$root"/} does not apply to libmikmod" >&2; rm -rf "$tree.part"; return 1; }
    done <<<"$list"
    touch "$tree.part/.trilldax-patched"
    mv "$tree.part" "$tree"
  fi
  echo "$tree"
}
tree=$(patched_mikmod 1)
full_tree=$(patched_mikmod 0)
for old in "$root"/build/web-src/libmikmod-patched-*; do
  [ "$old" = "$tree" ] || [ "$old" = "$full_tree" ] || rm -rf "$old"
done

emscripten_cmake=$(dirname "$(readlink -f "$(command -v emcc)")")/cmake/Modules/Platform/Emscripten.cmake
[ -f "$emscripten_cmake" ] || emscripten_cmake=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
node_emulator=$(IFS=';'; echo "${node_run[*]}")
# -Os, no exceptions, no RTTI: the page's weight is what a visitor waits for,
# and the programs catch nothing (Emscripten's default build already ends at
# any throw). -flto: the whole program is optimised as one when it is linked
# (at -O3, apps/CMakeLists.txt), which makes it both smaller and quicker than
# code compiled for speed file by file; the show's frame is far inside its
# budget either way.
cmake -S "$root" -B "$root/build/web-build" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DCMAKE_CXX_FLAGS="-fno-exceptions -fno-rtti -flto" -DCMAKE_C_FLAGS="-flto" -DCMAKE_EXE_LINKER_FLAGS="-flto" \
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
