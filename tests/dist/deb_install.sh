#!/usr/bin/env bash
# The Debian package, end to end: built from this source tree
# (scripts/make-package.sh), checked with lintian and desktop-file-validate,
# installed with `apt-get install ./trilldax_*.deb` into a clean Debian of
# the machine's own suite (the one whose libraries the package was built
# against: Debian 12's bookworm, Debian 13's trixie)
# (debootstrap, minbase, plus man-db and a user), and there, started as that
# user from their home folder, which holds no module:
#
#   trilldax --help     status 0, the options listed
#   man trilldax        the manual page
#   trilldax            under a private Xvfb on this machine: the window
#                       appears, a key ends the show after the title, the four
#                       start-up lines and the farewell line, nothing on
#                       stderr, status 0 (the module came from the installed
#                       data folder, the only place that has one)
#
# What it needs from the machine: root (debootstrap, chroot, mounts), a mount
# namespace of its own (unshare), the test tools (scripts/install-deps.sh
# --tests), and the Debian mirror of the machine's own apt configuration
# (scripts/lib/debian-mirror.sh), reachable. Where any of these is missing (a
# container without the right to mount, a chroot whose root is no mount
# point, a machine off the network) it is skipped with one line saying which
# (status 77); it fails only when the package itself is wrong: it does not
# build, lintian or desktop-file-validate object, apt cannot resolve its
# dependencies or install it, or the installed show misbehaves.
#
# The clean system is unpacked afresh for every run from
# build/deb-install/base-SUITE-*.tar, made by the first run (a few minutes); the
# packages apt fetches are kept in build/deb-install/archives-SUITE, so a second run
# downloads nothing that has not changed. The script runs in a mount
# namespace of its own: the chroot's mounts (proc, dev/shm, the package
# cache) go with it however it ends, and it unmounts them itself first.
set -euo pipefail
src=${TRILLDAX_SOURCE_DIR:?}
test_name="the package test" root_needs="debootstrap, chroot, mount"
source "$src/tests/lib/root_test.sh"
for tool in debootstrap lintian desktop-file-validate Xvfb xdotool /usr/bin/identify; do
  command -v "$tool" >/dev/null || skip "needs $tool (scripts/install-deps.sh --tests installs it)"
done
source "$src/scripts/lib/debian-mirror.sh"
mirror=$(debian_mirror 2>&1) || skip "needs a Debian mirror: $mirror"

# The machine's own suite: the package depends on the libraries it was built
# against, at their versions.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$suite" ] || skip "needs a Debian that names its suite (VERSION_CODENAME in /etc/os-release)"
cache=$src/build/deb-install
base=$cache/base-$suite-minbase-1.tar  # the number changes with the recipe below
root=$cache/root
mkdir -p "$cache/archives-$suite/partial"
exec 9>"$cache/lock"
flock 9  # one run at a time per source tree

source "$src/tests/lib/harness.sh"
mounts=()
unmount_all() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
  done
  mounts=()
}
on_exit() { unmount_all; }
mount_in() {  # mount arguments..., the mount point last
  mount "$@" || skip "could not mount ${!#} in the clean system"
  mounts+=("${!#}")
}
# Nothing may be mounted under a folder that is about to be removed.
remove_tree() {
  if grep -q " $1/" /proc/self/mounts; then fail "$1 still has mounts; not removing it"; fi
  rm -rf --one-file-system "$1"
}
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

# The clean system, made once.
if [ ! -s "$base" ]; then
  echo "== making a clean $suite (once; kept in $base)"
  boot=$cache/bootstrap
  remove_tree "$boot"
  debootstrap --variant=minbase --include=man-db "$suite" "$boot" "$mirror" >"$cache/debootstrap.log" 2>&1 || {
    remove_tree "$boot"
    skip "could not make a $suite from the mirror $mirror ($(tail -n 1 "$cache/debootstrap.log"))"
  }
  chroot "$boot" useradd --create-home --shell /bin/sh viewer
  chroot "$boot" apt-get clean
  tar -C "$boot" -cf "$base.part" . && mv "$base.part" "$base"
  remove_tree "$boot"
fi

echo "== building the package"
# On as many cores as ctest gives the test (PROCESSORS): the other tests run
# beside it, some of them in real time.
deb=$(CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4} "$src/scripts/make-package.sh" | tail -n 1)
[ -f "$deb" ] || fail "scripts/make-package.sh made no package"
echo "$deb"

echo "== lintian"
tags=$(lintian --fail-on error,warning --pedantic --display-info "$deb" 2>&1) || { echo "$tags"; fail "lintian reports errors or warnings"; }
grep -v '^running with root' <<<"$tags" || true
# The programs contain the libmikmod every build links: the system's is no
# dependency, and the licence says how to relink.
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
! grep -q mikmod <<<"$depends" || fail "the package depends on the system's libmikmod"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/trilldax/copyright | grep -q 'relink the programs against another libmikmod' ||
  fail "the package's copyright does not say how to relink against another libmikmod"

echo "== installing into a clean $suite"
remove_tree "$root"
mkdir -p "$root"
tar -C "$root" -xf "$base"
mount_in -t proc proc "$root/proc"
mkdir -p "$root/dev/shm"
mount_in -t tmpfs -o mode=1777,size=64m tmpfs "$root/dev/shm"
mount_in --bind "$cache/archives-$suite" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The machine's archives of this run, whichever the clean system was made
# from: the suite, its updates and its security archive, as the machine's
# own packages came from them.
debian_sources "$suite" >"$root/etc/apt/sources.list"
rm -f "$root"/etc/apt/sources.list.d/*
cp "$deb" "$root/tmp/"
package=/tmp/$(basename "$deb")
in_root apt-get update -qq >"$cache/apt.log" 2>&1 ||
  skip "could not read the package lists of the mirror $mirror ($(tail -n 1 "$cache/apt.log"))"
# Whether apt can resolve the package's dependencies (the package's fault if
# not), whether they can be fetched (the mirror's), and whether it installs.
in_root apt-get install -s -q "$package" >"$cache/apt.log" 2>&1 ||
  { tail -n 30 "$cache/apt.log" >&2; fail "apt cannot resolve the package's dependencies"; }
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --download-only "$package" >"$cache/apt.log" 2>&1 ||
  skip "could not fetch the package's dependencies from the mirror $mirror ($(tail -n 1 "$cache/apt.log"))"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$package" >"$cache/apt.log" 2>&1 ||
  { tail -n 30 "$cache/apt.log" >&2; fail "apt-get install of the package failed"; }
desktop-file-validate "$root/usr/share/applications/trilldax.desktop" || fail "desktop-file-validate"
for size in 16 22 24 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/trilldax.png
  [ "$(/usr/bin/identify -format '%wx%h %[channels]' "$icon" 2>&1)" = "${size}x${size} srgba" ] ||
    fail "the ${size}x${size} icon is not a ${size}x${size} picture with transparency"
done

viewer=$(chroot "$root" id -u viewer):$(chroot "$root" id -g viewer)
as_viewer() {  # command... , run in the viewer's home folder, in place of this (sub)shell
  exec chroot --userspec="$viewer" "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
    HOME=/home/viewer ${DISPLAY:+DISPLAY=$DISPLAY} sh -c 'cd "$HOME" && exec "$@"' sh "$@"
}

echo "== trilldax --help, man trilldax"
help=$(as_viewer trilldax --help) || fail "trilldax --help: status $?"
grep -q -- '--fullscreen' <<<"$help" || fail "trilldax --help does not list --fullscreen"
page=$(as_viewer env MANPAGER=cat MANWIDTH=80 man trilldax 2>&1) || fail "man trilldax: status $?: $page"
grep -q 'trilldax - a real-time intro' <<<"$page" || fail "man trilldax shows no page: $page"

echo "== trilldax under Xvfb"
source "$src/tests/lib/show_case.sh"  # its show_output shows the show's lines on a failure
xvfb_start
as_viewer trilldax >"$work/stdout" 2>"$work/stderr" &
pid=$!
end_by_key 30
cat "$work/stdout"
[ "$END_STATUS" -eq 0 ] || fail "trilldax ended with status $END_STATUS"
[ "$(grep -c '^h_to_' "$work/stdout")" -eq 4 ] || fail "not the four start-up lines"
[ "$(tail -n 1 "$work/stdout")" = "Trilldax, trilldax, trilldax! Oi, oi, oi!" ] || fail "no farewell line"
[ ! -s "$work/stderr" ] || fail "output on stderr"

clean_up
remove_tree "$root"
echo "ok: installed from the package, the show ran from another folder and ended the normal way"
