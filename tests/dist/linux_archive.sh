#!/usr/bin/env bash
# The portable Linux archives, end to end: built from this source tree for
# x86_64 and arm64 (scripts/build-linux-archive.sh, in the Debian 12 build
# root), then
#
#   the claim    the programs need no glibc newer than the one README.txt
#                names (objdump -T: every GLIBC_ version they ask for), no
#                C++ runtime or libgcc of the system (they carry their own),
#                and no shared library but the C library's and, for trilldax,
#                those README.txt names (objdump -p)
#   elsewhere    unpacked into a clean Debian 13 of its architecture that has
#                the C library and nothing else (no X, no sound library), the
#                capture, started from another folder, gives the native
#                capture's frames and sound over the whole recorded mix
#                (tests/lib/whole_show.sh): x86_64 through chroot, arm64
#                under qemu-user with that root
#   the window   in a Debian 13 with the usual desktop libraries besides,
#                trilldax (x86_64) under a private Xvfb: the window appears,
#                a key ends the show, the farewell line, status 0
#
# The Debian 13 roots are unpacked from Debian's packages alone
# (mmdebstrap, variant extract: no package script runs) into build/debian13/
# once. Skipped with one line (status 77) where what it needs is missing:
# root (chroot), mmdebstrap and qemu-user (scripts/install-deps.sh --roots),
# the machine's Debian archives.
set -euo pipefail
source_dir=${TRILLDAX_SOURCE_DIR:?}
bin_dir=${TRILLDAX_BINARY_DIR:?}/bin
skip() {
  echo "SKIP: the archive test $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root (the archives are built in a Debian 12 root, through chroot)"
chroot / true 2>/dev/null || skip "needs chroot, which this system refuses"
for tool in mmdebstrap qemu-aarch64-static Xvfb xdotool objdump; do
  command -v "$tool" >/dev/null || skip "needs $tool (scripts/install-deps.sh --tests installs it)"
done
source "$source_dir/scripts/lib/debian-mirror.sh"
mapfile -t sources < <(debian_sources trixie 2>/dev/null)
[ ${#sources[@]} -gt 0 ] || skip "needs the machine's Debian archives (its apt configuration names none)"
source "$source_dir/tests/lib/xvfb.sh"

cache=$source_dir/build/debian13
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9  # one run at a time per source tree
work=$(mktemp -d -p "$cache")
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$TRILLDAX_BINARY_DIR/CMakeCache.txt")
echo "== building the archives"
for arch in x86_64 arm64; do
  JOBS=${JOBS:-4} "$source_dir/scripts/build-linux-archive.sh" "$arch" || fail "the $arch archive could not be built"
done

# A Debian 13 of an architecture with the packages given (and what they
# need), made once; a new copy of it for this run, with an archive unpacked
# in /opt. Prints the copy's folder.
debian13() {  # ARCH NAME PACKAGE...
  local arch=$1 name=$2; shift 2
  local base=$cache/$name-$(echo "$arch $*" | sha256sum | cut -c1-12).tar
  if [ ! -s "$base" ]; then
    rm -rf "$cache/$name.part"
    mmdebstrap --mode=chrootless --variant=extract --architectures="$arch" --include="$(IFS=,; echo "$*")" \
      trixie "$cache/$name.part" "${sources[@]}" >"$cache/$name.log" 2>&1 ||
      skip "could not make a Debian 13 from the machine's archives ($(tail -n 1 "$cache/$name.log"))"
    tar -C "$cache/$name.part" -cf "$base.part" . && mv "$base.part" "$base"
    rm -rf "$cache/$name.part"
  fi
  mkdir "$work/$name"
  tar -C "$work/$name" -xf "$base"
  mkdir -p "$work/$name/opt" "$work/$name/tmp"
  echo "$work/$name"
}

# The glibc that README.txt names, and the libraries.
unpack() { tar -C "$1" -xzf "$source_dir/build/trilldax-linux-$2-$version.tar.gz"; }
for arch in x86_64 arm64; do
  name=trilldax-linux-$arch-$version
  mkdir -p "$work/claim"
  unpack "$work/claim" "$arch"
  readme=$work/claim/$name/README.txt
  floor=$(sed -n 's/.*(glibc) \([0-9.]*\) or later.*/\1/p' "$readme")
  [ -n "$floor" ] || fail "$arch: README.txt names no glibc"
  named=$(grep -o 'lib[A-Za-z0-9]*\.so\.[0-9]*' "$readme" | sort -u)
  for program in trilldax trilldax-capture; do
    file=$work/claim/$name/$program
    newest=$(objdump -T "$file" | grep -o '(GLIBC_[0-9.]*)' | tr -d '()' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
    [ "$(printf '%s\n' "$newest" "$floor" | sort -V | tail -n 1)" = "$floor" ] ||
      fail "$arch: $program asks for GLIBC_$newest, README.txt says glibc $floor is enough"
    if objdump -T "$file" | grep -q -e '(GLIBCXX_' -e '(CXXABI_' -e '(GCC_'; then
      fail "$arch: $program asks for the system's C++ runtime or libgcc"
    fi
    needed=$(objdump -p "$file" | awk '$1 == "NEEDED" { print $2 }' | grep -v -e '^libc\.so\.6$' -e '^libm\.so\.6$' -e '^ld-linux' || true)
    [ "$program" = trilldax-capture ] && [ -n "$needed" ] && fail "$arch: trilldax-capture needs $needed"
    for lib in $needed; do
      grep -qx "$lib" <<<"$named" || fail "$arch: $program needs $lib, which README.txt does not name"
    done
    echo "ok: $arch: $program needs glibc $newest (README.txt: $floor or later)${needed:+ and $(echo $needed)}"
  done
  rm -rf "$work/claim"
done

# The capture in a Debian 13 without X or sound, against the native one.
native() { (cd "$bin_dir" && ./trilldax-capture "$@"); }
source "$source_dir/tests/lib/whole_show.sh"
bare=$(debian13 amd64 bare-amd64 libc6)
bare_arm64=$(debian13 arm64 bare-arm64 libc6)
for root13 in "$bare" "$bare_arm64"; do
  if ls "$root13"/usr/lib/*-linux-gnu/ | grep -q -e '^libX11' -e '^libpulse' -e '^libasound'; then
    fail "the clean Debian 13 has X or sound libraries"
  fi
done
unpack "$bare/opt" x86_64
unpack "$bare_arm64/opt" arm64
# Its outputs under $work/bare/tmp, which it sees as /tmp; its current
# folder the root's /.
x86_64_in_debian13() { chroot "$bare" "/opt/trilldax-linux-x86_64-$version/trilldax-capture" "${@//"$bare"/}"; }
arm64_in_debian13() {
  (cd "$work" && qemu-aarch64-static -L "$bare_arm64" \
    "$bare_arm64/opt/trilldax-linux-arm64-$version/trilldax-capture" "$@")
}
saved_work=$work
work=$bare/tmp
whole_show_compare native x86_64_in_debian13 "the x86_64 archive in Debian 13"
work=$saved_work
whole_show_compare native arm64_in_debian13 "the arm64 archive in Debian 13"

# The window, in a Debian 13 with the desktop's libraries.
desktop=$(debian13 amd64 desktop-amd64 libc6 libx11-6 libxext6 libxcursor1 libxi6 libxrandr2 libxss1 \
  libpulse0 libasound2t64)
unpack "$desktop/opt" x86_64
xvfb_start
chroot "$desktop" /usr/bin/env -i DISPLAY="$DISPLAY" "/opt/trilldax-linux-x86_64-$version/trilldax" \
  >"$work/stdout" 2>"$work/stderr" &
pid=$!
window=$(timeout 30 xdotool search --sync --pid "$pid" | head -n 1) || true
[ -n "$window" ] || { cat "$work/stdout" "$work/stderr" >&2; fail "no window appeared"; }
xdotool key --window "$window" space 2>/dev/null || true
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || { cat "$work/stderr" >&2; fail "trilldax ended with status $status"; }
[ "$(tail -n 1 "$work/stdout")" = "Trilldax, trilldax, trilldax! Oi, oi, oi!" ] || fail "no farewell line"
echo "ok: the x86_64 archive's window in a Debian 13 with the desktop's libraries, ended by a key"
