#!/usr/bin/env bash
# The web page's benchmark: builds the page (scripts/build-web.sh) and
# measures it in headless chromium (bench/web_bench.py, which says what).
#
#   bench/web.sh [--seconds S] [--renderer webgl|2d]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --tests >/dev/null
"$root/scripts/build-web.sh" >/dev/null
exec /usr/bin/python3 "$root/bench/web_bench.py" "$root/build/web" "$@"
