# Sourced by the match scripts: finds fastchess, the match runner they play
# their games under, and names the helper that runs it and reads its output.
# FASTCHESS=/path/to/fastchess wins over the one on PATH.
FASTCHESS_HELPER="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fastchess.py"

find_fastchess() {
  local found=${FASTCHESS:-$(command -v fastchess || true)}
  if [ -z "$found" ] || [ ! -x "$found" ] || [ -d "$found" ]; then
    echo "fastchess not found${FASTCHESS:+ at FASTCHESS=$FASTCHESS}: build it from https://github.com/Disservin/fastchess (make) and put it on PATH, or set FASTCHESS=/path/to/fastchess" >&2
    exit 2
  fi
  FASTCHESS_BIN=$(realpath "$found")
}

# Refuses to resume OUTDIR with other settings than those it was started with.
same_settings() {  # OUTDIR SETTINGS
  if [ -f "$1/settings" ] && [ "$(cat "$1/settings")" != "$2" ]; then
    echo "$1 holds a run with other settings (see $1/settings): give the same ones, or another folder" >&2
    diff <(cat "$1/settings") <(echo "$2") | sed -n 's/^[<>]/ &/p' >&2 || true
    exit 2
  fi
  echo "$2" > "$1/settings"
}

# Plays fastchess with the arguments after "--", or resumes the run whose
# state STATE holds; fastchess's output goes to LOG. A signal to the calling
# script stops the games cleanly (the state is saved) and returns 130.
run_fastchess() {  # STATE LOG [--fresh] [--quiet] -- ARGS...
  local state=$1 log=$2 runner status=0
  shift 2
  python3 "$FASTCHESS_HELPER" run --fastchess "$FASTCHESS_BIN" --state "$state" --log "$log" "$@" &
  runner=$!
  trap "kill -INT $runner 2>/dev/null || true" INT TERM HUP
  while kill -0 $runner 2>/dev/null; do wait $runner || true; done
  wait $runner || status=$?
  trap - INT TERM HUP
  return $status
}
