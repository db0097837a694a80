#!/usr/bin/env bash
# The portable Linux archives, end to end: built from this source tree for
# x86_64 and arm64 (scripts/build-linux-archive.sh, in the Debian 12 build
# root), then
#
#   the claim    the programs ask for no glibc newer than the one README.txt
#                names (objdump -T: every GLIBC_ version), for nothing of the
#                system's C++ runtime, for libgcc_s no more than GCC 7 had
#                (every glibc system has libgcc_s, of a newer GCC than that),
#                and for no shared library but glibc's and libgcc_s
#                (objdump -p)
#   elsewhere    unpacked into a Debian 13 of its architecture that holds
#                Debian's base files and the C library alone (no X, no sound
#                or C++ library), the capture,
#                started from another folder, gives the native capture's
#                frames and sound over the whole recorded mix
#                (tests/lib/whole_show.sh): x86_64 through chroot, arm64
#                under qemu-user with that root as its /
#   the window   in a Debian 13 with the usual desktop libraries, trilldax
#                (x86_64) under a private Xvfb and a private PulseAudio
#                server draws into its own shared-memory image and plays into
#                the server through the libraries it loads itself
#                (host/window/loaded_libraries.cpp; SDL's audio is kept to
#                its dummy driver, so the stream is the show's own); a key
#                ends the show, the farewell line, status 0. Then with
#                libpulse taken away: no stream, the same end.
#
# The Debian 13 roots are unpacked from Debian's packages alone
# (mmdebstrap, variant extract: no package script runs) into
# build/debian13/, once for each list of packages; each run unpacks a copy.
# Skipped with one line (status 77) where what it needs is missing: root
# (chroot), a mount namespace of its own (for /proc in the roots), the test
# tools and mmdebstrap and qemu-user (scripts/install-deps.sh --tests and
# --roots), the machine's Debian archives.
set -euo pipefail
source_dir=${TRILLDAX_SOURCE_DIR:?}
bin_dir=${TRILLDAX_BINARY_DIR:?}/bin
test_name="the archive test" root_needs="the archives are built in a Debian 12 root, through chroot"
source "$source_dir/tests/lib/root_test.sh"
for tool in mmdebstrap qemu-aarch64-static objdump Xvfb xdotool pulseaudio pactl; do
  command -v "$tool" >/dev/null || skip "needs $tool (scripts/install-deps.sh --tests --roots installs it)"
done
source "$source_dir/scripts/lib/debian-mirror.sh"
mapfile -t sources < <(debian_sources trixie 2>/dev/null)
[ ${#sources[@]} -gt 0 ] || skip "needs the machine's Debian archives (its apt configuration names none)"

source "$source_dir/tests/lib/harness.sh"
case_name=""
source "$source_dir/tests/lib/show_case.sh"
source "$source_dir/tests/lib/whole_show.sh"
cache=$source_dir/build/debian13
mkdir -p "$cache"
mounts=()
scratch=$work
on_exit() {
  local m
  work=$scratch  # the comparison in a root's /tmp borrows the name
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
  mounts=()
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$TRILLDAX_BINARY_DIR/CMakeCache.txt")
echo "== building the archives"
for arch in x86_64 arm64; do
  JOBS=${JOBS:-4} "$source_dir/scripts/build-linux-archive.sh" "$arch" >"$work/build-$arch.log" 2>&1 ||
    { tail -n 30 "$work/build-$arch.log" >&2; fail "the $arch archive could not be built"; }
done
unpack() { tar -C "$1" -xzf "$source_dir/build/trilldax-linux-$2-$version.tar.gz"; }

echo "== the claim"
for arch in x86_64 arm64; do
  name=trilldax-linux-$arch-$version
  mkdir "$work/claim"
  unpack "$work/claim" "$arch"
  floor=$(sed -n 's/.*(glibc) \([0-9.]*\) or later.*/\1/p' "$work/claim/$name/README.txt")
  [ -n "$floor" ] || fail "$arch: README.txt names no glibc"
  for program in trilldax trilldax-capture; do
    file=$work/claim/$name/$program
    symbols=$(objdump -T "$file")
    newest() { grep -o "($1_[0-9.]*)" <<<"$symbols" | tr -d '()' | sed "s/$1_//" | sort -uV | tail -n 1; }
    at_most() { [ "$(printf '%s\n' "$1" "$2" | sort -V | tail -n 1)" = "$2" ]; }
    glibc=$(newest GLIBC)
    at_most "$glibc" "$floor" || fail "$arch: $program asks for GLIBC_$glibc, README.txt says glibc $floor is enough"
    ! grep -q -e '(GLIBCXX_' -e '(CXXABI_' <<<"$symbols" || fail "$arch: $program asks for the system's C++ runtime"
    gcc=$(newest GCC)
    [ -z "$gcc" ] || at_most "$gcc" 7.0.0 || fail "$arch: $program asks libgcc_s for GCC_$gcc, newer than GCC 7's"
    needed=$(objdump -p "$file" | awk '$1 == "NEEDED" { print $2 }' |
      grep -v -x -e 'libc\.so\.6' -e 'libm\.so\.6' -e 'libgcc_s\.so\.1' -e 'ld-linux.*\.so\.[0-9]' || true)
    [ -z "$needed" ] || fail "$arch: $program needs $(echo $needed)"
    echo "ok: $arch: $program needs glibc $glibc (README.txt: $floor or later), libgcc_s of GCC $gcc, nothing else"
  done
  rm -rf "$work/claim"
done

# A Debian 13 of an architecture with the packages given (and what they
# need), made once; a copy of it for this run in $work/NAME, with /proc and
# an archive unpacked in /opt.
debian13() {  # ARCH NAME PACKAGE...
  local arch=$1 name=$2; shift 2
  local base=$cache/$name-$(echo "$arch $*" | sha256sum | cut -c1-12).tar
  exec {lock}>"$cache/$name.lock"
  flock "$lock"
  if [ ! -s "$base" ]; then
    rm -rf "$cache/$name.part"
    mmdebstrap --mode=chrootless --variant=extract --architectures="$arch" --include="$(IFS=,; echo "$*")" \
      trixie "$cache/$name.part" "${sources[@]}" >"$cache/$name.log" 2>&1 ||
      skip "could not make a Debian 13 from the machine's archives ($(tail -n 1 "$cache/$name.log"))"
    tar -C "$cache/$name.part" -cf "$base.part" . && mv "$base.part" "$base"
    rm -rf "$cache/$name.part"
  fi
  exec {lock}>&-
  mkdir "$work/$name"
  tar -C "$work/$name" -xf "$base"
  mkdir -p "$work/$name/opt" "$work/$name/tmp" "$work/$name/proc"
  mount -t proc proc "$work/$name/proc"
  mounts+=("$work/$name/proc")
  unpack "$work/$name/opt" "${arch/amd64/x86_64}"
}

echo "== the capture in a Debian 13 without X or sound"
debian13 amd64 bare-amd64 base-files libc6
debian13 arm64 bare-arm64 base-files libc6
for name in bare-amd64 bare-arm64; do
  if ls "$work/$name"/usr/lib/*-linux-gnu/ | grep -q -e '^libX' -e '^libpulse' -e '^libasound' -e '^libstdc++'; then
    fail "the clean Debian 13 has X, sound or C++ libraries"
  fi
done
native() { (cd "$bin_dir" && ./trilldax-capture "$@"); }
# The x86_64 archive's capture in the root, from its /; its outputs under
# the root's /tmp.
bare=$work/bare-amd64
x86_64_in_debian13() { chroot "$bare" "/opt/trilldax-linux-x86_64-$version/trilldax-capture" "${@//"$bare"/}"; }
arm64_in_debian13() {
  (cd "$work" && qemu-aarch64-static -L "$work/bare-arm64" \
    "$work/bare-arm64/opt/trilldax-linux-arm64-$version/trilldax-capture" "$@")
}
work=$bare/tmp
whole_show_compare native x86_64_in_debian13 "the x86_64 archive in Debian 13"
work=$scratch
whole_show_compare native arm64_in_debian13 "the arm64 archive in Debian 13"

echo "== the window in a Debian 13 with the desktop's libraries"
desktop=$work/desktop-amd64
debian13 amd64 desktop-amd64 base-files libc6 libx11-6 libxext6 libxcursor1 libxi6 libxrandr2 libxss1 libxkbcommon0 \
  libwayland-client0 libpulse0 libasound2t64
xvfb_start
# The server's socket in the root's /tmp, where the show looks for it.
saved_tmpdir=${TMPDIR:-}
export TMPDIR=$desktop/tmp
pulse_start || fail "the PulseAudio server did not start"
if [ -n "$saved_tmpdir" ]; then TMPDIR=$saved_tmpdir; else unset TMPDIR; fi
lib=$desktop/usr/lib/x86_64-linux-gnu
window_case() {  # NAME PICTURE STREAM: the picture's name, whether a stream plays
  case_name=$1
  env -i DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR#"$desktop"}" HOME=/tmp SDL_AUDIODRIVER=dummy \
    TRILLDAX_PICTURE=auto "$(command -v chroot)" "$desktop" "/opt/trilldax-linux-x86_64-$version/trilldax" \
    >"$work/stdout" 2>"$work/stderr" &
  pid=$!
  local streams="" tries
  for tries in $(seq 100); do
    streams=$(pactl list sink-inputs 2>/dev/null | grep -c 'application.name = "Trilldax"' || true)
    [ "$streams" -gt 0 ] && break
    [ "$3" = no ] && [ "$tries" -ge 30 ] && break
    sleep 0.1
  done
  end_by_key 30
  [ "$END_STATUS" -eq 0 ] || fail "trilldax ended with status $END_STATUS"
  [ "$(tail -n 1 "$work/stdout")" = "Trilldax, trilldax, trilldax! Oi, oi, oi!" ] || fail "no farewell line"
  [[ "$(cat "$work/stderr")" == "trilldax: picture by $2 ("*")" ]] || fail "not drawn by $2, or more on stderr"
  if [ "$3" = yes ]; then
    [ "$streams" -gt 0 ] || fail "no stream of the show's on the PulseAudio server"
  else
    [ "$streams" -eq 0 ] || fail "a stream on the PulseAudio server, which the show cannot reach"
  fi
  echo "ok: $1"
}
window_case "the x86_64 archive's window and sound in Debian 13, by the libraries it loads" \
  "the host's scaler into its own shared-memory image" yes
rm -f "$lib"/libpulse.so.0*
window_case "the same without libpulse: silent" "the host's scaler into its own shared-memory image" no
