#!/usr/bin/env bash
# Builds trilldax (installing what is missing) and runs the show, with the
# options given, from the current folder: the show finds zozoro.mod beside
# itself in build/release/bin.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRILLDAX_BENCH=OFF >/dev/null
cmake --build "$root/build/release" --target trilldax >/dev/null
exec "$root/build/release/bin/trilldax" "$@"
