#!/usr/bin/env bash
# Builds trilldax (installing what is missing) and runs the show from the
# folder that holds zozoro.mod.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRILLDAX_BENCH=OFF >/dev/null
cmake --build "$root/build/release" --target trilldax >/dev/null
cd "$root/build/release/bin"
exec ./trilldax "$@"
