#!/usr/bin/env bash
# Builds everything twice, with warnings as errors and with AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs every test in both builds; then
# builds the web page and tests it in a real browser.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --tests
jobs=$(nproc)

build() {
  local dir=$1; shift
  cmake -S "$root" -B "$root/build/$dir" -G Ninja -DTRILLDAX_WERROR=ON "$@" >/dev/null
  cmake --build "$root/build/$dir" -j "$jobs"
}

build checked -DCMAKE_BUILD_TYPE=RelWithDebInfo
build sanitize -DCMAKE_BUILD_TYPE=Debug -DTRILLDAX_SANITIZE=ON -DTRILLDAX_BENCH=OFF
"$root/scripts/build-web.sh"

status=0
for dir in checked sanitize; do
  echo "== tests: $dir build"
  ctest --test-dir "$root/build/$dir" --output-on-failure -j "$jobs" || status=1
done
# The web page in Debian's chromium, headless, against the native show of the
# same tree. Debian's python3 runs it: python3-websocket is Debian's.
echo "== tests: web page"
/usr/bin/python3 "$root/tests/web/test_web.py" "$root/build/web" "$root/build/checked/bin" || status=1
exit $status
