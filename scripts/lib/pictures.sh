# Sourced by the scripts that run the program: checks the pictures a run left
# in images/ of the working folder, with the checker built beside it.
#   check_pictures CHECKER WIDTH HEIGHT
# The snapshots are numbered from 00 without a gap; a picture of 1,011
# pixels or more has ten (a smaller one passes its ninth tenth only at the
# last step). Every snapshot is a WIDTH x HEIGHT picture whose painted pixels
# are all different palette colours; the last, the finished picture, has
# every pixel a different one. Prints what it found; fails naming the fault.
check_pictures() {
  local checker=$1 width=$2 height=$3 count=0 number
  while [ -e "images/$(printf %02d $count).bmp" ]; do count=$((count + 1)); done
  local extra
  extra=$(cd images && ls | grep -v -x -E '0[0-9]\.bmp' || true)
  [ -z "$extra" ] || { echo "images/ holds files beyond the snapshots: $extra" >&2; return 1; }
  [ "$count" -eq "$(ls images | wc -l)" ] || { echo "the snapshots in images/ are not numbered from 00 without a gap" >&2; return 1; }
  if [ $((width * height)) -ge 1011 ] && [ $count -ne 10 ]; then
    echo "images/ holds $count snapshots, not ten" >&2
    return 1
  fi
  [ $count -ge 1 ] || { echo "images/ holds no snapshot" >&2; return 1; }
  local last
  last=images/$(printf %02d $((count - 1))).bmp
  for ((number = 0; number < count - 1; number++)); do
    "$checker" --unfinished "images/$(printf %02d $number).bmp" | grep -q ": $width x $height, " ||
      { echo "images/$(printf %02d $number).bmp is not a $width x $height snapshot" >&2; return 1; }
  done
  local verdict
  verdict=$("$checker" "$last") || { echo "$verdict" >&2; echo "$last fails the check" >&2; return 1; }
  echo "$verdict" >&2
  case $verdict in
    *": $width x $height, "*) ;;
    *) echo "$last is not a $width x $height picture" >&2; return 1 ;;
  esac
  echo "snapshots: $count of $(stat -c %s "$last") bytes each, the finished one every colour once" >&2
}
