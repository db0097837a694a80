# Debian's source packages through a private apt configuration, for the
# builds that compile libraries from source (scripts/build-web.sh,
# scripts/build-windows.sh). Sourced, not run.
#
#   debian_source_fetch DEST SOURCE...
#       unpacks each source package, at its version pinned below, into
#       DEST/SOURCE-UPSTREAM (UPSTREAM: the version without its epoch and
#       Debian revision) and prints the folders on stdout, one a line, in the
#       order asked. A package already unpacked there at its pinned version is
#       kept as it is; when all are, nothing is fetched at all.
#
# The configuration lives under DEST/apt while it is used. It is made from
# this machine's own Debian entries with their type changed to deb-src; the
# machine's sources, lists and cache are not touched, and no mirror is named
# here.

# The versions fetched: the releases the native build links on Debian 12, at
# the Debian revision the archive serves. Pinned, because the newest version
# that a source index lists is not always there to fetch (some security
# updates are listed but not served), and an unpinned fetch asks for it.
declare -A debian_source_pins=(
  [libsdl2]=2.26.5+dfsg-1
  [libmikmod]=3.3.11.1-7
  [libpng1.6]=1.6.39-2+deb12u5
  [zlib]=1:1.2.13.dfsg-1
)

# The private source list: a deb-src entry for each Debian deb entry of the
# machine, from both of apt's formats.
debian_source_config() {
  local apt_dir=$1 f found=0
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -qi '^URIs:.*debian' "$f" || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" > "$apt_dir/sources/$(basename "$f")"
    found=1
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    grep -q '^deb .*debian' "$f" || continue
    sed -n '/^deb .*debian/s/^deb /deb-src /p' "$f" > "$apt_dir/sources/machine-$(basename "$f")"
    found=1
  done
  if [ "$found" != 1 ]; then
    echo "debian-source: no Debian entry in this machine's apt sources to take a deb-src entry from" >&2
    return 1
  fi
}

debian_source_fetch() {
  local dest=$1; shift
  local apt_dir="$dest/apt" name version upstream tree said
  local -a todo=() trees=()
  for name in "$@"; do
    version=${debian_source_pins[$name]:-}
    if [ -z "$version" ]; then
      echo "debian-source: no version pinned for $name" >&2
      return 1
    fi
    upstream=${version#*:}
    upstream=${upstream%-*}
    tree="$dest/$name-$upstream"
    trees+=("$tree")
    [ -f "$tree/.trilldax-fetched-$version" ] || todo+=("$name")
  done
  if [ ${#todo[@]} -gt 0 ]; then
    mkdir -p "$dest"
    debian_source_config "$apt_dir" || return 1
    # apt wants real files for its entries (not a pipe) and runs its download
    # helper as root here: the private folders belong to whoever runs this.
    local -a apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources"
      -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "Dir::Cache::pkgcache="
      -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=root")
    echo "Reading Debian's source indexes" >&2
    if ! apt-get "${apt_opts[@]}" update -qq >&2; then
      rm -rf "$apt_dir"
      return 1
    fi
    for name in "${todo[@]}"; do
      version=${debian_source_pins[$name]}
      upstream=${version#*:}
      upstream=${upstream%-*}
      tree="$dest/$name-$upstream"
      rm -rf "$tree"
      echo "Fetching Debian's source of $name $version" >&2
      # dpkg-source's account of the unpacking is shown only when it fails.
      if ! said=$(cd "$dest" && apt-get "${apt_opts[@]}" source -qq "$name=$version" 2>&1) || [ ! -d "$tree" ]; then
        echo "$said" >&2
        echo "debian-source: $name $version could not be fetched; the archive lists:" \
          "$(apt-cache "${apt_opts[@]}" showsrc --only-source "$name" 2>/dev/null | sed -n 's/^Version: //p' |
            sort -u | tr '\n' ' ')" >&2
        rm -rf "$apt_dir"
        return 1
      fi
      # Only the unpacked tree is kept.
      rm -f "$dest/${name}_"*
      touch "$tree/.trilldax-fetched-$version"
    done
    rm -rf "$apt_dir"
  fi
  printf '%s\n' "${trees[@]}"
}
