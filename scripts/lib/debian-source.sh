# Debian's source packages through a private apt configuration, for the
# builds that compile libraries from source (scripts/build-mikmod.sh,
# scripts/build-windows.sh). Sourced, not run.
#
#   debian_source_fetch DEST SOURCE...
#       unpacks each source package, at its version pinned below, into
#       DEST/SOURCE-UPSTREAM (UPSTREAM: the version without its epoch and
#       Debian revision) and prints the folders on stdout, one a line, in the
#       order asked. A package already unpacked there at a version its pin
#       allows is kept as it is; when all are, nothing is fetched at all.
#       Each folder's .trilldax-source holds "SOURCE VERSION", the exact
#       version unpacked there, for the builds' stamps.
#
# The configuration lives under DEST/apt while it is used: deb-src entries
# for Debian 12's suites (bookworm, bookworm-updates, bookworm-security) on
# this machine's own Debian archives (scripts/lib/debian-mirror.sh), whatever
# suite the machine itself runs. The machine's sources, lists and cache are
# not touched, and no mirror is named here. One fetch at a time per DEST
# (a lock in DEST): the builds that run side by side share it.

source "$(dirname "${BASH_SOURCE[0]}")/debian-mirror.sh"

# The versions fetched: the releases Debian 12 ships. A pin with a Debian
# revision (after the last "-") is that revision exactly; a pin without one
# is an upstream release, and takes the newest Debian revision of it that
# the archive serves. libmikmod is pinned exactly: its Debian patches are
# part of what the show's sound is. The others take their newest security
# revision, so that a point release, which replaces one revision by the
# next, never breaks the build; the builds' stamps name the revision they
# built, so a new one is built anew.
declare -A debian_source_pins=(
  [libsdl2]=2.26.5+dfsg
  [libmikmod]=3.3.11.1-7
  [libpng1.6]=1.6.39
  [zlib]=1:1.2.13.dfsg
)

# The private source list.
debian_source_config() {
  local apt_dir=$1
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/sources" "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  debian_sources bookworm deb-src >"$apt_dir/sources/bookworm.list" || {
    echo "debian-source: no Debian archive in this machine's apt sources to read Debian's source packages from" >&2
    return 1
  }
}

# The upstream part of a version: no epoch, no Debian revision.
debian_upstream() {
  local version=${1#*:}
  [[ "$version" == *-* ]] && version=${version%-*}
  echo "$version"
}

# Whether version $2 is one that pin $1 allows.
debian_pin_allows() {
  local pin=$1 version=$2
  if [[ "$pin" == *-* ]]; then
    [ "$version" = "$pin" ]
  else
    [ "${version%-*}" = "$pin" ] && [[ "$version" == *-* ]]
  fi
}

debian_source_fetch() {
  local dest=$1; shift
  local name pin tree have lock status
  local -a todo=() trees=()
  for name in "$@"; do
    pin=${debian_source_pins[$name]:-}
    if [ -z "$pin" ]; then
      echo "debian-source: no version pinned for $name" >&2
      return 1
    fi
    tree="$dest/$name-$(debian_upstream "$pin")"
    trees+=("$tree")
    have=$(cut -d ' ' -f 2 "$tree/.trilldax-source" 2>/dev/null || true)
    [ -n "$have" ] && debian_pin_allows "$pin" "$have" || todo+=("$name")
  done
  if [ ${#todo[@]} -gt 0 ]; then
    mkdir -p "$dest"
    exec {lock}>"$dest/.lock"
    flock "$lock"
    status=0
    debian_source_fetch_locked "$dest" "${todo[@]}" || status=$?
    exec {lock}>&-
    [ $status -eq 0 ] || return 1
  fi
  printf '%s\n' "${trees[@]}"
}

debian_source_fetch_locked() {
  local dest=$1; shift
  local apt_dir="$dest/apt" name pin tree said version have listed fetched i
  local -a candidates newest_first
  # Another fetch may have unpacked them while this one waited.
  local -a todo=()
  for name in "$@"; do
    pin=${debian_source_pins[$name]}
    tree="$dest/$name-$(debian_upstream "$pin")"
    have=$(cut -d ' ' -f 2 "$tree/.trilldax-source" 2>/dev/null || true)
    [ -n "$have" ] && debian_pin_allows "$pin" "$have" || todo+=("$name")
  done
  [ ${#todo[@]} -gt 0 ] || return 0
  debian_source_config "$apt_dir" || return 1
  # apt wants real files for its entries (not a pipe) and runs its download
  # helper as root here: the private folders belong to whoever runs this.
  local -a apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources/bookworm.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "Dir::Cache::pkgcache="
    -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=root")
  echo "Reading Debian's source indexes" >&2
  if ! apt-get "${apt_opts[@]}" update -qq >&2; then
    rm -rf "$apt_dir"
    return 1
  fi
  for name in "${todo[@]}"; do
    pin=${debian_source_pins[$name]}
    tree="$dest/$name-$(debian_upstream "$pin")"
    # Every version the indexes list that the pin allows, newest first: one
    # that is listed may not be served yet (or any more), and the next is
    # tried then.
    listed=$(apt-cache "${apt_opts[@]}" showsrc --only-source "$name" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
    candidates=()
    for version in $listed; do
      debian_pin_allows "$pin" "$version" && candidates+=("$version")
    done
    newest_first=()
    for version in "${candidates[@]}"; do
      i=0
      while [ $i -lt ${#newest_first[@]} ] && dpkg --compare-versions "${newest_first[i]}" gt "$version"; do i=$((i + 1)); done
      newest_first=("${newest_first[@]:0:i}" "$version" "${newest_first[@]:i}")
    done
    fetched=""
    for version in "${newest_first[@]}"; do
      rm -rf "$tree"
      echo "Fetching Debian's source of $name $version" >&2
      # dpkg-source's account of the unpacking is shown only when it fails.
      if said=$(cd "$dest" && apt-get "${apt_opts[@]}" source -qq "$name=$version" 2>&1) && [ -d "$tree" ]; then
        fetched=$version
        break
      fi
      echo "$said" >&2
      rm -f "$dest/${name}_"*
    done
    if [ -z "$fetched" ]; then
      echo "debian-source: no version of $name that the pin $pin allows could be fetched; the archive lists:" \
        "$(tr '\n' ' ' <<<"$listed")" >&2
      rm -rf "$apt_dir"
      return 1
    fi
    # Only the unpacked tree is kept.
    rm -f "$dest/${name}_"*
    echo "$name $fetched" >"$tree/.trilldax-source"
  done
  rm -rf "$apt_dir"
}
