#!/usr/bin/env bash
# The native reference the Windows tests compare with: the generators,
# trilldax-capture and the X client that plays a window manager's close
# button (tests/lib/wm_delete.c), built from the same tree for Linux in
# <build>/native (kept, so that a later run builds only what changed).
#
#   native.sh    run by ctest once, before the tests that need it
set -u
src=${TRILLDAX_SOURCE_DIR:?}
native=${TRILLDAX_BINARY_DIR:?}/native
log=$native/build.log
source "$src/tests/lib/harness.sh"
mkdir -p "$native"
if cmake -S "$src" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRILLDAX_BENCH=OFF >"$log" 2>&1 &&
  cmake --build "$native" -j 4 --target trilldax_assets zozoro_mod trilldax-capture wm_delete >>"$log" 2>&1; then
  echo "ok: the native reference in ${native#"$TRILLDAX_BINARY_DIR"/}"
  exit 0
fi
cat "$log"
fail "the native reference could not be built"
