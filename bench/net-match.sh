#!/usr/bin/env bash
# Strength of a net: the engine with UseNNUE true against the same binary with
# it false (or against another engine), under fastchess with the UHO book,
# one thread and Hash 16 on each side, PARALLEL games at once.
# Usage: bench/net-match.sh ENGINE NET TC GAMES [OPPONENT] [OUTDIR]
#   NET: a net file, or "embedded"; OPPONENT: another engine's command (default:
#   ENGINE with UseNNUE false). PARALLEL=2 (games at once), BOOK_START=0
#   (index of the first opening; they are taken in the book's order, each
#   played with both colours), BOOK, FASTCHESS from the environment;
#   OPPONENT_NET=FILE|embedded plays ENGINE against itself with that net
#   instead, to compare two nets. ENGINE_OPTIONS: more NAME=VALUE settings for
#   both sides, blank-separated; with the tune build, "TuneNodes=10000" gates
#   nets at fixed nodes (the clock only a safety net).
#   Stopped (Ctrl-C, kill, a machine stop), the same command with the same
#   OUTDIR resumes the match where it was: fastchess keeps its state there.
#   Prints W/D/L, score, Elo with its 95% margin and each side's faults.
set -euo pipefail
usage="usage: bench/net-match.sh ENGINE NET TC GAMES [OPPONENT] [OUTDIR]"
engine=${1:?$usage}
net=${2:?net file or embedded}
tc=${3:?time control, e.g. 5+0.05}
games=${4:?number of games}
opponent=${5:-}
out=${6:-net-match-$(date +%Y%m%d-%H%M%S)}
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/fastchess.sh"
find_fastchess
book=$(realpath "${BOOK:-$here/data/books/UHO_4060_v3_first5000.epd}")
parallel=${PARALLEL:-2}
start=${BOOK_START:-0}
engine=$(realpath "$engine")
mkdir -p "$out"
out=$(realpath "$out")

netopts=(option.UseNNUE=true option.Hash=16 option.Threads=1)
[ "$net" != embedded ] && netopts+=("option.EvalFile=$(realpath "$net")")
if [ -n "${OPPONENT_NET:-}" ]; then
  oppopts=("cmd=$engine" "name=other net" option.UseNNUE=true option.Hash=16 option.Threads=1)
  [ "$OPPONENT_NET" != embedded ] && oppopts+=("option.EvalFile=$(realpath "$OPPONENT_NET")")
elif [ -n "$opponent" ]; then
  read -r -a words <<<"$opponent"
  oppopts=("cmd=$(command -v "${words[0]}")" "name=$(basename "${words[0]}")" option.Hash=16 option.Threads=1)
  [ ${#words[@]} -gt 1 ] && oppopts+=("args=${words[*]:1}")
else
  oppopts=("cmd=$engine" name=hand-written option.UseNNUE=false option.Hash=16 option.Threads=1)
fi
for setting in ${ENGINE_OPTIONS:-}; do netopts+=("option.$setting"); oppopts+=("option.$setting"); done

same_settings "$out" "$(printf '%s\n' "engine=$engine" "${netopts[@]}" "opponent" "${oppopts[@]}" \
  "tc=$tc" "games=$games" "book=$book" "start=$start" "parallel=$parallel")"

args=(-engine "cmd=$engine" name=network "${netopts[@]}" -engine "${oppopts[@]}" -each "tc=$tc"
      -openings "file=$book" format=epd order=sequential "start=$((start + 1))"
      -repeat -rounds $(( (games + 1) / 2 )) -concurrency "$parallel"
      -pgnout "file=$out/games.pgn" -recover -ratinginterval 1 -autosaveinterval 1)
if [ "$parallel" -gt "$(nproc)" ]; then args+=(-force-concurrency); fi

status=0
run_fastchess "$out/state.json" "$out/fastchess.log" -- "${args[@]}" || status=$?
python3 "$FASTCHESS_HELPER" match --state "$out/state.json" --log "$out/fastchess.log" || [ $status != 0 ] || status=1
echo "(games, log and fastchess's state in $out)"
exit $status
