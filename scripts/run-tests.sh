#!/usr/bin/env bash
# Builds everything twice, with warnings as errors and with AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs every test in both builds; then
# builds for Windows and runs its unit tests under Wine; then builds the web
# page and tests it in a real browser. A failure of one part
# does not hide the results of the others: every part runs, and the status
# is 1 when any failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --tests
jobs=$(nproc)

build() {
  local dir=$1; shift
  cmake -S "$root" -B "$root/build/$dir" -G Ninja -DTRILLDAX_WERROR=ON "$@" >/dev/null &&
    cmake --build "$root/build/$dir" -j "$jobs"
}

status=0
failed=()
for dir in checked sanitize; do
  if [ "$dir" = checked ]; then
    build checked -DCMAKE_BUILD_TYPE=RelWithDebInfo || { failed+=("$dir build"); status=1; continue; }
  else
    build sanitize -DCMAKE_BUILD_TYPE=Debug -DTRILLDAX_SANITIZE=ON -DTRILLDAX_BENCH=OFF ||
      { failed+=("$dir build"); status=1; continue; }
  fi
  echo "== tests: $dir build"
  ctest --test-dir "$root/build/$dir" --output-on-failure -j "$jobs" || { failed+=("$dir tests"); status=1; }
done

# The Windows build (its libraries are built once, then kept) and its unit
# tests under Wine.
echo "== Windows: build and tests under Wine"
"$root/scripts/build-windows.sh" --test || { failed+=("Windows build or tests"); status=1; }

# The web page in Debian's chromium, headless, against the native show of the
# same tree (the checked build's). Debian's python3 runs it: python3-websocket
# is Debian's.
echo "== web page: build"
if "$root/scripts/build-web.sh"; then
  if [ -x "$root/build/checked/bin/trilldax-capture" ]; then
    echo "== tests: web page"
    /usr/bin/python3 "$root/tests/web/test_web.py" "$root/build/web" "$root/build/checked/bin" ||
      { failed+=("web page tests"); status=1; }
  else
    echo "== tests: web page: not run, the checked build has no trilldax-capture to compare with"
    failed+=("web page tests (not run)"); status=1
  fi
else
  failed+=("web page build"); status=1
fi

if [ $status -ne 0 ]; then
  echo "== failed: ${failed[*]}"
else
  echo "== all passed"
fi
exit $status
