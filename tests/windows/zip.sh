#!/usr/bin/env bash
# The zip that scripts/build-windows.sh packs, as a user unpacks it:
#   - it holds one folder with both programs, zozoro.mod, README.txt, the
#     licences and the show's source, nothing else; the programs are this
#     build's (without their debugging information), with no path of the
#     folder they were built in; the source is this tree's, which README.txt
#     names for relinking against another libmikmod;
#   - every entry has the one time the script gives them, no time of its own;
#   - the programs need no DLL but Windows' own, and trilldax.exe is a GUI
#     program (no console window of its own), trilldax-capture.exe a console
#     one;
#   - unpacked, and started from another folder, the programs find the music
#     beside themselves: trilldax-capture.exe captures the title with the
#     show's console lines, and both answer --version.
# Skipped (status 77) where there is no zip: a build made without the script.
set -euo pipefail
source_dir=${TRILLDAX_SOURCE_DIR:?}
bin_dir=${TRILLDAX_BINARY_DIR:?}/bin
zip=${TRILLDAX_ZIP:?}
source "$source_dir/tests/windows/wine.sh"

[ -f "$zip" ] || { echo "skipped: no ${zip##*/} (scripts/build-windows.sh packs it)"; exit 77; }
source "$source_dir/tests/lib/harness.sh"

name=$(basename "$zip" .zip)
(cd "$work" && cmake -E tar xf "$zip") || fail "the zip does not unpack"
listed=$(cd "$work" && find . -type f | sort | tr '\n' ' ')
want="./$name/README.txt ./$name/licences/SDL2.txt ./$name/licences/Trilldax.txt ./$name/licences/libmikmod.txt \
./$name/licences/libpng.txt ./$name/licences/mingw-w64.txt ./$name/licences/zlib.txt \
./$name/source/trilldax-${name#trilldax-windows-}.tar.gz ./$name/trilldax-capture.exe ./$name/trilldax.exe \
./$name/zozoro.mod "
[ "$listed" = "$want" ] || fail "the zip holds: $listed"
source_archive=$work/$name/source/trilldax-${name#trilldax-windows-}.tar.gz
diff <(tar -tzf "$source_archive" | sed 's|^[^/]*/||' | LC_ALL=C sort) <(git -C "$source_dir" ls-files | LC_ALL=C sort) >&2 ||
  fail "the source in the zip is not this tree's files"
tar -xzOf "$source_archive" "trilldax-${name#trilldax-windows-}/scripts/build-windows.sh" |
  cmp - "$source_dir/scripts/build-windows.sh" || fail "the source's build script is not this tree's"
# The same bytes for the same build: no entry carries a time of the machine
# that packed it (an access or change time in an extra field), only the one
# time the script gives every file.
stamps=$(python3 -c '
import sys, zipfile
for entry in zipfile.ZipFile(sys.argv[1]).infolist():
    if entry.extra or entry.date_time != (2026, 1, 1, 0, 0, 0):
        print(entry.filename, entry.date_time, entry.extra.hex())' "$zip")
[ -z "$stamps" ] || fail "entries with times of their own: $stamps"
unpacked=$work/$name
for program in trilldax trilldax-capture; do
  # Stripped again with the time stamp the zip's copy has.
  stamp=$(x86_64-w64-mingw32-objdump -p "$unpacked/$program.exe" | sed -n 's/^Time\/Date[[:space:]]*//p')
  SOURCE_DATE_EPOCH=$(date -u -d "$stamp UTC" +%s) x86_64-w64-mingw32-strip -o "$work/$program.exe" "$bin_dir/$program.exe"
  cmp -s "$work/$program.exe" "$unpacked/$program.exe" || fail "$program.exe is not this build's"
  dlls=$(x86_64-w64-mingw32-objdump -p "$unpacked/$program.exe" | sed -n 's/^\tDLL Name: //p' | tr 'a-z' 'A-Z' |
    sed 's/\.DLL$//' | grep -v -x -E 'KERNEL32|MSVCRT|ADVAPI32|GDI32|IMM32|OLE32|OLEAUT32|SETUPAPI|SHELL32|USER32|VERSION|WINMM' |
    tr '\n' ' ' || true)
  [ -z "$dlls" ] || fail "$program.exe needs DLLs that are not Windows' own: $dlls"
  # Built in another folder, the same bytes: no path of this one inside.
  if grep -q -a -F "$source_dir/" "$unpacked/$program.exe"; then
    fail "$program.exe holds paths of the folder it was built in: $(grep -a -o -F "$source_dir/" "$unpacked/$program.exe" |
      wc -l) of them"
  fi
done
cmp -s "$bin_dir/zozoro.mod" "$unpacked/zozoro.mod" || fail "zozoro.mod is not this build's"
subsystem() { x86_64-w64-mingw32-objdump -p "$1" | awk '/^Subsystem/ { print $2 }'; }
[ "$(subsystem "$unpacked/trilldax.exe")" = 00000002 ] || fail "trilldax.exe is not a GUI program"
[ "$(subsystem "$unpacked/trilldax-capture.exe")" = 00000003 ] || fail "trilldax-capture.exe is not a console program"
grep -q $'\r$' "$unpacked/README.txt" || fail "README.txt lacks Windows' line ends"
grep -q 'relink' "$unpacked/README.txt" || fail "README.txt does not say how to relink against another libmikmod"
grep -q "source/trilldax-${name#trilldax-windows-}\.tar\.gz is the show's source" "$unpacked/README.txt" ||
  fail "README.txt does not say where the source for relinking is"
grep -q '@[A-Z]*@' "$unpacked/README.txt" && fail "README.txt has a field not filled in"
grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$unpacked/licences/libmikmod.txt" || fail "no LGPL text for libmikmod"

wine_start
mkdir "$work/elsewhere"
cd "$work/elsewhere"
"${WINE_RUN[@]}" "$unpacked/trilldax-capture.exe" --frames 401 --wav title.wav >"$work/stdout" 2>"$work/stderr" ||
  fail "the unpacked trilldax-capture.exe failed: $(cat "$work/stderr")"
sed -E 's/0x[1-9a-f][0-9a-f]*/ADDRESS/' "$work/stdout" | cmp - "$source_dir/tests/lib/show_console.txt" >&2 ||
  fail "the console lines of the unpacked capture are not the show's"
[ -s title.wav ] || fail "no title.wav"
version=$("${WINE_RUN[@]}" "$unpacked/trilldax.exe" --version) || fail "trilldax.exe --version failed"
[ "$version" = "trilldax ${name#trilldax-windows-}" ] || fail "trilldax.exe --version says '$version'"
version=$("${WINE_RUN[@]}" "$unpacked/trilldax-capture.exe" --version) || fail "trilldax-capture.exe --version failed"
[ "$version" = "trilldax-capture ${name#trilldax-windows-}" ] || fail "trilldax-capture.exe --version says '$version'"
echo "ok: $name.zip unpacks, holds what it should, and its programs run from another folder"
