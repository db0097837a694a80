# The Debian archives this machine's apt uses, for the scripts that set up a
# Debian of their own (scripts/fresh-root.sh, tests/dist/deb_install.sh)
# and for the private apt configuration that fetches Debian's source
# packages (scripts/lib/debian-source.sh). Sourced, not run.
#
#   debian_mirror
#       prints the address of the machine's Debian archive: the entry of its
#       apt configuration (either of apt's formats, as apt itself reads them)
#       for Debian's main archive and its main component, of whatever suite
#       the machine runs; not the security archive. Status 1, with one line
#       on stderr, when the configuration has none.
#   debian_security_mirror
#       the same for Debian's security archive; status 1, silently, when the
#       machine has none (a system made by debootstrap names only the main
#       archive).
#   debian_sources SUITE [TYPE]
#       prints apt's one-line entries (TYPE deb, the default, or deb-src) for
#       SUITE's main component from those archives: SUITE and SUITE-updates
#       from the main archive, SUITE-security from the security archive
#       where the machine has one. The suite need not be the machine's own:
#       the archives serve every suite they hold.
#
# Nothing here names a mirror: the answer is whatever the machine's own
# configuration says (a local cache, a snapshot, a country mirror).

# apt's own reading of every source, in both formats: address, suite and
# component of each package index it would fetch. Without the release
# files' information, which a system whose package lists were never fetched
# or were cleaned away (a container's image, a new root) does not have.
debian_mirror_entries() {
  apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' \
    2>/dev/null
}

debian_mirror() {
  local uri
  # The main archive's suites are plain (bookworm, trixie, stable) or end in
  # -updates, -backports or -proposed-updates; the security archive's end in
  # -security (or, before Debian 11, /updates).
  uri=$(debian_mirror_entries | awk '$3 == "main" && $2 !~ /-security$/ && $2 !~ /\/updates$/ { print $1; exit }')
  if [ -z "$uri" ]; then
    echo "debian-mirror: this machine's apt configuration names no Debian archive with a main component" >&2
    return 1
  fi
  echo "${uri%/}"
}

debian_security_mirror() {
  local uri
  uri=$(debian_mirror_entries | awk '$3 == "main" && ($2 ~ /-security$/ || $2 ~ /\/updates$/) { print $1; exit }')
  [ -n "$uri" ] || return 1
  echo "${uri%/}"
}

debian_sources() {
  local suite=$1 type=${2:-deb} mirror security options=""
  mirror=$(debian_mirror) || return 1
  # Debian's own keyring, where apt finds it without being told on older
  # systems and needs to be told on newer ones.
  [ -f /usr/share/keyrings/debian-archive-keyring.gpg ] &&
    options="[signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] "
  echo "$type $options$mirror $suite main"
  echo "$type $options$mirror $suite-updates main"
  if security=$(debian_security_mirror); then
    echo "$type $options$security $suite-security main"
  fi
}
