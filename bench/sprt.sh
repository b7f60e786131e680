#!/usr/bin/env bash
# An SPRT between two engines, or two builds of this one, under fastchess.
usage() {
  cat <<'EOF'
Usage: bash bench/sprt.sh [flags] NEW BASE
  NEW, BASE: engine executables (the same file twice, with --new-option or
  --base-option, tests an option). Each opening is played twice, once with
  each colour; Hash 16 and Threads 1 on both sides unless set otherwise.

  --nodes N            fixed nodes a move (default 20000 unless --tc is given;
                       the clock, 600+1 then, only stops a runaway engine)
  --tc BASE+INC        a clock instead, e.g. 8+0.08 (with --nodes: both)
  --elo0 E --elo1 E    the hypotheses (default 0 and 5)
  --model M            normalized (default, nElo) or logistic (Elo)
  --alpha A --beta B   the error rates (default 0.05 each)
  --option N=V         an engine option for both sides (repeatable)
  --new-option N=V     for NEW only; --base-option N=V for BASE only
  --rounds N           at most N opening pairs (default 20000)
  --games N            at most N games instead (N/2 pairs, rounded up)
  --book FILE          EPD openings, in random order
                       (default data/books/UHO_4060_v3_first5000.epd)
  --seed N             the order's seed (default: a fresh one, kept in OUT)
  --concurrency N      games at once (default 2)
  --out DIR            where the games, fastchess's log and its saved state go
                       (default sprt-YYYYmmdd-HHMMSS)

Stopped (Ctrl-C, kill, a machine stop), the same command with the same --out
carries on where it was (after a hard stop, the games then in play are played
again, and the PGN keeps both copies). At the end, or when stopped, it prints
a summary:
  SPRT [E0, E1] MODEL, alpha A beta B: LLR X (LOWER, UPPER) STATUS
  Games N: W w D d L l, pentanomial [p0, p0.5, p1, p1.5, p2]
  Elo X +- Y (95%), nElo X +- Y
  Faults new: illegal moves i, time losses t, crashes c; base: ...
STATUS is "H1 accepted", "H0 accepted", "continue" (stopped early) or
"undecided" (every round played); counts are NEW's, the pentanomial counts
the pairs by NEW's points. The summary is also kept in OUT/summary.txt.
One build against itself at fixed nodes plays both games of a pair alike, so
every pair scores 1 and the LLR stays near 0: only a clock tells such twins
apart.
Needs fastchess: on PATH, or FASTCHESS=/path/to/fastchess.
EOF
}
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/fastchess.sh"

nodes='' tc='' elo0=0 elo1=5 model=normalized alpha=0.05 beta=0.05 rounds=20000
book=$here/data/books/UHO_4060_v3_first5000.epd seed='' concurrency=2 out=''
both=() new_only=() base_only=() engines=()
need() {  # FLAG VALUE...: the flag has its value
  [ $# -ge 2 ] || { echo "$1 needs a value (bash bench/sprt.sh --help)" >&2; exit 2; }
}
setting() {  # FLAG NAME=VALUE
  [[ "$2" == ?*=* ]] || { echo "$1 takes NAME=VALUE, not '$2'" >&2; exit 2; }
}
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --nodes) need "$@"; nodes=$2 ;;
    --tc) need "$@"; tc=$2 ;;
    --elo0) need "$@"; elo0=$2 ;;
    --elo1) need "$@"; elo1=$2 ;;
    --model) need "$@"; model=$2 ;;
    --alpha) need "$@"; alpha=$2 ;;
    --beta) need "$@"; beta=$2 ;;
    --option) need "$@"; setting "$1" "$2"; both+=("$2") ;;
    --new-option) need "$@"; setting "$1" "$2"; new_only+=("$2") ;;
    --base-option) need "$@"; setting "$1" "$2"; base_only+=("$2") ;;
    --rounds) need "$@"; rounds=$2 ;;
    --games) need "$@"; rounds=$(( ($2 + 1) / 2 )) ;;
    --book) need "$@"; book=$2 ;;
    --seed) need "$@"; seed=$2 ;;
    --concurrency) need "$@"; concurrency=$2 ;;
    --out) need "$@"; out=$2 ;;
    -*) echo "unknown flag $1 (bash bench/sprt.sh --help)" >&2; exit 2 ;;
    *) engines+=("$1"); shift; continue ;;
  esac
  shift 2
done
if [ ${#engines[@]} -ne 2 ]; then usage >&2; exit 2; fi
case "$model" in normalized|logistic) ;; *) echo "--model is normalized or logistic" >&2; exit 2 ;; esac
for e in "${engines[@]}"; do
  [ -f "$e" ] && [ -x "$e" ] || { echo "$e: not an executable" >&2; exit 2; }
done
[ -f "$book" ] || { echo "$book: no such book" >&2; exit 2; }
[ "$rounds" -gt 0 ] || { echo "--rounds and --games need at least one pair" >&2; exit 2; }
new=$(realpath "${engines[0]}") base=$(realpath "${engines[1]}") book=$(realpath "$book")
[ -n "$nodes$tc" ] || nodes=20000
clock=${tc:-600+1}
find_fastchess

# The options of a side: the defaults, then --option, then its own; the last
# value of a name wins.
side_options() {
  local -A value=() && local order=() kv name
  for kv in Hash=16 Threads=1 "$@"; do
    name=${kv%%=*}
    [ -n "${value[$name]+set}" ] || order+=("$name")
    value[$name]=${kv#*=}
  done
  for name in "${order[@]}"; do printf '%s=%s\n' "$name" "${value[$name]}"; done
}
mapfile -t new_opts < <(side_options ${both[@]+"${both[@]}"} ${new_only[@]+"${new_only[@]}"})
mapfile -t base_opts < <(side_options ${both[@]+"${both[@]}"} ${base_only[@]+"${base_only[@]}"})

out=${out:-sprt-$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out"
out=$(realpath "$out")
# What the run plays, to refuse resuming it with other settings.
settings=$(printf '%s\n' "new=$new" "base=$base" "${new_opts[@]/#/new-option }" "${base_opts[@]/#/base-option }" \
  "nodes=$nodes" "tc=$clock" "sprt=$elo0 $elo1 $model $alpha $beta" "rounds=$rounds" "book=$book" \
  "seed=${seed:-fresh}" "concurrency=$concurrency")
same_settings "$out" "$settings"
seed=${seed:-$(( (RANDOM << 15 | RANDOM) + 1 ))}

args=(-engine "cmd=$new" name=new "${new_opts[@]/#/option.}"
      -engine "cmd=$base" name=base "${base_opts[@]/#/option.}"
      -each "tc=$clock" ${nodes:+"nodes=$nodes"}
      -openings "file=$book" format=epd order=random -srand "$seed"
      -repeat -rounds "$rounds" -concurrency "$concurrency"
      -sprt "elo0=$elo0" "elo1=$elo1" "alpha=$alpha" "beta=$beta" "model=$model"
      -pgnout "file=$out/games.pgn" -recover -report penta=true -ratinginterval 1 -autosaveinterval 1)
if [ "$concurrency" -gt "$(nproc)" ]; then args+=(-force-concurrency); fi

echo "new:  $new  ${new_opts[*]}"
echo "base: $base  ${base_opts[*]}"
echo "${nodes:+$nodes nodes a move, }clock $clock; up to $rounds pairs from $(basename "$book"), concurrency $concurrency"
[ -f "$out/state.json" ] || echo "openings in random order, seed $seed"
echo "SPRT [$elo0, $elo1] $model, alpha $alpha beta $beta; in $out"

status=0
run_fastchess "$out/state.json" "$out/fastchess.log" -- "${args[@]}" || status=$?
# Nothing to sum up is a failure, unless the run was stopped.
python3 "$FASTCHESS_HELPER" sprt --state "$out/state.json" --log "$out/fastchess.log" | tee "$out/summary.txt" ||
  [ $status != 0 ] || status=1
exit $status
