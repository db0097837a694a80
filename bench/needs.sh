# What a benchmark needs from the machine, checked before it starts. Source
# it, then
#
#   need_program NAME PROGRAM   PROGRAM (a name on PATH or a full path)
#   need_python_module NAME MODULE   a module Debian's python3 imports
#
# Where one is missing, the benchmark stops with one line on stderr naming
# NAME and the command that installs every tool the tests and benchmarks use,
# and status 2 (a missed goal is status 1).

need_missing() {
  echo "$(basename "$0"): needs $1, which is not installed here; scripts/install-deps.sh --tests installs it" >&2
  exit 2
}

need_program() {
  command -v "$2" >/dev/null 2>&1 || need_missing "$1 ($2)"
}

need_python_module() {
  need_program Python /usr/bin/python3
  /usr/bin/python3 -c "import $2" 2>/dev/null || need_missing "$1 (Python's $2)"
}
