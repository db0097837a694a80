# Wine for one Windows test: a prefix and a Wine server of its own, so that
# tests run side by side, each with its own X server, and end every Wine
# process they started. Source this file, then:
#
#   wine_start         makes the prefix in a new folder (hard links to the
#                      build's prefix, whose files Wine only reads, and copies
#                      of its registry, which Wine writes), starts its server
#                      and Wine's background programs with their output away
#                      from the test's, and sets
#                        WINE_RUN   the command that runs a Windows program:
#                                   "${WINE_RUN[@]}" prog.exe ARGS...
#                        WINEPREFIX exported
#   wine_stop          ends the server and every process of the prefix
#                      (wineserver -k), and removes the prefix
#
# Wine's own notes are off (WINEDEBUG=-all), and so is its ALSA driver: on a
# machine without a sound card it prints "cannot find card" on stderr, which
# no Windows machine does; Wine's PulseAudio driver stays.
# TRILLDAX_WINE (the wine64 loader) and TRILLDAX_WINE_PREFIX (the build's
# prefix) come from tests/windows/CMakeLists.txt.

WINE_DIR=""

wine_start() {
  WINE_DIR=$(mktemp -d)
  export WINEPREFIX=$WINE_DIR/prefix
  cp -al "${TRILLDAX_WINE_PREFIX:?}" "$WINEPREFIX"
  local reg
  for reg in "$WINEPREFIX"/*.reg; do
    cp --remove-destination "${TRILLDAX_WINE_PREFIX}/$(basename "$reg")" "$reg"
  done
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv=d"
  # Debian's Wine has no preloader: without address randomisation it always
  # finds its fixed addresses free (cmake/mingw-w64-x86_64.cmake).
  WINE_RUN=(setarch -R "${TRILLDAX_WINE:?}")
  setarch -R wineserver --persistent </dev/null >/dev/null 2>&1 || true
  "${WINE_RUN[@]}" cmd /c exit </dev/null >/dev/null 2>&1
}

wine_stop() {
  if [ -n "$WINE_DIR" ]; then
    setarch -R wineserver --kill </dev/null >/dev/null 2>&1 || true
    setarch -R wineserver --wait </dev/null >/dev/null 2>&1 || true
    rm -rf "$WINE_DIR"
    WINE_DIR=""
  fi
}
