#!/usr/bin/env bash
# Serves the show's web page on this machine: builds build/web/ first when it
# is missing, then serves it on 127.0.0.1 and prints the address to open.
#
#   scripts/serve-web.sh [PORT]     (default 8000; 0 takes a free port)
#
# Ctrl+C stops the server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$root/build/web/index.html" ] && [ -f "$root/build/web/trilldax.wasm" ] || "$root/scripts/build-web.sh"
echo "Serving build/web/ (Ctrl+C stops it):" >&2
exec python3 "$root/host/web/serve.py" "$root/build/web" "${1:-8000}"
