#!/usr/bin/env bash
# Plays the engine at UCI_Elo E against Debian's stockfish at UCI_Elo E (both
# with UCI_LimitStrength) for each rating given, under fastchess, and prints
# the summary of every point: W/D/L, score, Elo with its margin, faults.
#
#   bash bench/elo-calibration.sh [ENGINE] [TC] [GAMES] [ELO...]
#   bash bench/elo-calibration.sh build/dravlin 10+0.1 60 1400 1800 2200 2600
#
# Environment: BOOK (default data/books/8moves_v3.epd), OUT (folder of the
# logs and PGNs, default elo-calibration), JOBS (points at once, 1 or 2),
# BOOK_START (first opening index, default 0), ENGINE_OPTIONS (more NAME=VALUE
# settings for the engine, blank-separated: "UseNNUE=false" measures the
# hand-written evaluation's caps), FASTCHESS. Each point starts afresh.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/fastchess.sh"
find_fastchess
engine="$(realpath "${1:-$here/build/dravlin}")"
tc="${2:-10+0.1}"
games="${3:-60}"
shift $(( $# < 3 ? $# : 3 ))
elos=("$@")
[ ${#elos[@]} -gt 0 ] || elos=(1400 1800 2200 2600)
book="$(realpath "${BOOK:-$here/data/books/8moves_v3.epd}")"
out="${OUT:-elo-calibration}"
jobs="${JOBS:-1}"
stockfish="$(command -v stockfish || echo /usr/games/stockfish)"
mkdir -p "$out"

extra=()
for setting in ${ENGINE_OPTIONS:-}; do extra+=("option.$setting"); done

point() {
  local elo="$1" name="$out/elo${1}_tc${tc}"
  rm -f "$name.pgn"
  run_fastchess "$name.json" "$name.txt" --fresh --quiet -- \
      -engine "cmd=$engine" "name=dravlin-$elo" option.Hash=16 option.Threads=1 \
        option.UCI_LimitStrength=true "option.UCI_Elo=$elo" ${extra[@]+"${extra[@]}"} \
      -engine "cmd=$stockfish" "name=stockfish-$elo" option.Hash=16 option.Threads=1 \
        option.UCI_LimitStrength=true "option.UCI_Elo=$elo" \
      -each "tc=$tc" -openings "file=$book" format=epd order=sequential "start=$(( ${BOOK_START:-0} + 1 ))" \
      -repeat -rounds $(( (games + 1) / 2 )) -recover -ratinginterval 1 \
      -pgnout "file=$(realpath "$name.pgn")" || true
  # One write, so that the points that run at once keep their lines together.
  printf '%s\n' "=== UCI_Elo $elo, tc $tc, $games games ($name.txt)" \
    "$(python3 "$FASTCHESS_HELPER" match --state "$name.json" --log "$name.txt" 2>&1)"
}

running=0
for elo in "${elos[@]}"; do
  point "$elo" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait
