#!/usr/bin/env bash
# libmikmod, the one release that every build of the show links, whatever
# the machine's own: Debian 12's source package at its pinned revision, with
# Debian's patches (scripts/lib/debian-source.sh), then ours, the patches in
# third_party/libmikmod/ in the order of their names. Built once per target
# into build/mikmod/, then kept.
#
#   scripts/build-mikmod.sh source [--web]
#       prints the folder of the patched source. --web: the page's, with
#       third_party/libmikmod/web/*.patch applied after the others (the page
#       compiles the library itself: host/web/mikmod.cmake).
#   scripts/build-mikmod.sh build [--toolchain FILE] [--cc COMPILER] [-DVAR=VALUE...]
#       builds the static library for a target and prints its prefix:
#       lib/libmikmod.a, include/mikmod.h, and share/doc/libmikmod/ with its
#       licence (COPYING.LESSER) and Debian's account of its authors and
#       licences (copyright). The target is that of the CMake toolchain file
#       (as a cross build is configured with), else of the C compiler (cc by
#       default); -D arguments go to its configuration as they are.
#
# CMake runs the second form when it configures a build (cmake/mikmod.cmake),
# with the build's own compiler and toolchain file.
#
# Every folder under build/mikmod/ is named by a stamp of what made it: the
# source's by the Debian version and our patches, a target's by the source's
# stamp, the recipe below, the compiler's identity and the toolchain file.
# So a changed patch, revision, recipe or compiler makes a new one, and the
# builds that name it are linked anew; an older one is left as it was, for
# the builds that still name it. Runs that go on side by side take turns (a
# lock).
set -euo pipefail
shopt -s inherit_errexit  # a step that fails inside $(...) ends the script too
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/debian-source.sh"
cache=$root/build/mikmod
patches=$root/third_party/libmikmod

usage() {
  echo "usage: scripts/build-mikmod.sh source [--web] | build [--toolchain FILE] [--cc COMPILER] [-DVAR=VALUE...]" >&2
  exit 2
}

source "$root/scripts/lib/step.sh"

# The patches of a source: every build's, then the page's for --web.
patch_list() {
  local web=$1 f
  for f in "$patches"/*.patch; do [ -f "$f" ] && echo "$f"; done
  if [ "$web" = 1 ]; then
    for f in "$patches"/web/*.patch; do [ -f "$f" ] && echo "$f"; done
  fi
  return 0
}

# The patched source, made once: prints its folder.
patched_source() {
  local web=$1 debian stamp tree list f
  debian=$(debian_source_fetch "$cache/debian" libmikmod)
  list=$(patch_list "$web")
  stamp=$( {
    cat "$debian/.trilldax-source"
    while read -r f; do
      if [ -n "$f" ]; then echo "${f#"$patches"/}"; cat "$f"; fi
    done <<<"$list"
  } | sha256sum | cut -c1-16)
  tree=$cache/source-$stamp
  if [ ! -f "$tree/.trilldax-patched" ]; then
    rm -rf "$tree" "$tree.part"
    cp -a "$debian" "$tree.part"
    while read -r f; do
      [ -n "$f" ] || continue
      echo "Applying ${f#"$root"/} to libmikmod" >&2
      step "$tree.part.log" patch -p1 --batch --forward --no-backup-if-mismatch -d "$tree.part" -i "$f" || {
        rm -rf "$tree.part"
        return 1
      }
    done <<<"$list"
    rm -f "$tree.part.log"
    touch "$tree.part/.trilldax-patched"
    mv "$tree.part" "$tree"
  fi
  echo "$tree"
}

# The recipe: libmikmod's own CMake build of its static library, with the
# build's compiler or toolchain file. Only what the show uses of it is
# needed: the player, the loaders and the software mixer; the show brings
# its own sound outputs and registers only the library's silent one, so no
# sound driver is built (and none of the system's sound libraries is
# linked), nor the disk writers, the documentation or the shared library.
# The C flags of the environment are not read: the stamp says what built it.
# Paths under the repository are written into the objects relative to it, so
# that a build in another folder makes the same programs; the flag reaches
# the compiler through ninja's shell, so the folder's name is quoted for it.
build_library() {
  local tree=$1 work=$2 prefix=$3 log=$2.log quoted_root
  printf -v quoted_root '%q' "$root"
  local -a options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="-ffile-prefix-map=$quoted_root/="
    -DENABLE_DOC=OFF -DENABLE_STATIC=ON -DENABLE_SIMD=OFF -DENABLE_DL=OFF -DENABLE_RPATH=OFF
    -DENABLE_ALSA=OFF -DENABLE_OSS=OFF -DENABLE_ESD=OFF -DENABLE_PULSE=OFF -DENABLE_NAS=OFF -DENABLE_AF=OFF
    -DENABLE_SNDIO=OFF -DENABLE_SUNAUDIO=OFF -DENABLE_AIX=OFF -DENABLE_HPUX=OFF -DENABLE_DSOUND=OFF
    -DENABLE_MMSOUND=OFF -DENABLE_XAUDIO2=OFF -DENABLE_COREAUDIO=OFF -DENABLE_OPENAL=OFF -DENABLE_SDL=OFF
    -DENABLE_STDOUT=OFF -DENABLE_PIPE=OFF -DENABLE_AIFF=OFF -DENABLE_WAV=OFF -DENABLE_RAW=OFF)
  rm -rf "$work" "$log"
  step "$log" env -u CFLAGS -u CPPFLAGS -u LDFLAGS cmake -S "$tree" -B "$work" "${options[@]}" "${target_args[@]}"
  step "$log" cmake --build "$work" --target mikmod-static
  mkdir -p "$prefix/lib" "$prefix/include" "$prefix/share/doc/libmikmod"
  cp "$work/libmikmod.a" "$prefix/lib/"
  cp "$tree/include/mikmod.h" "$prefix/include/"
  cp "$tree/COPYING.LESSER" "$tree/debian/copyright" "$prefix/share/doc/libmikmod/"
  cat "$tree/.trilldax-source" >"$prefix/share/doc/libmikmod/version"
  rm -rf "$work" "$log"
}

mkdir -p "$cache"
exec 8>"$cache/.lock"
flock 8

case "${1:-}" in
  source)
    web=0
    case "${2:-}" in
      "") ;;
      --web) web=1 ;;
      *) usage ;;
    esac
    patched_source "$web" || exit 1
    ;;
  build)
    shift
    toolchain="" cc=cc
    target_args=()
    while [ $# -gt 0 ]; do
      case "$1" in
        --toolchain) toolchain=${2:?}; shift 2 ;;
        --cc) cc=${2:?}; shift 2 ;;
        -D*) target_args+=("$1"); shift ;;
        *) usage ;;
      esac
    done
    if [ -n "$toolchain" ]; then
      toolchain=$(readlink -f "$toolchain")
      target_args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
    else
      target_args+=(-DCMAKE_C_COMPILER="$cc")
    fi
    target=$("$cc" -dumpmachine) || { echo "build-mikmod: $cc does not say its target" >&2; exit 1; }
    tree=$(patched_source 0) || exit 1
    stamp=$( { echo "$tree"; declare -f build_library; "$cc" --version | head -n 1; echo "$target"
      printf '%s\n' "${target_args[@]//"$root"/}"; [ -z "$toolchain" ] || cat "$toolchain"; } |
      sed "s|$root/||g" | sha256sum | cut -c1-16)
    prefix=$cache/$target-$stamp
    if [ ! -f "$prefix/.trilldax-built" ]; then
      echo "Building libmikmod for $target into ${prefix#"$root"/}" >&2
      rm -rf "$prefix"
      build_library "$tree" "$prefix.build" "$prefix"
      touch "$prefix/.trilldax-built"
    fi
    echo "$prefix"
    ;;
  *) usage ;;
esac
