# What the instruction-count scripts share. Source it, then
#
#   driver=$(callgrind_driver SCRIPT TARGET BUILD_DIR)
#
# prints the path of the driver TARGET in BUILD_DIR/bin, or says on stderr
# that it has to be built first (or that valgrind is missing) and exits 1.

callgrind_driver() {
  local script=$1 target=$2 driver="$3/bin/$2"
  if [[ ! -x "$driver" ]]; then
    echo "$script: no $driver; build the $target target first" >&2
    exit 1
  fi
  command -v valgrind >/dev/null || { echo "$script: valgrind is not installed" >&2; exit 1; }
  echo "$driver"
}
