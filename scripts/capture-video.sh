#!/usr/bin/env bash
# Builds trilldax-capture (installing what is missing, ffmpeg included) and
# runs it with the arguments given, e.g.
#
#   scripts/capture-video.sh --seconds 180 --video trilldax.mp4
#
# Relative output paths are taken from the folder the script is started in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --video
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRILLDAX_BENCH=OFF >/dev/null
cmake --build "$root/build/release" --target trilldax-capture >/dev/null
exec "$root/build/release/bin/trilldax-capture" "$@"
