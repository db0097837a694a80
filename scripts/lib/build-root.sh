# The Debian 12 root in which the release artifacts for Linux are built
# (scripts/build-arm64.sh, scripts/build-linux-archive.sh,
# scripts/release.sh), whatever Debian the machine itself runs: the compilers,
# the C library and the libraries they link are Debian 12's, so the programs
# need nothing newer than Debian 12 has, and the same tree gives the same
# bytes on any machine. Sourced, not run; needs root (chroot).
#
#   build_root_make
#       makes build/debian12-root/ once: mmdebstrap of bookworm, its updates
#       and its security archive, from this machine's own Debian archives
#       (scripts/lib/debian-mirror.sh), amd64 with arm64 as a
#       second architecture, and the packages below. It is made anew when
#       the list changes; otherwise kept.
#   build_root_run COPY COMMAND
#       copies the repository's files (those git tracks and the new ones it
#       does not ignore, so a change not yet committed is built too) to
#       /src/COPY in the root, then runs the shell command there, in that
#       folder, as root, with a clean environment but JOBS and
#       SOURCE_DATE_EPOCH, where set. Its build/ stays from one run to the
#       next: the builds there are incremental. Sets build_root_copy to the
#       copy's folder as seen from outside the root.
#
# The copies: "test" for the arm64 build's tests (scripts/build-arm64.sh
# --test), "release" for what is shipped (the packages and the archives),
# so that a test run and a release build can go on side by side. Two runs
# of one copy take turns, as do two makings of the root (locks in build/).
#
# The arm64 packages are installed by dpkg beside the amd64 ones, as in
# Debian's own cross-building roots: their maintainer scripts are shell
# scripts that the root's amd64 shell runs; the only arm64 programs they
# start, glib's caches of its schemas and modules, cannot run without
# binfmt_misc, and the scripts go on without them, as they are written to.
# Nothing built or run here reads those caches.
#
# mmdebstrap and chroot need no mount: where the root may mount (not in
# every container), /proc is mounted for the command in a mount namespace of
# its own, and goes with it.

build_root_dir=$root/build/debian12-root

# What is installed: the toolchains for both targets, qemu-user for what the
# arm64 build runs, CMake and what packs a Debian package, and the libraries
# the programs link, for each architecture; Python's numpy for the test that
# reads the built module (bench/music_report.py).
build_root_packages() {
  local arch p
  echo build-essential cmake ninja-build pkg-config dpkg-dev file patch xz-utils \
    g++-aarch64-linux-gnu qemu-user-static libcli11-dev ca-certificates python3-numpy
  for arch in amd64 arm64; do
    for p in libsdl2-dev libpulse-dev libasound2-dev libpng-dev zlib1g-dev libx11-dev libxext-dev \
      libgtest-dev libgmock-dev libmikmod-dev; do
      echo "$p:$arch"
    done
  done
}

build_root_make() {
  local lock status=0
  mkdir -p "$root/build"
  exec {lock}>"$root/build/debian12-root.lock"
  flock "$lock"
  build_root_make_locked || status=$?
  exec {lock}>&-
  return $status
}

build_root_make_locked() {
  local packages stamp log
  local -a sources
  packages=$(build_root_packages | tr ' ' '\n' | LC_ALL=C sort | tr '\n' ' ')
  stamp=$(echo "bookworm bookworm-updates bookworm-security amd64,arm64 $packages" | sha256sum | cut -c1-16)
  [ -f "$build_root_dir/.trilldax-root-$stamp" ] && return 0
  source "$root/scripts/lib/debian-mirror.sh"
  mapfile -t sources < <(debian_sources bookworm) && [ ${#sources[@]} -gt 0 ] || return 1
  log=$root/build/debian12-root.log
  rm -rf --one-file-system "$build_root_dir"
  echo "Making the Debian 12 build root in build/debian12-root/ (once)" >&2
  if ! mmdebstrap --variant=apt --architectures=amd64,arm64 --include="${packages// /,}" \
    bookworm "$build_root_dir" "${sources[@]}" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "build-root: mmdebstrap failed (the whole log: build/debian12-root.log)" >&2
    rm -rf --one-file-system "$build_root_dir"
    return 1
  fi
  cp /etc/resolv.conf "$build_root_dir/etc/resolv.conf"
  touch "$build_root_dir/.trilldax-root-$stamp"
}

build_root_run() {
  local copy=$1 command=$2 lock status=0
  build_root_copy=$build_root_dir/src/$copy
  mkdir -p "$build_root_copy"
  exec {lock}>"$root/build/debian12-root-$copy.lock"
  flock "$lock"
  build_root_run_locked "$copy" "$command" || status=$?
  exec {lock}>&-
  return $status
}

build_root_run_locked() {
  local copy=$1 command=$2
  # Everything of the old copy but its build folder goes; the files come
  # with their times, so that the builds there see what changed.
  find "$build_root_copy" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf --one-file-system {} +
  (cd "$root" && git ls-files -z --cached --others --exclude-standard | xargs -0 -r stat --printf '%n\0' 2>/dev/null |
    tar --null -T - -cf -) | tar -C "$build_root_copy" -xf -
  local -a run=(chroot "$build_root_dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
    LANG=C.UTF-8 TRILLDAX_IN_BUILD_ROOT=1 ${JOBS:+JOBS=$JOBS} ${SOURCE_DATE_EPOCH:+SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH}
    bash -c "cd /src/$copy && $command")
  if unshare --mount --propagation private true 2>/dev/null; then
    unshare --mount --propagation private bash -c \
      'mount -t proc proc "$0/proc" 2>/dev/null || true; exec "$@"' "$build_root_dir" "${run[@]}"
  elif unshare --mount --propagation unchanged true 2>/dev/null; then
    # A root that is no mount point (a chroot's, a container's) cannot make
    # its mounts private: /proc is unmounted at the end, so that none is left
    # behind where mounts are shared.
    unshare --mount --propagation unchanged bash -c \
      'mounted=""; mount -t proc proc "$0/proc" 2>/dev/null && mounted=1; status=0; "$@" || status=$?
      [ -z "$mounted" ] || umount "$0/proc"; exit $status' "$build_root_dir" "${run[@]}"
  else
    "${run[@]}"
  fi
}
