#!/usr/bin/env bash
# The Windows generators against the native ones, from the same sources:
# tables.cpp and zozoro.mod byte for byte, as the Windows build wrote them and
# once more over files already there.
#
#   generators.sh ASSETGEN.exe MODWRITER.exe EMULATOR...
#
# The native generators are those of the native reference (native.sh, the
# fixture windows_native), built from the same tree in <build>/native.
set -u
assetgen=$1 modwriter=$2
shift 2
emulator=("$@")
src=$TRILLDAX_SOURCE_DIR
bin=$TRILLDAX_BINARY_DIR
native="$bin/native"
source "$src/tests/lib/harness.sh"
keep_going=1

same() {
  local what=$1 want=$2 got=$3
  if cmp "$want" "$got"; then
    echo "ok: $what"
  else
    fail "$what differs from the native one (${want#"$bin"/} and ${got#"$bin"/})"
  fi
}
same "tables.cpp of the Windows build" "$native/assets/tables.cpp" "$bin/assets/tables.cpp"
same "zozoro.mod of the Windows build" "$native/bin/zozoro.mod" "$bin/bin/zozoro.mod"

# Over files that are there already: Windows refuses a plain rename onto one.
echo "the build before" > "$work/tables.cpp"
echo "the build before" > "$work/zozoro.mod"
if ! "${emulator[@]}" "$assetgen" "$src/assets/glyphs.txt" "$work/tables.cpp"; then
  fail "trilldax-assetgen.exe failed over an existing tables.cpp"
fi
if ! "${emulator[@]}" "$modwriter" "$src/music/zozoro.score" "$work/zozoro.mod"; then
  fail "trilldax-modwriter.exe failed over an existing zozoro.mod"
fi
same "tables.cpp written again" "$native/assets/tables.cpp" "$work/tables.cpp"
same "zozoro.mod written again" "$native/bin/zozoro.mod" "$work/zozoro.mod"
if ls "$work"/*.part >/dev/null 2>&1; then
  fail "a .part file was left behind: $(ls "$work"/*.part)"
fi
[ "$failures" -eq 0 ]
