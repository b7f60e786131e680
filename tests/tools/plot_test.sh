#!/usr/bin/env bash
# tools/plot-training.py: without matplotlib it names the package to install,
# without a traceback; with it, both pictures come out as PNG files, and a
# ladder whose reference comes after its net is refused.
# Usage: plot_test.sh [PYTHON]; exits 77 (skipped) when no python3 at hand
# (PYTHON, then Debian's /usr/bin/python3) has matplotlib.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
script="$here/tools/plot-training.py"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
candidates=("${1:-python3}" /usr/bin/python3)

# A matplotlib that cannot be imported, ahead of any real one.
mkdir "$dir/nomatplotlib" "$dir/nomatplotlib/matplotlib"
echo 'raise ImportError("no matplotlib here")' >"$dir/nomatplotlib/matplotlib/__init__.py"
if PYTHONPATH="$dir/nomatplotlib" "${candidates[0]}" "$script" loss x.csv x.png >"$dir/out" 2>&1; then
  fail "ran without matplotlib"
fi
grep -q "python3-matplotlib" "$dir/out" || fail "no package named: $(cat "$dir/out")"
! grep -q Traceback "$dir/out" || fail "a traceback: $(cat "$dir/out")"

python=
for p in "${candidates[@]}"; do
  if "$p" -c 'import matplotlib' 2>/dev/null; then python=$p; break; fi
done
if [ -z "$python" ]; then
  echo "skipped the pictures: no matplotlib for ${candidates[*]} (apt-get install python3-matplotlib)"
  exit 77
fi

printf 'epoch,train_loss,validation_loss,lr,seconds\n1,0.0121,0.0133,0.001,1.5\n2,0.0102,0.0119,0.001,1.4\n3,0.0093,0.0115,0.0001,1.4\n' >"$dir/run.csv"
printf '# a comment\nA,60,64,base\nB,186.2,31.0,A\n' >"$dir/ladder.csv"
printf 'B,186.2,31.0,A\nA,60,64,base\n' >"$dir/backwards.csv"
"$python" "$script" loss "$dir/run.csv" "$dir/loss.png" || fail "loss exited $?"
"$python" "$script" ladder "$dir/ladder.csv" "$dir/ladder.png" || fail "ladder exited $?"
for png in loss ladder; do
  [ "$(head -c 8 "$dir/$png.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png.png is no PNG"
done
if "$python" "$script" ladder "$dir/backwards.csv" "$dir/backwards.png" 2>"$dir/err"; then
  fail "a ladder with its reference after its net was drawn"
fi
grep -q "must come before it" "$dir/err" || fail "the backwards ladder: $(cat "$dir/err")"
echo "plot-training.py: the message without matplotlib, both PNG files, the backwards ladder refused"
