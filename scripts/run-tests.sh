#!/usr/bin/env bash
# Builds everything twice, with warnings as errors and with AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs every test in both builds; then
# runs the Windows build's tests under Wine; then tests the web page in a
# real browser; then the arm64 build's tests under qemu-user. The Windows
# build, the page's build and the arm64 build with its tests need nothing of
# the native ones: they run beside them from the start, their output kept in
# build/logs/ and shown when they are waited for. A failure of one part does
# not hide the results of the others: every part runs, and the status is 1
# when any failed. Each part's line says when it began.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --tests
jobs=$(nproc)

build() {
  local dir=$1; shift
  cmake -S "$root" -B "$root/build/$dir" -G Ninja -DTRILLDAX_WERROR=ON "$@" >/dev/null &&
    cmake --build "$root/build/$dir" -j "$jobs"
}

# The time since the start, for the parts' lines.
since() { printf '%dm%02ds' $((SECONDS / 60)) $((SECONDS % 60)); }

# The builds beside the native ones; each one's status is taken when it is
# waited for.
logs=$root/build/logs
mkdir -p "$logs"
# Each in a process group of its own, so that a stopped run stops them and
# everything they started, and nothing else. What they install was installed
# above (--tests holds it all), so they never ask for a password.
setsid "$root/scripts/build-windows.sh" >"$logs/windows-build.log" 2>&1 </dev/null &
windows_build=$!
setsid "$root/scripts/build-web.sh" >"$logs/web-build.log" 2>&1 </dev/null &
web_build=$!
# The arm64 build and its tests under qemu-user, in the Debian 12 build root,
# which needs root (chroot).
arm64_build=""
if [ "$(id -u)" -eq 0 ]; then
  setsid "$root/scripts/build-arm64.sh" --test >"$logs/arm64.log" 2>&1 </dev/null &
  arm64_build=$!
fi
stop_builds() { kill -TERM -- "-$windows_build" "-$web_build" ${arm64_build:+"-$arm64_build"} 2>/dev/null || true; }
trap 'trap - INT TERM; stop_builds; exit 130' INT
trap 'trap - INT TERM; stop_builds; exit 143' TERM
# Shows a build's log and takes its status.
finish() {
  local pid=$1 log=$2 rc=0
  wait "$pid" || rc=$?
  cat "$log"
  return $rc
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
  echo "== tests: $dir build (at $(since))"
  ctest --test-dir "$root/build/$dir" --output-on-failure -j "$jobs" || { failed+=("$dir tests"); status=1; }
done

# The Windows build (its libraries are built once, then kept) and its tests
# under Wine.
echo "== Windows: build (at $(since))"
if finish $windows_build "$logs/windows-build.log"; then
  echo "== tests: Windows, under Wine (at $(since))"
  "$root/scripts/build-windows.sh" --test || { failed+=("Windows tests"); status=1; }
else
  failed+=("Windows build"); status=1
fi

# The web page in Debian's chromium, headless, against the native show of the
# same tree (the checked build's). Debian's python3 runs it: python3-websocket
# is Debian's.
echo "== web page: build (at $(since))"
if finish $web_build "$logs/web-build.log"; then
  # Its own build's tests, under Node.
  echo "== tests: web page's build, under Node (at $(since))"
  ctest --test-dir "$root/build/web-build" --output-on-failure -j "$jobs" || { failed+=("web build tests"); status=1; }
  if [ -x "$root/build/checked/bin/trilldax-capture" ]; then
    echo "== tests: web page (at $(since))"
    /usr/bin/python3 "$root/tests/host/web/test_web.py" "$root/build/web" "$root/build/checked/bin" ||
      { failed+=("web page tests"); status=1; }
  else
    echo "== tests: web page: not run, the checked build has no trilldax-capture to compare with"
    failed+=("web page tests (not run)"); status=1
  fi
else
  failed+=("web page build"); status=1
fi

# arm64, built and tested beside the others from the start.
echo "== tests: arm64, under qemu-user (at $(since))"
if [ -n "$arm64_build" ]; then
  finish $arm64_build "$logs/arm64.log" || { failed+=("arm64 tests"); status=1; }
else
  echo "SKIP: the arm64 tests need root (they build in a Debian 12 root, through chroot)"
fi

if [ $status -ne 0 ]; then
  echo "== failed ($(since)): ${failed[*]}"
else
  echo "== all passed ($(since))"
fi
exit $status
