# The main show's recorded mix, tests/capture/mix-hash.txt: comment lines
# (#), then one "NAME VALUE" line for each of its fields, frames and sha256.
# Sourced by the tests that check a capture's sound over the whole song
# against it. Needs source_dir (the repository) and fail.
#
#   mix_hash_field NAME     the field's value
#   wav_data_sha256 FILE    the sha256 of the samples of a WAV as
#                           trilldax-capture writes it (a 44-byte header,
#                           then the data chunk to the end of the file)

mix_hash_field() {
  local value
  value=$(awk -v name="$1" '$1 == name { print $2; exit }' "$source_dir/tests/capture/mix-hash.txt")
  [ -n "$value" ] || fail "tests/capture/mix-hash.txt has no field $1"
  echo "$value"
}

wav_data_sha256() {
  local file=$1 size
  size=$(stat -c %s "$file")
  [ "$(dd if="$file" bs=1 skip=36 count=4 2>/dev/null)" = data ] &&
    [ "$(od -An -t u4 -j 40 -N 4 "$file" | tr -d ' ')" -eq $((size - 44)) ] ||
    fail "$file is not a WAV whose data chunk follows a 44-byte header"
  tail -c +45 "$file" | sha256sum | cut -d ' ' -f 1
}
