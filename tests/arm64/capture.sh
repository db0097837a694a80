#!/usr/bin/env bash
# trilldax-capture for arm64 under qemu-user against the x86-64
# trilldax-capture built from the same tree (tests/windows/native.sh): the
# whole show of the recorded mix, every frame and every sample byte for byte
# the same, and the sound that mix (tests/lib/whole_show.sh).
#
#   capture.sh EMULATOR...   the command that runs an arm64 program here
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: capture.sh EMULATOR..." >&2; exit 2; }
emulator=("$@")
source_dir=${TRILLDAX_SOURCE_DIR:?}
bin_dir=${TRILLDAX_BINARY_DIR:?}/bin
native_dir=$TRILLDAX_BINARY_DIR/native/bin

source "$source_dir/tests/lib/harness.sh"
source "$source_dir/tests/lib/whole_show.sh"

native() { (cd "$native_dir" && ./trilldax-capture "$@"); }
arm64() { (cd "$bin_dir" && "${emulator[@]}" ./trilldax-capture "$@"); }
whole_show_compare native arm64 arm64
