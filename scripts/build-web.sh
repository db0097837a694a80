#!/usr/bin/env bash
# Builds the show for the web: build/web/, a folder of static files (the page,
# its script, its WebAssembly, the module) that any web server serves as it is.
#
#   scripts/build-web.sh
#
# Installs what is missing from Debian (emscripten among it), fetches Debian's
# source package of libmikmod, the version the Linux build links, into
# build/web-src/ through a private apt configuration (a deb-src entry made from
# this machine's own Debian entries; the machine's sources are not touched),
# and builds with Emscripten in build/web-build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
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
cmake -S "$root" -B "$root/build/web-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$emscripten_cmake" -DCMAKE_CROSSCOMPILING_EMULATOR="$node_emulator" \
  -DTRILLDAX_MIKMOD_SOURCE="$tree" -DTRILLDAX_WEB_OUT="$root/build/web" -DTRILLDAX_WERROR=ON >/dev/null
cmake --build "$root/build/web-build" -j "$(nproc)"
echo "The page is in build/web/ (scripts/serve-web.sh serves it)"
