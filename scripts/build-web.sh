#!/usr/bin/env bash
# Builds the show for the web: build/web/, a folder of static files (the page,
# its script, its WebAssembly, the module) that any web server serves as it is.
#
#   scripts/build-web.sh
#
# Installs what is missing from Debian (emscripten among it), fetches Debian's
# source package of libmikmod, the release the Linux build links, into
# build/web-src/ through a private apt configuration
# (scripts/lib/debian-source.sh), and builds with Emscripten in
# build/web-build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --web

# Debian's emscripten runs on Debian's Node modules; a newer Node than
# Debian's needs --no-experimental-fetch to run emscripten's output.
export NODE_PATH=/usr/share/nodejs
node_run=(node)
node --no-experimental-fetch -e 0 2>/dev/null && node_run+=(--no-experimental-fetch)

# libmikmod's source, the release the native build links (scripts/lib/debian-source.sh).
source "$root/scripts/lib/debian-source.sh"
tree=$(debian_source_fetch "$root/build/web-src" libmikmod)

emscripten_cmake=$(dirname "$(readlink -f "$(command -v emcc)")")/cmake/Modules/Platform/Emscripten.cmake
[ -f "$emscripten_cmake" ] || emscripten_cmake=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
node_emulator=$(IFS=';'; echo "${node_run[*]}")
cmake -S "$root" -B "$root/build/web-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$emscripten_cmake" -DCMAKE_CROSSCOMPILING_EMULATOR="$node_emulator" \
  -DTRILLDAX_MIKMOD_SOURCE="$tree" -DTRILLDAX_WEB_OUT="$root/build/web" -DTRILLDAX_WERROR=ON >/dev/null
cmake --build "$root/build/web-build" -j "$(nproc)"
echo "The page is in build/web/ (scripts/serve-web.sh serves it)"
