#!/usr/bin/env bash
# The layers of the house: every #include runs down them. The show and its
# display never name a host, the hosts never call up into the show, and no
# file includes a program's entry point.
#
#   apps/                                     may include anything
#   capture/                                  not apps/
#   host/                                     not apps/, capture/, show/
#   show/ display/ draw/ effects/ assets/ music/   not apps/, capture/, host/
#   portable/                                 nothing of the project's but itself
set -u
root=${TRILLDAX_SOURCE_DIR:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 1
source "$root/tests/lib/harness.sh"
keep_going=1
refuse() {
  local folders=$1 pattern=$2 why=$3 hits
  # shellcheck disable=SC2086
  hits=$(grep -rn -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($pattern)/" $folders \
    --include='*.h' --include='*.cpp' --include='*.c' 2>/dev/null)
  if [ -n "$hits" ]; then
    fail "$why:"
    echo "$hits" >&2
  fi
}
refuse "show display draw effects assets music" "apps|capture|host" "the show and its display know no host"
refuse "host" "apps|capture|show" "a host implements the platform interface and never calls up into the show"
refuse "capture" "apps" "the capture's parts do not include a program's entry point"
refuse "portable" "apps|capture|host|show|display|draw|effects|assets|music|support" \
  "the platform layer lies beneath every other folder"
[ "$failures" -eq 0 ] || exit 1
echo "layers: every include runs down the layers"
