#!/usr/bin/env bash
# The page's libmikmod against the library without the page's own patches
# (third_party/libmikmod/web/): the same mix, sample for sample, of the
# probe's own modules (every ProTracker effect, the song's jumps) and of the
# modules named (zozoro.mod over 300 s).
#
#   mikmod_trim.sh PROBE_PAGE PROBE_FULL MODULE... -- EMULATOR...
set -u
page=$1 full=$2
shift 2
modules=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do modules+=("$1"); shift; done
shift
emulator=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for probe in page full; do
  exe=$page
  [ $probe = full ] && exe=$full
  if ! "${emulator[@]}" "$exe" "${modules[@]}" > "$work/$probe.txt"; then
    echo "FAIL: the $probe library's probe failed"
    exit 1
  fi
done
if ! diff -u "$work/full.txt" "$work/page.txt"; then
  echo "FAIL: the page's library mixes otherwise than the full one (above: - full, + page)"
  exit 1
fi
sed 's/^/ok: /' "$work/page.txt"
