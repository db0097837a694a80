# The start of a script test that works as root, in chroots with mounts of
# their own (tests/dist/). Source it first, with
#
#   test_name   how the skip line names the test ("the package test")
#   root_needs  what it needs root for ("debootstrap, chroot, mount")
#
# It defines
#
#   skip MESSAGE...   the one line "SKIP: TEST_NAME MESSAGE", then status 77
#
# and skips where the script does not run as root or chroot is refused;
# otherwise it runs the script again in a mount namespace of its own, whose
# mounts go with it however it ends, or skips where none can be made.

skip() {
  echo "SKIP: $test_name $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root ($root_needs)"
if [ "${TRILLDAX_IN_MOUNT_NS:-}" != 1 ]; then
  # A private mount namespace needs the right to mount and a root that is a
  # mount point (unshare makes every mount private from there down).
  why=$(unshare --mount --propagation private true 2>&1) ||
    skip "needs a mount namespace of its own, which this system cannot make ($(head -n 1 <<<"$why"))"
  exec unshare --mount --propagation private env TRILLDAX_IN_MOUNT_NS=1 bash "$0" "$@"
fi
chroot / true 2>/dev/null || skip "needs chroot, which this system refuses"
