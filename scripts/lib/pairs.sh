# Sourced by the scripts that time two programs against each other, pair by
# pair: the runs alternate, A then B, then B then A, so that a machine whose
# speed drifts moves both alike, and the ratio of each pair is taken.
#   time_pairs PROGRAM_A FOLDER_A PROGRAM_B FOLDER_B PAIRS TIMES
#     runs each program in its folder (where it writes its pictures) PAIRS
#     times, each run under "${pin[@]}" if the caller set that array, and
#     writes a line a pair to TIMES: wall seconds and peak resident
#     kilobytes of A, then of B
#   pair_report TIMES
#     prints "A_MEDIAN B_MEDIAN RATIO QUARTILE_LOW QUARTILE_HIGH PEAK_A PEAK_B":
#     the median wall seconds of each, the median of the pair ratios (B / A)
#     and their quartiles, and each one's largest peak in MB

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run of PROGRAM in FOLDER: wall seconds and peak resident kilobytes.
timed_run() { # program, folder
  local start end peak
  start=$(date +%s%N)
  peak=$(cd "$2" && "${pin[@]}" /usr/bin/time -f %M "$1" 2>&1 >/dev/null | tail -n 1)
  end=$(date +%s%N)
  echo "$(awk "BEGIN { printf \"%.4f\", ($end - $start) / 1e9 }") $peak"
}

time_pairs() { # program a, folder a, program b, folder b, pairs, times file
  local pair ta tb
  : >"$6"
  for ((pair = 0; pair < $5; pair++)); do
    if ((pair % 2 == 0)); then
      ta=$(timed_run "$1" "$2") tb=$(timed_run "$3" "$4")
    else
      tb=$(timed_run "$3" "$4") ta=$(timed_run "$1" "$2")
    fi
    echo "$ta $tb" >>"$6"
  done
}

pair_report() { # times file
  local median_a median_b ratio quartiles peak_a peak_b
  median_a=$(awk '{ print $1 }' "$1" | median)
  median_b=$(awk '{ print $3 }' "$1" | median)
  ratio=$(awk '{ print $3 / $1 }' "$1" | median)
  # The spread of the pair ratios: on a shared machine single pairs move by
  # a tenth or more, and the quartiles show how far the median can be trusted.
  quartiles=$(awk '{ print $3 / $1 }' "$1" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.3f %.3f", v[int((NR + 3) / 4)], v[int((3 * NR + 3) / 4)] }')
  peak_a=$(awk '{ print $2 }' "$1" | sort -n | tail -n 1)
  peak_b=$(awk '{ print $4 }' "$1" | sort -n | tail -n 1)
  echo "$median_a $median_b $ratio $quartiles $(awk "BEGIN { print $peak_a / 1000, $peak_b / 1000 }")"
}
