# The Debian mirror this machine's apt uses, for the scripts that set up a
# Debian 12 of their own (tests/dist/deb_install.sh). Sourced, not run.
#
#   debian_mirror
#       prints the address of the machine's Debian archive: the entry of its
#       apt configuration (either of apt's formats, as apt itself reads them)
#       for Debian's main archive, bookworm or stable, main component, not
#       the security or updates archives. Status 1, with one line on stderr,
#       when the configuration has none.
#
# Nothing here names a mirror: the answer is whatever the machine's own
# configuration says (a local cache, a snapshot, a country mirror), the same
# entries that the builds' private apt configuration for Debian's source
# packages is made from (scripts/build-web.sh).

debian_mirror() {
  local uri
  # apt's own reading of every source, in both formats: address, suite and
  # component of each package index it would fetch.
  uri=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' 2>/dev/null |
    awk '$3 == "main" && ($2 == "bookworm" || $2 == "stable") { print $1; exit }')
  if [ -z "$uri" ]; then
    echo "debian-mirror: this machine's apt configuration names no Debian archive for bookworm's main component" >&2
    return 1
  fi
  echo "${uri%/}"
}
