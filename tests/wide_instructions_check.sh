#!/bin/sh
# Fails where a program holds an instruction of the wide copy's extensions
# (AVX, BMI1, BMI2, POPCNT) outside the wide copy's own functions: such a
# function, shared by both copies (an inline function the wide copy's units
# compiled out of line, say), would stop the baseline copy on a processor
# without the extensions, which no test on this machine can see run.
#   wide_instructions_check.sh OBJDUMP PROGRAM...
set -eu
objdump=$1
shift
status=0
for program in "$@"; do
  found=$("$objdump" -d --no-show-raw-insn -C "$program" | awk '
    /^[0-9a-f]+ <.*>:$/ { function_name = $0; next }
    /\t(v[a-z0-9]+|andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx|popcnt)[ \t]/ {
      # tzcnt is left out: the baseline code writes bsf with a rep prefix,
      # which disassembles as tzcnt and runs as bsf on older processors.
      if (index(function_name, "<huespiral::wide::") == 0) { print function_name }
    }' | sort -u)
  if [ -n "$found" ]; then
    echo "$program: wide instructions outside the wide copy, in:"
    echo "$found"
    status=1
  fi
  # The wide copy itself is there: the check looks at the right program.
  if ! "$objdump" -d -C "$program" | grep -q '<huespiral::wide::placeSteps'; then
    echo "$program: no wide copy of the placement loop found"
    status=1
  fi
done
exit $status
