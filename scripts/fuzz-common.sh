# What the fuzz scripts share. Source it after setting root (the top of the
# repository) and seconds, then:
#
#   fuzz_build TARGET...   configure build/fuzz with clang (libFuzzer and the
#                          sanitizers) and build the targets; sets build
#   fuzz_folders NAME      the corpus folder build/fuzz/corpus/NAME and the
#                          artifacts folder, made if missing; sets corpus and
#                          artifacts
#   fuzz_run WHAT TARGET [libFuzzer options]
#                          runs the target over the corpus for $seconds s with
#                          TMPDIR a fresh folder of its own (memory-backed
#                          where there is one, removed on exit), then says
#                          how many inputs it tried, or shows the fault and
#                          exits 1

fuzz_build() {
  build="$root/build/fuzz"
  "$root/scripts/install-deps.sh"
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTRILLDAX_FUZZ=ON -DTRILLDAX_BENCH=OFF >/dev/null
  cmake --build "$build" --target "$@" >/dev/null
}

fuzz_folders() {
  corpus="$build/corpus/$1"
  artifacts="$build/artifacts"
  mkdir -p "$corpus" "$artifacts"
}

fuzz_run() {
  local what=$1 target=$2
  shift 2
  local parent=/dev/shm
  [ -d "$parent" ] && [ -w "$parent" ] || parent=${TMPDIR:-/tmp}
  fuzz_work=$(mktemp -d -p "$parent" trilldax-fuzz.XXXXXX)
  trap 'rm -rf "$fuzz_work"' EXIT
  local log="$fuzz_work/log" status=0
  TMPDIR="$fuzz_work" "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$@" "$corpus" 2>"$log" || status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "$what fuzz: FAULT after ${runs:-?} inputs; the input is in $artifacts" >&2
    exit 1
  fi
  echo "$what fuzz: ${runs} inputs in ${seconds} s, no faults; corpus $(find "$corpus" -type f | wc -l) inputs"
}
