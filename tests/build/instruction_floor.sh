#!/usr/bin/env bash
# The default binary must run on every x86-64-v2 CPU (SSE4.2 and popcnt, no
# AVX): an instruction above that floor kills it with SIGILL before main on
# older CPUs and under valgrind. Lists every such instruction in the binary.
# The one exception is the network's AVX2 path, which runs only where the CPU
# has AVX2: functions whose name holds "Avx2" may use AVX and AVX2, nothing
# more (no AVX-512, BMI or the rest of the list below), and must use them,
# or the path is a copy of the plain one (not checked in an "instrumented"
# build, whose sanitizer checks keep the compiler from vectorising).
# Usage: instruction_floor.sh BINARY [instrumented]
set -euo pipefail
binary=${1:?usage: instruction_floor.sh BINARY [instrumented]}
instrumented=0
[ "${2:-}" = instrumented ] && instrumented=1
command -v objdump >/dev/null || { echo "objdump is missing: apt-get install binutils"; exit 1; }

listing=$(objdump -d --no-show-raw-insn "$binary")
# AVX and AVX-512 (every VEX/EVEX instruction starts with v, and only they
# use ymm/zmm or mask registers), then BMI1/2, LZCNT, MOVBE and the crypto
# and random-number extensions. tzcnt is allowed: the compiler emits it as
# "rep bsf", which older CPUs run as bsf with the same result.
above=$(printf '%s\n' "$listing" | awk -F'\t' -v instrumented="$instrumented" '
  /^[0-9a-f]+ <.*>:$/ { avx2 = $0 ~ /Avx2/ }
  NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ {
    text = $2
    n = split(text, w, " ")
    i = 1
    while (i < n && w[i] ~ /^(lock|rep|repz|repnz|repe|repne|data16|cs|ds|es|ss|fs|gs|notrack|bnd)$/) i++
    op = w[i]
    if (op ~ /^(andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx|lzcnt|movbe|adcx|adox|rdrand|rdseed|pclmulqdq|aes[a-z0-9]*|sha(1|256)[a-z0-9]*)$/ ||
        text ~ /%zmm[0-9]|%k[0-7]([^0-9]|$)|%[xy]mm(1[6-9]|2[0-9]|3[01])/)
      print
    else if (avx2)
      wide += text ~ /%ymm[0-9]/
    else if (text ~ /%ymm[0-9]/ || op ~ /^v/)
      print
  }
  END { if (!wide && !instrumented) print "no ymm instruction in the functions of the AVX2 path" }')
count=$(printf '%s\n' "$listing" | grep -c $'^ *[0-9a-f]*:\t' || true)
if [ "$count" -lt 1000 ]; then
  echo "objdump listed only $count instructions of $binary"
  exit 1
fi
if [ -n "$above" ]; then
  echo "$binary has instructions above x86-64-v2:"
  printf "%s\n" "$above" | awk "NR <= 20"
  exit 1
fi
echo "$count instructions, none above x86-64-v2 outside the AVX2 path"
