#!/usr/bin/env bash
# bench/sprt.sh under fastchess, end to end: two copies of the engine at 500
# nodes a move give a summary that parses and adds up; the same command again
# plays nothing more; and against a stand-in that answers every move with an
# illegal one, the faults land on the stand-in's side.
# Usage: sprt_test.sh ENGINE; exits 77 (skipped) without fastchess.
set -euo pipefail
engine=${1:?usage: sprt_test.sh ENGINE}
here=$(cd "$(dirname "$0")/../.." && pwd)
if ! (source "$here/bench/fastchess.sh" && find_fastchess) 2>/dev/null; then
  echo "skipped: fastchess not found (put it on PATH, or set FASTCHESS=/path/to/fastchess)"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
sprt() { bash "$here/bench/sprt.sh" --nodes 500 --seed 1 --concurrency 1 "$@" 2>&1 || fail "sprt.sh $* exited $?"; }

out=$(sprt --games 4 --out "$dir/same" "$engine" "$engine")
echo "$out"
summary=$(tail -n 4 <<<"$out")
[[ $summary =~ ^SPRT\ \[0\.00,\ 5\.00\]\ normalized,\ alpha\ 0\.05\ beta\ 0\.05:\ LLR\ -?[0-9]+\.[0-9]{2}\ \(-2\.94,\ 2\.94\)\ undecided$'\n' ]] ||
  fail "no SPRT line, or not 'undecided' after every round"
[[ $summary =~ $'\n'Games\ ([0-9]+):\ W\ ([0-9]+)\ D\ ([0-9]+)\ L\ ([0-9]+),\ pentanomial\ \[([0-9]+),\ ([0-9]+),\ ([0-9]+),\ ([0-9]+),\ ([0-9]+)\] ]] ||
  fail "no Games line"
m=("${BASH_REMATCH[@]}")
[ "${m[1]}" = 4 ] || fail "${m[1]} games, not 4"
[ $((m[2] + m[3] + m[4])) = 4 ] || fail "W + D + L is not 4"
[ $((m[5] + m[6] + m[7] + m[8] + m[9])) = 2 ] || fail "the pentanomial does not count 2 pairs"
grep -qE '^Elo [-+]?[0-9.]+ \+- [0-9.]+ \(95%\), nElo ' <<<"$summary" || fail "no Elo line"
grep -qx 'Faults new: illegal moves 0, time losses 0, crashes 0; base: illegal moves 0, time losses 0, crashes 0' \
  <<<"$summary" || fail "faults between two copies of the engine"
[ "$(grep -c '^\[Event ' "$dir/same/games.pgn")" = 4 ] || fail "the PGN does not hold 4 games"

again=$(sprt --games 4 --out "$dir/same" "$engine" "$engine")
[ "$(tail -n 4 <<<"$again")" = "$summary" ] || fail "the same command again changed the summary: $again"
[ "$(grep -c '^Finished game' "$dir/same/fastchess.log")" = 4 ] || fail "the same command again played more games"

# The stand-in declares no option: fastchess warns, and plays on.
cat >"$dir/illegal" <<'EOF'
#!/bin/sh
while read -r command rest; do
  case $command in
    uci) echo "id name illegal"; echo uciok ;;
    isready) echo readyok ;;
    go) echo "bestmove a1a1" ;;
    quit) exit 0 ;;
  esac
done
EOF
chmod +x "$dir/illegal"
out=$(sprt --games 4 --out "$dir/illegal-base" "$engine" "$dir/illegal")
echo "$out"
grep -q '^Games 4: W 4 D 0 L 0,' <<<"$out" || fail "the engine did not win every game against illegal moves"
grep -qx 'Faults new: illegal moves 0, time losses 0, crashes 0; base: illegal moves 4, time losses 0, crashes 0' \
  <<<"$out" || fail "the illegal moves were not counted against the side that played them"
echo "sprt.sh: summary, resume and faults as expected"
