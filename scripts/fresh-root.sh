#!/usr/bin/env bash
# Runs CI (.ci/run), or the command given, cold in a fresh minimal Debian of
# the suite given, as a container would run it: a new root made by debootstrap (variant minbase)
# from this machine's own Debian archives (scripts/lib/debian-mirror.sh),
# with the sources a Debian system has (the suite, its updates and its
# security archive), a fresh clone of the commit checked out here, and
# nothing else. Prints how long the command took and its status, and exits
# with that status.
#
#   scripts/fresh-root.sh SUITE [COMMAND [ARGUMENT...]]
#
# SUITE is bookworm (Debian 12) or trixie (Debian 13). COMMAND runs at the top
# of the clone (default .ci/run), for example scripts/run-show.sh --version.
#
# The root is build/fresh-root/SUITE/, made anew on every run and left there
# afterwards to look into; CI's output is in build/fresh-root/SUITE.log. The
# clone is of the commit only: what is not committed is not in it.
#
# As a container does, the root has /proc, /sys (read-only), a /dev of its
# own (the usual device files, /dev/pts, /dev/shm), the machine's network and
# name servers, and no mount point of its own: the repository is copied in,
# not mounted. The mounts live in a mount namespace of this script's, and go
# with it however it ends. Needs root (debootstrap, chroot, mount).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
suite=${1:-}
case "$suite" in
  bookworm | trixie) ;;
  *) echo "usage: scripts/fresh-root.sh bookworm|trixie [COMMAND [ARGUMENT...]]" >&2; exit 2 ;;
esac
command=("${@:2}")
[ ${#command[@]} -gt 0 ] || command=(.ci/run)
[ "$(id -u)" -eq 0 ] || { echo "fresh-root: needs root (debootstrap, chroot, mount)" >&2; exit 1; }
if [ "${TRILLDAX_IN_MOUNT_NS:-}" != 1 ]; then
  exec unshare --mount --propagation private env TRILLDAX_IN_MOUNT_NS=1 bash "$0" "$@"
fi
"$root/scripts/install-deps.sh" --fresh-root
source "$root/scripts/lib/debian-mirror.sh"
mirror=$(debian_mirror)

out=$root/build/fresh-root
new=$out/$suite
log=$out/$suite.log
mkdir -p "$out"
exec 9>"$out/$suite.lock"
flock -n 9 || { echo "fresh-root: a run for $suite is already going on" >&2; exit 1; }

commit=$(git -C "$root" rev-parse HEAD)
[ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
  echo "fresh-root: the work tree has changes that are not committed; the root gets commit ${commit:0:7} without them" >&2

# The processes whose root is the new system: what CI left running there.
in_root_pids() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$new" ] && echo "${p#/proc/}"
  done
  return 0
}
mounts=()
cleanup() {
  local pids i
  pids=$(in_root_pids)
  [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
  done
  mounts=()
}
trap cleanup EXIT
mount_in() {  # mount arguments..., the mount point last
  mount "$@"
  mounts+=("${!#}")
}
# Nothing may be mounted under the old root when it is removed.
if grep -q " $new/" /proc/self/mounts; then
  echo "fresh-root: $new still has mounts; not removing it" >&2
  exit 1
fi
rm -rf --one-file-system "$new"

started=$SECONDS
echo "fresh-root: making a minimal $suite in ${new#"$root"/} from $mirror" >&2
debootstrap --variant=minbase "$suite" "$new" "$mirror" >"$out/$suite-debootstrap.log" 2>&1 || {
  tail -n 5 "$out/$suite-debootstrap.log" >&2
  echo "fresh-root: debootstrap failed (the whole log: ${out#"$root"/}/$suite-debootstrap.log)" >&2
  exit 1
}
debian_sources "$suite" >"$new/etc/apt/sources.list"
rm -f "$new"/etc/apt/sources.list.d/*
cp /etc/resolv.conf "$new/etc/resolv.conf"
printf '127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n' >"$new/etc/hosts"
# The packages debootstrap fetched are not kept: CI starts with none.
chroot "$new" apt-get clean

# A fresh clone of this commit, as CI makes one.
git clone --quiet --no-hardlinks --no-checkout "$root" "$new/root/trilldax"
git -C "$new/root/trilldax" checkout --quiet --detach "$commit"
git -C "$new/root/trilldax" remote remove origin

# What a container has.
mount_in -t proc proc "$new/proc"
mount_in -t sysfs -o ro,nosuid,nodev,noexec sysfs "$new/sys"
mount_in -t tmpfs -o nosuid,mode=755,size=64m tmpfs "$new/dev"
for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
  IFS=: read -r name major minor <<<"$node"
  mknod -m 666 "$new/dev/$name" c "$major" "$minor"
done
mkdir "$new/dev/pts" "$new/dev/shm"
mount_in -t devpts -o newinstance,ptmxmode=0666,mode=620,gid=5 devpts "$new/dev/pts"
ln -s pts/ptmx "$new/dev/ptmx"
mount_in -t tmpfs -o nosuid,nodev,mode=1777 tmpfs "$new/dev/shm"
ln -s /proc/self/fd "$new/dev/fd"
ln -s /proc/self/fd/0 "$new/dev/stdin"
ln -s /proc/self/fd/1 "$new/dev/stdout"
ln -s /proc/self/fd/2 "$new/dev/stderr"
made=$((SECONDS - started))

echo "fresh-root: running ${command[*]} in the new $suite (its output: ${log#"$root"/})" >&2
ci_started=$SECONDS
status=0
chroot "$new" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  LANG=C.UTF-8 CI=true bash -c 'cd /root/trilldax && exec "$@"' fresh-root "${command[@]}" </dev/null >"$log" 2>&1 || status=$?
took=$((SECONDS - ci_started))
tail -n 15 "$log"
printf 'fresh-root: %s, commit %s: the root made in %dm%02ds, then %s exited %d after %dm%02ds\n' \
  "$suite" "${commit:0:7}" $((made / 60)) $((made % 60)) "${command[*]}" "$status" $((took / 60)) $((took % 60))
exit $status
