# A step of a library's build, its output kept in a log that is shown only
# when the step fails. Sourced, not run; the script sets root (the top of
# the repository), by which the failure line names the log.
#
#   step LOG COMMAND...
#       runs the command with its output appended to LOG; on failure shows
#       the log's last 40 lines and one line naming the command and the
#       log, and returns 1. The line begins with the name of the script
#       that sourced this file.

step() {
  local log=$1; shift
  "$@" >>"$log" 2>&1 && return 0
  tail -n 40 "$log" >&2
  echo "$(basename "$0" .sh): failed: $* (the whole log: ${log#"$root"/})" >&2
  return 1
}
