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
# source package of libmikmod, the version the Linux build links, into
# build/web-src/ through a private apt configuration (a deb-src entry made from
# this machine's own Debian entries; the machine's sources are not touched),
# and builds with Emscripten in build/web-build/.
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

# libmikmod's source, the version of the installed libmikmod-dev.
version=$(dpkg-query -W -f='${Version}' libmikmod-dev)
src="$root/build/web-src"
upstream=${version%-*}
tree="$src/libmikmod-$upstream"
if [ ! -f "$tree/.trilldax-fetched-$version" ]; then
  apt_dir="$src/apt"
  rm -rf "$src"
  mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  found=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -qi '^URIs:.*debian' "$f" || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" > "$apt_dir/sources/$(basename "$f")"
    found=1
  done
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$apt_dir/sources/machine.list"
    found=1
  fi
  [ "$found" = 1 ] || { echo "build-web: no Debian entry in this machine's apt sources to take a deb-src entry from" >&2; exit 1; }
  apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "Dir::Cache::pkgcache="
    -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=root")
  echo "Fetching Debian's source of libmikmod $version" >&2
  apt-get "${apt_opts[@]}" update -qq >&2
  (cd "$src" && apt-get "${apt_opts[@]}" source -qq "libmikmod=$version" >&2)
  rm -rf "$apt_dir"
  touch "$tree/.trilldax-fetched-$version"
fi

emscripten_cmake=$(dirname "$(readlink -f "$(command -v emcc)")")/cmake/Modules/Platform/Emscripten.cmake
[ -f "$emscripten_cmake" ] || emscripten_cmake=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
node_emulator=$(IFS=';'; echo "${node_run[*]}")
# -Os, no exceptions, no RTTI: the page's weight is what a visitor waits for,
# the show's frame is far inside its budget either way, and the programs
# catch nothing (Emscripten's default build already ends at any throw).
cmake -S "$root" -B "$root/build/web-build" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DCMAKE_CXX_FLAGS="-fno-exceptions -fno-rtti" \
  -DCMAKE_TOOLCHAIN_FILE="$emscripten_cmake" -DCMAKE_CROSSCOMPILING_EMULATOR="$node_emulator" \
  -DTRILLDAX_MIKMOD_SOURCE="$tree" -DTRILLDAX_WEB_OUT="$root/build/web" -DTRILLDAX_WEB_URL="$url" \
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
