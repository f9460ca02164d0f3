# Sourced by the scripts that time two programs against each other, pair by
# pair: the runs alternate, A then B, then B then A, so that a machine whose
# speed drifts moves both alike, and the ratio of each pair is taken.
#   time_pairs PROGRAM_A FOLDER_A PROGRAM_B FOLDER_B PAIRS TIMES
#     runs each program in its folder (where it writes its pictures) PAIRS
#     times and writes a line a pair to TIMES: the wall seconds of A, then
#     of B; on processor $CPU only where the caller set CPU
#   pair_report TIMES
#     prints "A_MEDIAN B_MEDIAN RATIO QUARTILE_LOW QUARTILE_HIGH": the median
#     wall seconds of each, the median of the pair ratios (B / A) and their
#     quartiles
#   peak_memory PROGRAM FOLDER
#     runs the program once in its folder and prints its peak resident
#     memory in MB
#   check_processor NAME
#     fails, naming the script NAME, unless CPU is empty or a processor this
#     machine has

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

check_processor() { # script name
  [ -n "${CPU:-}" ] || return 0
  case $CPU in *[!0-9]*) echo "$1: CPU=$CPU is not a processor number" >&2; exit 2 ;; esac
  taskset -c "$CPU" true 2>/dev/null || { echo "$1: cannot run on processor $CPU" >&2; exit 2; }
}

# One run of PROGRAM in FOLDER, in wall seconds. The clock is read by the
# shell itself and the run is pinned beforehand (the subshell it runs in
# is), so that no other process starts between the readings: what a run
# adds to both programs' times is only its own start.
timed_run() { # program, folder
  local start end elapsed
  cd "$2"
  [ -z "${CPU:-}" ] || taskset -cp "$CPU" "$BASHPID" >/dev/null
  start=${EPOCHREALTIME/[^0-9]/}
  "$1" >/dev/null
  end=${EPOCHREALTIME/[^0-9]/}
  elapsed=$((end - start))
  printf '%d.%06d\n' $((elapsed / 1000000)) $((elapsed % 1000000))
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
  local median_a median_b ratio quartiles
  median_a=$(awk '{ print $1 }' "$1" | median)
  median_b=$(awk '{ print $2 }' "$1" | median)
  ratio=$(awk '{ print $2 / $1 }' "$1" | median)
  # The spread of the pair ratios: on a shared machine single pairs move by
  # a tenth or more, and the quartiles show how far the median can be trusted.
  quartiles=$(awk '{ print $2 / $1 }' "$1" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.3f %.3f", v[int((NR + 3) / 4)], v[int((3 * NR + 3) / 4)] }')
  echo "$median_a $median_b $ratio $quartiles"
}

peak_memory() { # program, folder
  local peak
  peak=$(cd "$2" && /usr/bin/time -f %M "$1" 2>&1 >/dev/null | tail -n 1)
  awk "BEGIN { printf \"%.1f\", $peak / 1000 }"
}
