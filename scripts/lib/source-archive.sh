# The show's own source as a tar.gz, for the archives that carry it beside
# programs linked statically against libmikmod, whose licence (the LGPL)
# asks that a user can relink them: the Windows zip
# (scripts/build-windows.sh) and the Linux archives
# (scripts/build-linux-archive.sh). Sourced, not run.
#
#   source_archive ROOT VERSION EPOCH FILE
#       writes FILE: the files of the tree at ROOT under trilldax-VERSION/
#       (those git tracks in a clone; in a tree without git, such as one
#       unpacked from such an archive or the build root's copy, every file
#       but build/ and .git/), in one order, with one owner, the time EPOCH
#       and their modes less others' writing. The same tree gives the same
#       bytes.

source_archive() {
  local root=$1 version=$2 epoch=$3 file=$4
  (
    cd "$root" || exit 1
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
      git ls-files -z
    else
      find . \( -path ./build -o -path ./.git \) -prune -o -type f -printf '%P\0'
    fi | LC_ALL=C sort -z | tar --null --files-from=- --transform="s|^|trilldax-$version/|" \
      --owner=0 --group=0 --numeric-owner --mode=u+rw,go=rX --mtime="@$epoch" -cf -
  ) | gzip -9 -n >"$file"
}
