# What the instruction-count scripts share. Source it, then
#
#   driver=$(callgrind_driver SCRIPT TARGET BUILD_DIR)
#
# prints the path of the driver TARGET in BUILD_DIR/bin, or says on stderr
# that it has to be built first (or that valgrind is missing) and exits 2.

source "$(dirname "${BASH_SOURCE[0]}")/needs.sh"

callgrind_driver() {
  local script=$1 target=$2 driver="$3/bin/$2"
  need_program valgrind valgrind
  if [[ ! -x "$driver" ]]; then
    echo "$script: no $driver; build it first: cmake --build $3 --target $target" >&2
    exit 2
  fi
  echo "$driver"
}
