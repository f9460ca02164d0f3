# Sourced by the scripts that build: runs a command with its output kept in a
# file, shown (its last 30 lines) only when the command fails, which then
# ends the script.
#   quietly COMMAND...
quietly_log=$(mktemp)
trap 'rm -f "$quietly_log"' EXIT
quietly() {
  if ! "$@" >"$quietly_log" 2>&1; then
    tail -n 30 "$quietly_log" >&2
    echo "scripts/$(basename "$0"): failed: $*" >&2
    exit 1
  fi
}
