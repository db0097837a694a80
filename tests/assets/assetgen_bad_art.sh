#!/usr/bin/env bash
# trilldax-assetgen writes the tables from good glyph art, and for malformed
# art exits non-zero, says what is wrong and leaves no output behind.
set -u
gen="$TRILLDAX_BINARY_DIR/assets/trilldax-assetgen"
art="$TRILLDAX_SOURCE_DIR/assets/glyphs.txt"
source "$TRILLDAX_SOURCE_DIR/tests/lib/harness.sh"
keep_going=1

"$gen" "$art" "$work/good.cpp" || fail "good art rejected"
for name in flag_textures logo font_sheet scroll_text; do
  grep -q "^const .* $name\[" "$work/good.cpp" || fail "$name not defined"
done

# Each case writes a broken copy of the art to bad.txt.
break_art() {
  case "$1" in
    "short row") sed '/^glyph A$/{n;s/^.//}' "$art" ;;
    "missing glyph") sed '/^glyph Q$/,+16d' "$art" ;;
    "glyph twice") cat "$art"; sed -n '/^glyph A$/,+16p' "$art" ;;
    "no cell") sed 's/^glyph !$/glyph ?/' "$art" ;;
    "stray ink") sed '/^glyph B$/{n;n;s/#/x/}' "$art" ;;
    "ends early") sed '/^figures$/,$d' "$art"; echo figures; printf '%064d\n' 0 0 | tr 0 . ;;
  esac
}
# name | words the message must hold
cases=(
  "short row|glyph A: row 0"
  "missing glyph|glyph 'Q' missing"
  "glyph twice|glyph 'A' given twice"
  "no cell|no cell for glyph '?'"
  "stray ink|glyph B: row 1"
  "ends early|figures: the art ends early"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name words <<<"$c"
  break_art "$name" >"$work/bad.txt"
  rm -f "$work/bad.cpp"
  msg=$("$gen" "$work/bad.txt" "$work/bad.cpp" 2>&1)
  status=$?
  if [ "$status" -eq 0 ]; then fail "$name: accepted"; fi
  if [ -e "$work/bad.cpp" ] || [ -e "$work/bad.cpp.part" ]; then fail "$name: output written"; fi
  case "$msg" in *"$words"*) ;; *) fail "$name: message '$msg' lacks '$words'" ;; esac
done
[ "$failures" -eq 0 ]
