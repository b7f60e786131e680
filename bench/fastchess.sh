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
